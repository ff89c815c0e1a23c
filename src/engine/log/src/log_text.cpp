// The texts of the log reader: names of forms and run ends, quoted field
// texts, what an input is when it is no text, and what a line cut short
// looks like.
#include <algorithm>
#include <array>
#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

#include "engine/log_reader.h"
#include "log_row.h"

namespace engine {

namespace {

std::string Convert(const char* what, const char* from) {
  return std::string(what) + "; a log is UTF-8 or ASCII text: convert it first, e.g. iconv -f " +
         from + " -t UTF-8";
}

}  // namespace

std::string NotText(std::string_view head) {
  head = head.substr(0, 4096);
  if (head.substr(0, 4) == std::string_view("\xFF\xFE\0\0", 4)) {
    return Convert("UTF-32 text (byte-order mark FF FE 00 00)", "UTF-32");
  }
  if (head.substr(0, 4) == std::string_view("\0\0\xFE\xFF", 4)) {
    return Convert("UTF-32 text (byte-order mark 00 00 FE FF)", "UTF-32");
  }
  if (head.substr(0, 2) == "\xFF\xFE")
    return Convert("UTF-16 text (byte-order mark FF FE)", "UTF-16");
  if (head.substr(0, 2) == "\xFE\xFF")
    return Convert("UTF-16 text (byte-order mark FE FF)", "UTF-16");
  // ASCII in UTF-16 without a byte-order mark: every other byte is NUL.
  std::array<std::size_t, 2> nuls{};
  for (std::size_t i = 0; i < head.size(); ++i) nuls[i % 2] += head[i] == '\0' ? 1 : 0;
  const std::size_t half = head.size() / 2;
  if (half >= 2 && nuls[1] >= half * 3 / 4 && nuls[0] == 0) {
    return Convert(
        "UTF-16 text without a byte-order mark (little-endian: every second byte is NUL)",
        "UTF-16LE");
  }
  if (half >= 2 && nuls[0] >= half * 3 / 4 && nuls[1] == 0) {
    return Convert("UTF-16 text without a byte-order mark (big-endian: every second byte is NUL)",
                   "UTF-16BE");
  }
  // Control characters other than the blanks and line ends of text.
  const auto control = std::find_if(head.begin(), head.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' && c != '\v') || u == 0x7F;
  });
  if (control != head.end()) {
    return "binary data, not text (byte " +
           std::to_string(static_cast<unsigned>(static_cast<unsigned char>(*control))) +
           " at offset " + std::to_string(control - head.begin()) +
           "): not a log of readings or a list of numbers";
  }
  return {};
}

namespace detail {

std::string Quoted(std::string_view text) {
  constexpr std::size_t Max = 40;
  std::string out = "'";
  for (std::size_t i = 0; i < text.size() && i < Max; ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    out += c < 0x20 || c == 0x7F ? '?' : static_cast<char>(c);
  }
  if (text.size() > Max) out += "...";
  return out + "'";
}

bool IsCutStatus(std::string_view status) {
  for (const std::string_view word : {"ok", "timeout", "overflow", "gap"}) {
    if (status.size() < word.size() && word.substr(0, status.size()) == status) return true;
  }
  return false;
}

}  // namespace detail

const char* LogFormName(LogForm form) {
  switch (form) {
    case LogForm::Csv:
      return "CSV";
    case LogForm::JsonLines:
      return "JSON lines";
    case LogForm::PlainList:
      return "plain list";
  }
  return "?";
}

const char* RunEndName(RunEnd end) {
  switch (end) {
    case RunEnd::Timeout:
      return "timeout";
    case RunEnd::Overflow:
      return "overflow";
    case RunEnd::Gap:
      return "gap";
    case RunEnd::GateChange:
      return "gate change";
    case RunEnd::Restart:
      return "restart";
    case RunEnd::Skipped:
      return "skipped row";
    case RunEnd::EndOfInput:
      return "end of input";
  }
  return "?";
}

std::size_t Log::LongestRun() const {
  std::size_t best = 0;
  for (std::size_t i = 1; i < runs.size(); ++i) {
    if (runs[i].size() > runs[best].size()) best = i;
  }
  return best;
}

std::string CheckLogPath(const std::string& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  switch (status.type()) {
    case std::filesystem::file_type::directory:
      return "is a directory, not a log";
    case std::filesystem::file_type::character:
    case std::filesystem::file_type::block:
      return "is a device, not a log";
    default:
      return {};
  }
}

}  // namespace engine
