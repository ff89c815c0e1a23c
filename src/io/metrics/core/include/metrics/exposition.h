// Prometheus' text exposition format (version 0.0.4): families with their
// HELP and TYPE lines, samples with labels, and the format's escaping and
// number rules. No Qt here.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace metrics {

enum class Type { Counter, Gauge };

struct Label {
  std::string_view name;
  std::string_view value;
};

// A label value as the format wants it between its double quotes: backslash,
// double quote and line feed escaped, and any byte sequence that is not UTF-8
// replaced by U+FFFD (a scraper rejects the whole page over one bad byte).
std::string EscapeLabelValue(std::string_view value);
// HELP text: backslash and line feed escaped (quotes stay as they are).
std::string EscapeHelp(std::string_view text);
// A sample value: "NaN", "+Inf", "-Inf", or the shortest decimal that reads
// back as the same double ('.' whatever the locale), without an exponent
// from 1e-4 up to 1e21.
std::string FormatValue(double value);

// Builds one page of the format. Metric names are the caller's constants and
// must already be valid names.
class Exposition {
 public:
  // Starts a family: its HELP and TYPE lines. A counter's samples are named
  // `name` + "_total", and so are its HELP and TYPE lines.
  void family(std::string_view name, std::string_view help, Type type);
  // One sample of the family begun last.
  void sample(std::initializer_list<Label> labels, double value);
  void sample(std::initializer_list<Label> labels, uint64_t value);

  const std::string& text() const { return text_; }

 private:
  void labelsAndValue(std::initializer_list<Label> labels, std::string_view value);

  std::string text_;
  std::string name_;  // of the samples of the current family
};

}  // namespace metrics
