#include "display/reading.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string>
#include <system_error>

#include "measure/exchange_core.h"

namespace Freq_Cnt {

namespace {

constexpr int SignificantDigits = 15;
constexpr std::size_t MaxRemainder = 7;

// Writes `digits` (the significant digits, first one non-zero) scaled by
// 10^exponent as plain fixed-point text, with no trailing zeros after the point.
std::string FixedFromScientific(const std::string& digits, int exponent) {
  std::string integer;
  std::string fraction;
  if (exponent >= 0) {
    const auto intLen = static_cast<std::size_t>(exponent) + 1;
    if (intLen >= digits.size()) {
      integer = digits + std::string(intLen - digits.size(), '0');
    } else {
      integer = digits.substr(0, intLen);
      fraction = digits.substr(intLen);
    }
  } else {
    integer = "0";
    fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  }
  const auto lastNonZero = fraction.find_last_not_of('0');
  fraction.erase(lastNonZero == std::string::npos ? 0 : lastNonZero + 1);
  return fraction.empty() ? integer : integer + "." + fraction;
}

}  // namespace

std::string FormatValue(double value) {
  // Zero (either sign) and values that have no decimal form read as zero.
  if (value == 0.0 || !std::isfinite(value)) return "0";

  // Scientific form with 15 significant digits, correctly rounded and
  // independent of the C and Qt locales: "d.dddddddddddddde+XX".
  char buf[64];
  const auto result = std::to_chars(buf, buf + sizeof buf, std::fabs(value),
                                    std::chars_format::scientific, SignificantDigits - 1);
  if (result.ec != std::errc{}) return "0";
  const std::string sci(buf, result.ptr);
  const auto ePos = sci.find('e');
  std::string digits;
  for (std::size_t i = 0; i < ePos; ++i) {
    if (sci[i] != '.') digits += sci[i];
  }
  const int exponent = std::atoi(sci.c_str() + ePos + 1);
  const std::string text = FixedFromScientific(digits, exponent);
  return value < 0 ? "-" + text : text;
}

Reading MakeReading(int32_t count, double gateTime) {
  // No gate: nothing was counted, so the reading is zero hertz.
  if (!(gateTime > 0.0)) return Reading{"0", "Hz", 2};

  const double hz = FrequencyHz(count, gateTime);
  const double khz = hz / 1000;
  const double mhz = khz / 1000;

  Reading reading;
  if (mhz >= 1) {
    reading.text = FormatValue(mhz);
    reading.unitText = "MHz";
  } else if (khz >= 1) {
    reading.text = FormatValue(khz);
    reading.unitText = "KHz";
  } else {
    reading.text = FormatValue(hz);
    reading.unitText = "Hz";
  }
  const auto dot = reading.text.find('.');
  reading.pointPosition =
      static_cast<int>(dot == std::string::npos ? reading.text.size() : dot) + 1;
  return reading;
}

char TakeDigit(std::string& text) {
  if (text.empty()) return '0';
  const char digit = text.front();
  if (text.size() == 1) {
    text.clear();
  } else {
    const std::size_t from = text[1] == '.' ? 2 : 1;
    text = text.substr(from, MaxRemainder);
  }
  return digit;
}

DigitRow LayoutDigits(const Reading& reading) {
  DigitRow row{};
  std::string rest = reading.text;
  for (int k = 1; k <= 6; ++k) {
    const auto i = static_cast<std::size_t>(k - 1);
    row.digits[i] = TakeDigit(rest);
    row.points[i] = reading.pointPosition == k + 1;
  }
  return row;
}

std::string NextSpinner(std::string_view caption) {
  if (caption == "-") return "\\";
  if (caption == "\\") return "|";
  if (caption == "|") return "/";
  return "-";
}

}  // namespace Freq_Cnt

namespace Frame7Seg {

namespace {

// Segments a, b, c, d, e, f, g for '0'..'9'.
constexpr std::array<std::array<bool, 7>, 10> DigitTable{{
    {1, 1, 1, 1, 1, 1, 0},  // 0
    {0, 1, 1, 0, 0, 0, 0},  // 1
    {1, 1, 0, 1, 1, 0, 1},  // 2
    {1, 1, 1, 1, 0, 0, 1},  // 3
    {0, 1, 1, 0, 0, 1, 1},  // 4
    {1, 0, 1, 1, 0, 1, 1},  // 5
    {1, 0, 1, 1, 1, 1, 1},  // 6
    {1, 1, 1, 0, 0, 0, 0},  // 7
    {1, 1, 1, 1, 1, 1, 1},  // 8
    {1, 1, 1, 1, 0, 1, 1},  // 9
}};

}  // namespace

Segments DigitSegments(char c) {
  const auto index = static_cast<unsigned>(static_cast<unsigned char>(c)) - 48u;
  if (index > 9u) return Segments{false, {}};
  return Segments{true, DigitTable[index]};
}

}  // namespace Frame7Seg
