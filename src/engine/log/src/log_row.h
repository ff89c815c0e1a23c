// Internal to the log reader: one row of a log as raw field texts, the
// parser of one JSON line into such a row, and the numbers of a line.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace engine::detail {

inline constexpr std::array<std::string_view, 9> FieldNames = {
    "seq",   "time_utc",     "elapsed_s",     "gate_code", "gate_s",
    "count", "frequency_hz", "resolution_hz", "status"};
inline constexpr std::size_t FieldCount = FieldNames.size();
enum Field : std::size_t {
  Seq,
  TimeUtc,
  Elapsed,
  GateCode,
  GateS,
  Count,
  Frequency,
  Resolution,
  Status
};

// Raw texts of the fields; an empty text is an empty CSV field or a JSON null.
using Row = std::array<std::string_view, FieldCount>;

// Reads one JSON line into `row` (string values without their quotes).
// Returns an empty string, or what is wrong with the line.
std::string ParseJsonRow(std::string_view line, Row& row);

// The text for a message: at most 40 characters, control characters as '?'.
std::string Quoted(std::string_view text);

// Without leading blanks and trailing blanks and carriage return (inline:
// the reader calls it for every field).
inline std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) {
    s.remove_suffix(1);
  }
  return s;
}
// A finite decimal number, the whole text; empty, or what is wrong with it.
std::string ReadNumber(std::string_view text, double& out);
std::string ReadInteger(std::string_view text, std::int64_t& out);
// The fields of a plain list's line: one value, or a time and a value apart
// by blanks or a comma.
std::vector<std::string_view> SplitColumns(std::string_view text);
// The fields of a CSV line, trimmed, into `row` (as many as fit); returns
// how many there are.
std::size_t SplitCsv(std::string_view line, Row& row);
// True for the start of a status word that stops short ("", "o", "time"):
// the last field of a CSV line cut short.
bool IsCutStatus(std::string_view status);
// True for a line of exactly two numbers.
bool IsTimeAndValue(std::string_view line);

}  // namespace engine::detail
