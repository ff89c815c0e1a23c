// What the text, CSV and JSON forms of an analysis share: the summary's
// lines and the small pieces of text they are made of. Private to the
// report library.
#pragma once

#include <cstddef>
#include <string>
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

// One line of the summary: "key: value" in every form.
struct Line {
  const char* key;
  std::string value;
};
std::vector<Line> SummaryLines(const Analysis& a);

}  // namespace stability::detail
