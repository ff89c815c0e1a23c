// Internal to the log reader: the numbers and columns of a line's text.
#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "log_row.h"

namespace engine::detail {

// Plain decimals of up to 15 digits ("12345000", "5.078650"): the digits
// make an integer below 2^53 and the point a division by an exact power of
// ten, one correctly rounded operation, so the result is the one from_chars
// gives, at a fraction of its cost. False for anything else.
bool ReadPlainDecimal(std::string_view text, double& out) {
  constexpr std::array<double, 16> PowersOfTen = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};
  std::uint64_t digits = 0;
  int count = 0;
  int decimals = -1;
  for (const char c : text) {
    if (c == '.' && decimals < 0) {
      decimals = 0;
      continue;
    }
    if (c < '0' || c > '9' || ++count > 15) return false;
    digits = digits * 10 + static_cast<std::uint64_t>(c - '0');
    if (decimals >= 0) ++decimals;
  }
  if (count == 0 || decimals == 0) return false;
  out = static_cast<double>(digits) / PowersOfTen[static_cast<std::size_t>(std::max(decimals, 0))];
  return true;
}

// A finite decimal number, the whole text. Empty error when it is one.
std::string ReadNumber(std::string_view text, double& out) {
  if (ReadPlainDecimal(text, out)) return {};
  // from_chars takes no '+'; lists written by other programs may have one.
  const std::string_view body =
      text.size() > 1 && text[0] == '+' && text[1] != '-' && text[1] != '+' ? text.substr(1) : text;
  const char* first = body.data();
  const char* last = first + body.size();
  const auto [end, ec] = std::from_chars(first, last, out);
  if (text.empty() || ec == std::errc::invalid_argument || end != last) {
    return "not a number: " + Quoted(text);
  }
  if (ec == std::errc::result_out_of_range || !std::isfinite(out)) {
    return "not a finite number: " + Quoted(text);
  }
  return {};
}

std::string ReadInteger(std::string_view text, std::int64_t& out) {
  const char* first = text.data();
  const char* last = first + text.size();
  const auto [end, ec] = std::from_chars(first, last, out);
  if (text.empty() || ec != std::errc() || end != last) return "not an integer: " + Quoted(text);
  return {};
}

// The fields of a plain list's line: one value, or a time and a value
// apart by blanks or a comma.
std::vector<std::string_view> SplitColumns(std::string_view text) {
  std::vector<std::string_view> fields;
  while (!text.empty()) {
    const std::size_t end = text.find_first_of(" \t,");
    fields.push_back(text.substr(0, end));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end);
    text = Trim(text);
    if (!text.empty() && text.front() == ',') text = Trim(text.substr(1));
  }
  return fields;
}

bool IsTimeAndValue(std::string_view line) {
  const std::vector<std::string_view> fields = SplitColumns(line);
  double v = 0;
  return fields.size() == 2 && ReadNumber(fields[0], v).empty() && ReadNumber(fields[1], v).empty();
}

// The fields of a CSV line, trimmed, into `row` (as many as fit); returns
// how many there are. The commas are found eight bytes at a time: a log's
// lines are long, and this is the reader's inner loop.
std::size_t SplitCsv(std::string_view line, Row& row) {
  std::size_t n = 0;
  std::size_t start = 0;
  const auto field = [&](std::size_t end) {
    if (n < FieldCount) row[n] = Trim(line.substr(start, end - start));
    ++n;
    start = end + 1;
  };
  std::size_t i = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr std::uint64_t Commas = 0x2C2C2C2C2C2C2C2Cull;
    constexpr std::uint64_t Low7 = 0x7F7F7F7F7F7F7F7Full;
    for (; i + 8 <= line.size(); i += 8) {
      std::uint64_t word = 0;
      std::memcpy(&word, line.data() + i, 8);
      const std::uint64_t v = word ^ Commas;  // zero bytes where the commas are
      // The high bit of each zero byte, exactly (no borrow between bytes).
      std::uint64_t zeros = ~(((v & Low7) + Low7) | v | Low7);
      while (zeros != 0) {
        field(i + static_cast<std::size_t>(std::countr_zero(zeros)) / 8);
        zeros &= zeros - 1;
      }
    }
  }
  for (; i < line.size(); ++i) {
    if (line[i] == ',') field(i);
  }
  field(line.size());
  return n;
}

}  // namespace engine::detail
