#include "engine/log_header.h"

#include <cstdio>
#include <cstdlib>

namespace engine {
namespace {

constexpr std::string_view kCsvHost = "# host name=";
constexpr std::string_view kJsonHost = "{\"metadata\":\"host\",\"name\":\"";
constexpr std::string_view kCsvGate = "# gate setting=";
constexpr std::string_view kJsonGate = "{\"metadata\":\"gate\",\"setting\":\"";

// `line` without the line ends a reader may leave on it.
std::string_view WithoutLineEnd(std::string_view line) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  return line;
}

// `text` as the inside of a JSON string.
std::string JsonEscaped(const std::string& text) {
  std::string out;
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(c));
      out += escape;
    } else {
      out += c;
    }
  }
  return out;
}

// The inside of a JSON string as JsonEscaped() writes it, up to its closing
// quote; nothing when there is none or an escape is not one of those.
std::optional<std::string> JsonUnescaped(std::string_view text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '"') return out;
    if (c != '\\') {
      out += c;
      continue;
    }
    if (++i >= text.size()) return std::nullopt;
    if (text[i] == '"' || text[i] == '\\' || text[i] == '/') {
      out += text[i];
    } else if (text[i] == 'u' && i + 4 < text.size()) {
      // Only the control characters are written so: \u0000 to \u001f.
      const std::string_view hex = text.substr(i + 1, 4);
      const auto digit = [](char h) {
        return h >= '0' && h <= '9' ? h - '0' : (h >= 'a' && h <= 'f' ? h - 'a' + 10 : -1);
      };
      if (hex.substr(0, 2) != "00" || digit(hex[2]) < 0 || digit(hex[2]) > 1 || digit(hex[3]) < 0) {
        return std::nullopt;
      }
      out += static_cast<char>(digit(hex[2]) * 16 + digit(hex[3]));
      i += 4;
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::string ClockHeaderLine(LogFormat format, const timing::ClockSync& sync) {
  const std::string est = std::to_string(sync.estimatedErrorMicros);
  const std::string max = std::to_string(sync.maximumErrorMicros);
  switch (format) {
    case LogFormat::Csv: {
      std::string line = "# clock synchronised=" + timing::ClockSyncWord(sync);
      if (sync.known) line += " esterror_us=" + est + " maxerror_us=" + max;
      return line + "\n";
    }
    case LogFormat::Jsonl: {
      std::string line = "{\"metadata\":\"clock\",\"synchronised\":";
      line += sync.known ? (sync.synchronised ? "true" : "false") : "null";
      if (sync.known) line += ",\"esterror_us\":" + est + ",\"maxerror_us\":" + max;
      return line + "}\n";
    }
    case LogFormat::Influx:
      return {};
  }
  return {};
}

std::optional<timing::ClockSync> ParseClockHeaderLine(std::string_view line) {
  const auto number = [&line](std::string_view key) {
    const std::size_t at = line.find(key);
    return at == std::string_view::npos ? 0L
                                        : std::strtol(line.data() + at + key.size(), nullptr, 10);
  };
  timing::ClockSync sync;
  if (line.rfind("# clock synchronised=", 0) == 0) {
    const std::string_view word = line.substr(21, line.find(' ', 21) - 21);
    sync.known = word == "yes" || word == "no";
    sync.synchronised = word == "yes";
    if (sync.known) {
      sync.estimatedErrorMicros = number(" esterror_us=");
      sync.maximumErrorMicros = number(" maxerror_us=");
    }
    return sync;
  }
  if (line.rfind("{\"metadata\":\"clock\",\"synchronised\":", 0) == 0) {
    const std::string_view value = line.substr(35);
    sync.known = value.rfind("null", 0) != 0;
    sync.synchronised = value.rfind("true", 0) == 0;
    if (sync.known) {
      sync.estimatedErrorMicros = number("\"esterror_us\":");
      sync.maximumErrorMicros = number("\"maxerror_us\":");
    }
    return sync;
  }
  return std::nullopt;
}

std::string HostHeaderLine(LogFormat format, const std::string& host) {
  if (host.empty()) return {};
  switch (format) {
    case LogFormat::Csv:
      return std::string(kCsvHost) + host + "\n";
    case LogFormat::Jsonl:
      return std::string(kJsonHost) + JsonEscaped(host) + "\"}\n";
    case LogFormat::Influx:
      return {};
  }
  return {};
}

std::optional<std::string> ParseHostHeaderLine(std::string_view line) {
  line = WithoutLineEnd(line);
  if (line.starts_with(kCsvHost)) {
    if (line.size() == kCsvHost.size()) return std::nullopt;
    return std::string(line.substr(kCsvHost.size()));
  }
  if (line.starts_with(kJsonHost)) {
    auto host = JsonUnescaped(line.substr(kJsonHost.size()));
    if (!host || host->empty()) return std::nullopt;
    return host;
  }
  return std::nullopt;
}

std::string GateHeaderLine(LogFormat format, Gate gate) {
  const std::string name(GateName(gate));
  switch (format) {
    case LogFormat::Csv:
      return std::string(kCsvGate) + name + "\n";
    case LogFormat::Jsonl:
      return std::string(kJsonGate) + name + "\"}\n";
    case LogFormat::Influx:
      return {};
  }
  return {};
}

std::optional<Gate> ParseGateHeaderLine(std::string_view line) {
  line = WithoutLineEnd(line);
  if (line.starts_with(kCsvGate)) return ParseGate(line.substr(kCsvGate.size()));
  if (line.starts_with(kJsonGate) && line.size() >= kJsonGate.size() + 2 && line.ends_with("\"}")) {
    return ParseGate(line.substr(kJsonGate.size(), line.size() - kJsonGate.size() - 2));
  }
  return std::nullopt;
}

}  // namespace engine
