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

// A text field, in quotes for JSON.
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

std::optional<int64_t> ParseUtc(std::string_view text) {
  const auto digits = [&text](std::size_t at, std::size_t n, int64_t& out) {
    if (at + n > text.size()) return false;
    out = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
      out = out * 10 + (text[i] - '0');
    }
    return true;
  };
  int64_t year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
  if (text.size() < 20 || !digits(0, 4, year) || text[4] != '-' || !digits(5, 2, month) ||
      text[7] != '-' || !digits(8, 2, day) || text[10] != 'T' || !digits(11, 2, hour) ||
      text[13] != ':' || !digits(14, 2, minute) || text[16] != ':' || !digits(17, 2, second) ||
      text.back() != 'Z' || month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 ||
      minute > 59 || second > 60) {
    return std::nullopt;
  }
  int64_t micros = 0;
  const std::size_t fraction = text.size() - 20;  // after "...:SS" and before 'Z'
  if (fraction > 0) {
    if (text[19] != '.' || fraction < 2 || fraction > 7 || !digits(20, fraction - 1, micros)) {
      return std::nullopt;
    }
    for (std::size_t n = fraction - 1; n < 6; ++n) micros *= 10;
  }
  // Days since 1970-01-01 of a date of the proleptic Gregorian calendar.
  const int64_t y = year - (month <= 2);
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
  return ((days * 24 + hour) * 60 + minute) * 60 * 1000000 + second * 1000000 + micros;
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
