// Numbers as SCPI answers them: NR3, e.g. +1.23456780000000E+07, with '.' as the
// decimal point whatever the locale, and 9.91E+37 for "not a number".
#pragma once

#include <limits>
#include <string>

namespace scpi {

inline constexpr double NotANumber = 9.91e37;
inline constexpr double PositiveInfinity = 9.9e37;

// 15 significant digits: sign, one digit, '.', 14 digits, 'E', signed exponent
// of at least two digits. NaN gives +9.91000000000000E+37, infinities +/-9.9E+37.
std::string FormatNr3(double value);

}  // namespace scpi
