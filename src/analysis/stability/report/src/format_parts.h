// What the text, CSV and JSON forms of an analysis share: the summary's
// lines and the small pieces of text they are made of. Private to the
// report library.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "stability/analysis.h"

namespace stability::detail {

std::string Count(std::size_t n);
std::string Plural(std::size_t n, const char* one, const char* many);
// `s` right-aligned in `width` columns.
std::string Pad(std::string s, std::size_t width);
// Shortest text that reads back as the same double; `missing` for NaN/inf
// ("" in CSV, "null" in JSON).
std::string Exact(double v, const char* missing);

// `head` then `text`, wrapped at spaces so that no line is longer than
// `columns` (0: no limit), and a line end; the lines after the first
// indented by `indent` spaces. A word longer than a line stays whole.
std::string Wrapped(const std::string& head, std::string_view text, std::size_t indent,
                    std::size_t columns);

// One line of the summary: "key: value" in every form.
struct Line {
  const char* key;
  std::string value;
};
std::vector<Line> SummaryLines(const Analysis& a);

// One gate of a log with several: its analysis, or why there is none.
struct Gate {
  double seconds = 0;
  const Analysis* analysis = nullptr;  // null when it failed
  const std::string* error = nullptr;  // when it failed
};
// `shown` and the others (see OtherGates) in increasing order of gate.
std::vector<Gate> InGateOrder(const Analysis& shown, std::span<const GateAnalysis> others);

// The spectrum in the CSV: its comment lines, each after `prefix`;
// its header; its rows, each after the cell `lead`.
std::string SpectrumCsvNotes(const PowerSpectrum& s, const std::string& prefix);
std::string SpectrumCsvHeader(const PowerSpectrum& s);
std::string SpectrumCsvRows(const PowerSpectrum& s, const std::string& lead);

}  // namespace stability::detail
