/*
 * Formats a double as NR3 text, first replacing NaN and the infinities by the numbers that SCPI
 * reserves for them.
 */
#include "scpi/number.h"

#include <cmath>
#include <utility>

#include "numeric/text.h"

namespace scpi {

std::string FormatNr3(double value) {
  if (std::isnan(value)) value = NotANumber;
  if (std::isinf(value)) value = value > 0 ? PositiveInfinity : -PositiveInfinity;
  if (value == 0) value = 0;  // no "-0"
  std::string text = numeric::Scientific(value, 15);
  for (char& c : text) {
    if (c == 'e') c = 'E';
  }
  return numeric::Signed(std::move(text));
}

}  // namespace scpi
