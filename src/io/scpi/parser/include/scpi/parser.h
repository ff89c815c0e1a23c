// The SCPI command parser: a line of program message units separated by ';'
// into headers and parameters. Pure C++, no I/O.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace scpi {

struct Parameter {
  enum class Kind { Number, Characters, String };
  Kind kind = Kind::Number;
  double number = 0;   // Number
  std::string text;    // Characters: the mnemonic as sent; String: the contents
  std::string suffix;  // Number: a unit after the number ("MS"), as sent
};

struct ProgramUnit {
  bool common = false;    // a '*' command; mnemonics then holds one name without '*'
  bool absolute = false;  // header started with ':'
  bool query = false;     // header ended with '?'
  std::vector<std::string> mnemonics;
  std::vector<Parameter> parameters;
  std::string headerText;  // the header as sent, for error messages
};

struct ParseOutcome {
  std::optional<ProgramUnit> unit;  // empty for an empty unit or an error
  int error = 0;                    // 0 or a -1xx command error
  std::string detail;               // what was wrong, for the error message
};

inline constexpr std::size_t MaxMnemonicLength = 12;

// Splits a line (without its terminator) at every ';' that is not inside a
// quoted string. Always yields at least one unit (possibly empty).
std::vector<std::string_view> SplitUnits(std::string_view line);

// Parses one program message unit. Leading and trailing white space is ignored;
// an empty unit parses to no unit and no error.
ParseOutcome ParseUnit(std::string_view text);

// Case-insensitive equality of ASCII text.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// Whether `given` names the node spelled `spelling` (e.g. "FREQuency"): its short
// form (the leading capitals, "FREQ") or its long form, in any letter case.
bool MnemonicMatches(std::string_view spelling, std::string_view given);

}  // namespace scpi
