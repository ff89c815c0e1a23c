#include "engine/reading.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "measure/exchange_core.h"
#include "numeric/text.h"

namespace engine {
namespace {

// The fixed gates in the order of the enumeration after Auto, longest first;
// their codes, times and names come from the one gate table.
constexpr std::array<Gate, 5> kFixed = {Gate::S1, Gate::Ms500, Gate::Ms100, Gate::Ms10, Gate::Ms1};

const Freq_Cnt::GateInfo& Info(Gate gate) {
  for (std::size_t i = 0; i < kFixed.size(); ++i) {
    if (kFixed[i] == gate) return Freq_Cnt::Gates[Freq_Cnt::Gates.size() - 1 - i];
  }
  return Freq_Cnt::Gates.front();  // Auto starts at the 1 ms gate
}

// The gate of a code; any other code counts as the 1 s gate, as the window
// shows it.
const Freq_Cnt::GateInfo& GateOf(int code) {
  const Freq_Cnt::GateInfo* gate = Freq_Cnt::GateByCode(code);
  return gate != nullptr ? *gate : Freq_Cnt::Gates.back();
}

using numeric::AppendInteger;
using numeric::AppendShortestFixed;

// A text field, in quotes for JSON. Appended piece by piece: GCC 12 warns
// falsely (-Wrestrict) on a chain of + over strings at -O3.
void AppendText(std::string& out, std::string_view text, bool quoted) {
  if (quoted) out += '"';
  out += text;
  if (quoted) out += '"';
}

}  // namespace

std::optional<Gate> ParseGate(std::string_view name) {
  if (name == "auto") return Gate::Auto;
  for (const Gate gate : kFixed) {
    if (Info(gate).name == name) return gate;
  }
  return std::nullopt;
}

std::string_view GateName(Gate gate) {
  return gate == Gate::Auto ? std::string_view("auto") : Info(gate).name;
}

std::optional<Gate> FixedGate(int code) {
  for (const Gate gate : kFixed) {
    if (Info(gate).code == code) return gate;
  }
  return std::nullopt;
}

int StartCode(Gate gate) {
  return Info(gate).code;
}

bool IsAuto(Gate gate) {
  return gate == Gate::Auto;
}

int GateMillis(int code) {
  return static_cast<int>(std::lround(GateOf(code).seconds * 1000));
}

std::string_view StatusName(ReadingStatus status) {
  switch (status) {
    case ReadingStatus::Ok:
      return "ok";
    case ReadingStatus::Timeout:
      return "timeout";
    case ReadingStatus::Overflow:
      return "overflow";
    case ReadingStatus::Gap:
      break;
  }
  return "gap";
}

void SetGate(Reading& reading, int gateCode) {
  const Freq_Cnt::GateInfo& gate = GateOf(gateCode);
  reading.gateCode = gate.code;
  reading.gateSeconds = gate.seconds;
  reading.resolutionHz = Freq_Cnt::FrequencyHz(1, gate.seconds);
}

void SetCount(Reading& reading, int gateCode, uint32_t count) {
  SetGate(reading, gateCode);
  reading.count = count;
  reading.frequencyHz = Freq_Cnt::FrequencyHz(count, reading.gateSeconds);
}

std::string FormatUtc(int64_t utcMicros) {
  constexpr int64_t kMicros = 1000000;
  int64_t seconds = utcMicros / kMicros;
  int64_t micros = utcMicros % kMicros;
  if (micros < 0) {
    micros += kMicros;
    --seconds;
  }
  const auto t = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&t, &utc);
  std::array<char, 96> text{};  // room for any year the format may print
  std::snprintf(text.data(), text.size(), "%04d-%02d-%02dT%02d:%02d:%02d.%06lldZ",
                utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min,
                utc.tm_sec, static_cast<long long>(micros));
  return text.data();
}

std::optional<LogFormat> ParseLogFormat(std::string_view name) {
  if (name == "csv") return LogFormat::Csv;
  if (name == "jsonl") return LogFormat::Jsonl;
  if (name == "influx") return LogFormat::Influx;
  return std::nullopt;
}

std::string LogLine(const Reading& r, LogFormat format) {
  const bool ok = r.status == ReadingStatus::Ok;
  const bool json = format == LogFormat::Jsonl;
  std::string line;
  line.reserve(160);
  // The fields in header order; in JSON each with its key.
  auto field = [&](std::string_view key) {
    if (json) {
      line += line.empty() ? "{\"" : ",\"";
      line += key;
      line += "\":";
    } else if (!line.empty()) {
      line += ',';
    }
  };
  field("seq");
  AppendInteger(line, r.sequence);
  field("time_utc");
  AppendText(line, FormatUtc(r.utcMicros), json);
  field("elapsed_s");
  numeric::AppendFixed(line, r.elapsedSeconds, 6);  // microseconds
  field("gate_code");
  AppendInteger(line, static_cast<uint64_t>(r.gateCode));
  field("gate_s");
  AppendShortestFixed(line, r.gateSeconds);
  field("count");
  if (ok || r.status == ReadingStatus::Overflow) {
    AppendInteger(line, uint64_t{r.count});
  } else if (json) {
    line += "null";
  }
  field("frequency_hz");
  if (ok) {
    AppendShortestFixed(line, r.frequencyHz);
  } else if (json) {
    line += "null";
  }
  field("resolution_hz");
  AppendShortestFixed(line, r.resolutionHz);
  field("status");
  AppendText(line, StatusName(r.status), json);
  if (json) line += '}';
  line += '\n';
  return line;
}

}  // namespace engine
