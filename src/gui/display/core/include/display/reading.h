// Turning a count and a gate time into what the six digits, the unit label and
// the spinner show. No widgets here: the window applies these results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Freq_Cnt {

// The reading of one measurement, before it reaches the widgets.
struct Reading {
  std::string text;      // the value in the chosen unit, e.g. "123.45"
  std::string unitText;  // "Hz", "KHz" or "MHz"
  int pointPosition;     // 1-based position of the first '.', or length + 1
};

// The value in decimal: at most 15 significant digits (rounded to nearest),
// fixed-point, '.' whatever the locale, no trailing zeros, no point when whole.
std::string FormatValue(double value);
Reading MakeReading(int32_t count, double gateTime);
// Takes the next digit from the front of a reading text (see the formatter).
char TakeDigit(std::string& text);
// The six characters and the lit points that the frames show for a reading.
struct DigitRow {
  std::array<char, 6> digits;
  std::array<bool, 6> points;
};
DigitRow LayoutDigits(const Reading& reading);
// The spinner caption that follows `caption`.
std::string NextSpinner(std::string_view caption);

}  // namespace Freq_Cnt

namespace Frame7Seg {

// Platform colour values, $00BBGGRR.
inline constexpr uint32_t SegmentOnColour = 255;
inline constexpr uint32_t SegmentOffColour = 71;
inline constexpr uint32_t FreshMiddleBarColour = 64;
inline constexpr uint32_t Black = 0;

// Segments a..g lit for the characters '0'..'9'; nullopt-like all-false with
// `isDigit` false for any other character.
struct Segments {
  bool isDigit;
  std::array<bool, 7> lit;  // a, b, c, d, e, f, g
};
Segments DigitSegments(char c);

}  // namespace Frame7Seg
