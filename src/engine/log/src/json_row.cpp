// A reader of the flat JSON objects of a JSON-lines log: string, number and
// null values only. Strings are kept as their raw text between the quotes.
#include <array>
#include <string>
#include <string_view>

#include "log_row.h"

namespace engine::detail {

namespace {

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r';
}

bool IsHex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

class Cursor {
 public:
  explicit Cursor(std::string_view text) : text_(text) {}
  void SkipSpace() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }
  bool AtEnd() const { return pos_ >= text_.size(); }
  char Peek() const { return AtEnd() ? '\0' : text_[pos_]; }
  bool Take(char c) {
    if (Peek() != c || AtEnd()) return false;
    ++pos_;
    return true;
  }
  // A string's raw text; the cursor is on its opening quote.
  bool String(std::string_view& out, std::string& error) {
    ++pos_;
    const std::size_t start = pos_;
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '"') {
        out = text_.substr(start, pos_ - start);
        ++pos_;
        return true;
      }
      if (static_cast<unsigned char>(c) < 0x20) {
        error = "control character inside a string";
        return false;
      }
      if (c == '\\') {
        const char e = pos_ + 1 < text_.size() ? text_[pos_ + 1] : '\0';
        if (e == 'u') {
          for (std::size_t i = 2; i < 6; ++i) {
            if (pos_ + i >= text_.size() || !IsHex(text_[pos_ + i])) {
              error = "bad \\u escape in a string";
              return false;
            }
          }
          pos_ += 6;
          continue;
        }
        if (std::string_view("\"\\/bfnrt").find(e) == std::string_view::npos || e == '\0') {
          error = "bad escape in a string";
          return false;
        }
        pos_ += 2;
        continue;
      }
      ++pos_;
    }
    error = "unterminated string";
    return false;
  }
  // The text of a number token (checked later by the field's own reader).
  std::string_view NumberToken() {
    const std::size_t start = pos_;
    while (pos_ < text_.size() &&
           std::string_view("0123456789+-.eE").find(text_[pos_]) != std::string_view::npos) {
      ++pos_;
    }
    return text_.substr(start, pos_ - start);
  }
  bool Word(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

enum class Type { String, Number, Null };

// The type each key must have (null is allowed for count and frequency_hz).
Type ExpectedType(std::size_t field) {
  return field == TimeUtc || field == Status ? Type::String : Type::Number;
}

}  // namespace

std::string ParseJsonRow(std::string_view line, Row& row) {
  std::array<bool, FieldCount> seen{};
  row = Row{};
  Cursor c(line);
  std::string error;
  c.SkipSpace();
  if (!c.Take('{')) return "bad JSON: expected '{'";
  c.SkipSpace();
  bool first = true;
  while (!c.Take('}')) {
    if (!first && !c.Take(',')) return "bad JSON: expected ',' or '}'";
    first = false;
    c.SkipSpace();
    std::string_view key;
    if (c.Peek() != '"') return "bad JSON: expected a key";
    if (!c.String(key, error)) return "bad JSON: " + error;
    c.SkipSpace();
    if (!c.Take(':')) return "bad JSON: expected ':' after " + Quoted(key);
    c.SkipSpace();
    Type type;
    std::string_view value;
    if (c.Peek() == '"') {
      type = Type::String;
      if (!c.String(value, error)) return "bad JSON: " + error;
    } else if (c.Word("null")) {
      type = Type::Null;
    } else {
      type = Type::Number;
      value = c.NumberToken();
      if (value.empty()) {
        if (c.AtEnd()) return "bad JSON: the line ends inside the object";
        return "bad JSON: unexpected " + Quoted(std::string(1, c.Peek())) + " as the value of " +
               Quoted(key);
      }
    }
    c.SkipSpace();
    std::size_t field = FieldCount;
    for (std::size_t i = 0; i < FieldCount; ++i) {
      if (FieldNames[i] == key) field = i;
    }
    if (field == FieldCount) continue;  // a key of a later version: not ours
    if (seen[field]) return "key " + Quoted(key) + " appears twice";
    seen[field] = true;
    const bool nullable = field == Count || field == Frequency;
    if (type == Type::Null ? !nullable : type != ExpectedType(field)) {
      const char* want = ExpectedType(field) == Type::String ? "a string"
                         : nullable                          ? "a number or null"
                                                             : "a number";
      return std::string(key) + " must be " + want;
    }
    row[field] = value;
  }
  c.SkipSpace();
  if (!c.AtEnd()) return "bad JSON: text after the object";
  for (std::size_t i = 0; i < FieldCount; ++i) {
    if (!seen[i]) return "missing key " + Quoted(FieldNames[i]);
  }
  return {};
}

}  // namespace engine::detail
