#include "scpi/number.h"

#include <charconv>
#include <cmath>

namespace scpi {

std::string FormatNr3(double value) {
  if (std::isnan(value)) value = NotANumber;
  if (std::isinf(value)) value = value > 0 ? PositiveInfinity : -PositiveInfinity;
  if (value == 0) value = 0;  // no "-0"
  char buffer[40];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific, 14);
  std::string text(buffer, result.ptr);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  if (text.front() != '-') text.insert(text.begin(), '+');
  return text;
}

}  // namespace scpi
