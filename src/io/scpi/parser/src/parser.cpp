/*
 * Cuts a line into units and turns each unit into a header with typed parameters. SplitUnits()
 * looks only at quotes and semicolons; ParseUnit() runs a fresh UnitReader over one unit. The read
 * methods advance a shared position and, on failure, record an error and return false, which
 * parse() turns into an outcome without a unit. MnemonicMatches() defines the short and long forms
 * by which headers and parameter words are compared.
 */
#include "scpi/parser.h"

#include <charconv>
#include <system_error>

#include "scpi/error_queue.h"

namespace scpi {

namespace {

// White space as IEEE 488.2 defines it: every byte up to the blank (the line
// terminator is already gone).
bool IsSpace(char c) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed and would pass as
  // white space.
  return static_cast<unsigned char>(c) <= 0x20;
}
bool IsLetter(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}
bool IsAscii(char c) {
  return static_cast<unsigned char>(c) < 0x80;
}
char Upper(char c) {
  // Handles ASCII only, so the result does not depend on the locale.
  return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// Walks one program message unit.
class UnitReader {
 public:
  explicit UnitReader(std::string_view text) : text_(text) {}

  // Runs once per reader, since the position and error are never reset.
  ParseOutcome parse() {
    skipSpace();
    if (atEnd()) return {};
    ProgramUnit unit;
    const std::size_t headerStart = pos_;
    if (!readHeader(unit)) return fail();
    // Taken before any space is skipped, so it holds exactly the header, including a leading ':'
    // or '*' and a '?'.
    unit.headerText = std::string(text_.substr(headerStart, pos_ - headerStart));
    // Parameters must be set off by white space: "FREQ,1" is a syntax error, not a header with a
    // parameter.
    if (!atEnd() && !IsSpace(peek())) {
      return fail(IsAscii(peek()) ? err::SyntaxError : err::InvalidCharacter,
                  "unexpected character after header");
    }
    skipSpace();
    while (!atEnd()) {
      Parameter parameter;
      if (!readParameter(parameter)) return fail();
      unit.parameters.push_back(std::move(parameter));
      skipSpace();
      if (atEnd()) break;
      if (peek() != ',') return fail(err::SyntaxError, "expected ',' between parameters");
      ++pos_;
      skipSpace();
      // Without this check "CONF 1," would leave the loop as a valid unit with one parameter.
      if (atEnd()) return fail(err::SyntaxError, "missing parameter after ','");
    }
    ParseOutcome outcome;
    outcome.unit = std::move(unit);
    return outcome;
  }

 private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // Does not check for the end, so callers must rule out atEnd() first.
  char peek() const { return text_[pos_]; }
  void skipSpace() {
    while (!atEnd() && IsSpace(peek())) ++pos_;
  }

  // Returns false so that a read method can record its error and fail in one return statement.
  bool error(int code, std::string detail) {
    error_ = code;
    detail_ = std::move(detail);
    return false;
  }
  ParseOutcome fail() { return {std::nullopt, error_, detail_}; }
  ParseOutcome fail(int code, std::string detail) {
    error(code, std::move(detail));
    return fail();
  }

  // A letter followed by letters, digits and '_'.
  std::string readName() {
    // When no letter comes first, the position stays put and the name is empty; callers take that
    // as "no name here".
    const std::size_t start = pos_;
    if (!atEnd() && IsLetter(peek())) {
      ++pos_;
      while (!atEnd() && (IsLetter(peek()) || IsDigit(peek()) || peek() == '_')) ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  bool readMnemonic(ProgramUnit& unit) {
    std::string name = readName();
    if (name.empty()) {
      if (!atEnd() && !IsAscii(peek())) return error(err::InvalidCharacter, "in header");
      return error(err::CommandError, "malformed header");
    }
    // The name is read whole before it is measured, so the error can quote it: 12 characters pass,
    // 13 do not.
    if (name.size() > MaxMnemonicLength) return error(err::ProgramMnemonicTooLong, name);
    unit.mnemonics.push_back(std::move(name));
    return true;
  }

  bool readHeader(ProgramUnit& unit) {
    // A common command has a single name and no path, so "*IDN?" gives the mnemonic IDN with
    // common and query set.
    if (peek() == '*') {
      unit.common = true;
      ++pos_;
      if (!readMnemonic(unit)) return false;
    } else {
      if (peek() == ':') {
        unit.absolute = true;
        ++pos_;
      }
      for (;;) {
        // Each ':' must be followed by a name, so "FREQ:" fails here as a malformed header.
        if (!readMnemonic(unit)) return false;
        if (atEnd() || peek() != ':') break;
        ++pos_;
      }
    }
    if (!atEnd() && peek() == '?') {
      unit.query = true;
      ++pos_;
    }
    return true;
  }

  std::string readDigits() {
    const std::size_t start = pos_;
    while (!atEnd() && IsDigit(peek())) ++pos_;
    return std::string(text_.substr(start, pos_ - start));
  }

  // Rebuilds the number in a plain form before converting it, because std::from_chars accepts
  // neither a leading '+' nor a space before the exponent. "+.5 E3" becomes "0.5e3", which is 500.
  bool readNumber(Parameter& parameter) {
    std::string sign;
    if (peek() == '+' || peek() == '-') {
      if (peek() == '-') sign = "-";
      ++pos_;
    }
    const std::string whole = readDigits();
    std::string fraction;
    if (!atEnd() && peek() == '.') {
      ++pos_;
      fraction = readDigits();
    }
    if (whole.empty() && fraction.empty()) return error(err::SyntaxError, "malformed number");
    std::string exponent = "0";
    // An E may begin an exponent or a suffix, and only the digits after it tell. This is the
    // position to return to if no exponent follows.
    const std::size_t afterMantissa = pos_;
    skipSpace();
    if (!atEnd() && (peek() == 'E' || peek() == 'e')) {
      ++pos_;
      std::string expSign;
      if (!atEnd() && (peek() == '+' || peek() == '-')) {
        if (peek() == '-') expSign = "-";
        ++pos_;
      }
      const std::string digits = readDigits();
      if (digits.empty()) {
        pos_ = afterMantissa;  // a suffix that starts with E
      } else {
        exponent = expSign + digits;
      }
    } else {
      pos_ = afterMantissa;
    }
    const std::string normal = sign + (whole.empty() ? "0" : whole) + "." +
                               (fraction.empty() ? "0" : fraction) + "e" + exponent;
    const auto result =
        std::from_chars(normal.data(), normal.data() + normal.size(), parameter.number);
    // An exponent too large for a double, as in 1E999, is reported by from_chars and ends here.
    if (result.ec != std::errc() || result.ptr != normal.data() + normal.size()) {
      return error(err::NumericDataError, "number out of range");
    }
    parameter.kind = Parameter::Kind::Number;
    const std::size_t beforeSuffix = pos_;
    skipSpace();
    // The space before a suffix is optional: "5MS" and "5 MS" both give the suffix MS.
    if (!atEnd() && IsLetter(peek())) {
      parameter.suffix = readName();
    } else {
      pos_ = beforeSuffix;
    }
    return true;
  }

  bool readString(Parameter& parameter) {
    const char quote = peek();
    ++pos_;
    for (;;) {
      if (atEnd()) return error(err::SyntaxError, "unterminated string");
      const char c = peek();
      ++pos_;
      // Only the quote character that opened the string can close it; the other kind is ordinary
      // text. The contents "a""b" in double quotes yield a"b.
      if (c == quote) {
        if (atEnd() || peek() != quote) break;
        ++pos_;  // a doubled quote stands for one
      }
      parameter.text += c;
    }
    parameter.kind = Parameter::Kind::String;
    return true;
  }

  bool readParameter(Parameter& parameter) {
    const char c = peek();
    // The first character alone decides the kind, so a word such as MIN is never tried as a
    // number.
    if (IsDigit(c) || c == '+' || c == '-' || c == '.') return readNumber(parameter);
    if (c == '"' || c == '\'') return readString(parameter);
    if (IsLetter(c)) {
      parameter.kind = Parameter::Kind::Characters;
      parameter.text = readName();
      return true;
    }
    if (!IsAscii(c)) return error(err::InvalidCharacter, "in parameter");
    return error(err::SyntaxError, "malformed parameter");
  }

  // A view of the caller's text, which must live until parse() returns; the outcome holds its own
  // copies.
  std::string_view text_;
  std::size_t pos_ = 0;
  int error_ = err::SyntaxError;
  std::string detail_;
};

}  // namespace

std::vector<std::string_view> SplitUnits(std::string_view line) {
  std::vector<std::string_view> units;
  std::size_t start = 0;
  // The quote character now open, or 0 outside strings. A string left open swallows later
  // semicolons, and readString() then reports it as unterminated.
  char quote = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (quote != 0) {
      if (c == quote) quote = 0;  // a doubled quote closes and reopens: same result
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == ';') {
      units.push_back(line.substr(start, i - start));
      start = i + 1;
    }
  }
  // Adds the rest even when it is empty, so "A;" gives two units and an empty line one.
  units.push_back(line.substr(start));
  return units;
}

ParseOutcome ParseUnit(std::string_view text) {
  return UnitReader(text).parse();
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  // Also keeps the index into b within bounds.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Upper(a[i]) != Upper(b[i])) return false;
  }
  return true;
}

bool MnemonicMatches(std::string_view spelling, std::string_view given) {
  if (EqualsIgnoreCase(spelling, given)) return true;
  std::size_t shortLength = 0;
  // The short form ends before the first lower-case letter: "FREQuency" gives 4, so FREQ and
  // FREQUENCY match but FREQU does not. A spelling without lower-case letters, such as "ON", has
  // just one form.
  while (shortLength < spelling.size() &&
         !(spelling[shortLength] >= 'a' && spelling[shortLength] <= 'z')) {
    ++shortLength;
  }
  return EqualsIgnoreCase(spelling.substr(0, shortLength), given);
}

}  // namespace scpi
