// Fuzz target: the reading formatter.
//
// Input: four bytes of count (its sign bit is dropped, so any count >= 0), one
// selector byte, then either nothing more (selectors 0..4 pick the gate times
// 1, 0.5, 0.1, 0.01, 0.001) or eight bytes taken as the bit pattern of an
// arbitrary double gate time (selectors 5..255: subnormals, huge values,
// infinities, NaN and gate times of zero or below included). Whatever bytes are
// left are also handed to TakeDigit as a text of their own.
//
// Every reading must be fixed-point text of digits with at most one '.', no
// exponent, sign, leading zero or trailing zero after the point; the frames must
// show six digits (the text's first six, then '0') with at most one lit point,
// placed where the point position says. For the five gate times and counts of
// 24 bits the text must be the exact decimal value and exactly one point must
// be lit on frames 1 to 5.
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <string>

#include "display/reading.h"
#include "fuzz_support.h"

namespace {

constexpr std::array<double, 5> Gates = {1.0, 0.5, 0.1, 0.01, 0.001};
// Hertz per count for each gate time above, exactly.
constexpr std::array<int64_t, 5> HertzPerCount = {1, 2, 10, 100, 1000};
constexpr int32_t MaxCount24 = 16777215;

bool IsDigit(char c) {
  return c >= '0' && c <= '9';
}

void CheckText(const Freq_Cnt::Reading& r) {
  FUZZ_CHECK(!r.text.empty());
  FUZZ_CHECK(r.unitText == "Hz" || r.unitText == "KHz" || r.unitText == "MHz");
  std::size_t dots = 0;
  for (const char c : r.text) {
    FUZZ_CHECK(IsDigit(c) || c == '.');
    if (c == '.') ++dots;
  }
  FUZZ_CHECK(dots <= 1);
  FUZZ_CHECK(IsDigit(r.text.front()));
  // No leading zero before other integer digits.
  FUZZ_CHECK(r.text.front() != '0' || r.text.size() == 1 || r.text[1] == '.');
  const auto dot = r.text.find('.');
  if (dot != std::string::npos) {
    FUZZ_CHECK(r.text.back() != '.' && r.text.back() != '0');
    FUZZ_CHECK(r.pointPosition == static_cast<int>(dot) + 1);
  } else {
    FUZZ_CHECK(r.pointPosition == static_cast<int>(r.text.size()) + 1);
  }
}

// Returns the number of lit points.
int CheckRow(const Freq_Cnt::Reading& r, const Freq_Cnt::DigitRow& row) {
  std::string digitsOnly;
  for (const char c : r.text) {
    if (c != '.') digitsOnly += c;
  }
  digitsOnly += "000000";
  int lit = 0;
  for (std::size_t i = 0; i < 6; ++i) {
    FUZZ_CHECK(IsDigit(row.digits[i]));
    FUZZ_CHECK(row.digits[i] == digitsOnly[i]);
    FUZZ_CHECK(row.points[i] == (r.pointPosition == static_cast<int>(i) + 2));
    if (row.points[i]) ++lit;
  }
  FUZZ_CHECK(lit <= 1);
  return lit;
}

// The exact reading of `hertz` (a whole number): unit and decimal text.
Freq_Cnt::Reading ExactReading(int64_t hertz) {
  int64_t scale = 1;
  std::string unit = "Hz";
  int fractionDigits = 0;
  if (hertz >= 1000000) {
    scale = 1000000;
    unit = "MHz";
    fractionDigits = 6;
  } else if (hertz >= 1000) {
    scale = 1000;
    unit = "KHz";
    fractionDigits = 3;
  }
  std::string text = std::to_string(hertz / scale);
  if (fractionDigits > 0) {
    std::string fraction = std::to_string(hertz % scale);
    fraction.insert(0, static_cast<std::size_t>(fractionDigits) - fraction.size(), '0');
    while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
    if (!fraction.empty()) text += "." + fraction;
  }
  return {text, unit, 0};
}

void CheckTakeDigit(std::string text) {
  const std::string before = text;
  const char c = Freq_Cnt::TakeDigit(text);
  if (before.empty()) {
    FUZZ_CHECK(c == '0' && text.empty());
  } else {
    FUZZ_CHECK(c == before.front());
    FUZZ_CHECK(text.size() <= 7 && text.size() < before.size());
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::Input in(data, size);
  const auto count = static_cast<int32_t>(in.u32() & 0x7FFFFFFFu);
  const uint8_t selector = in.byte();
  const bool fixedGate = selector < Gates.size();
  const double gate = fixedGate ? Gates[selector] : std::bit_cast<double>(in.u64());

  const Freq_Cnt::Reading reading = Freq_Cnt::MakeReading(count, gate);
  CheckText(reading);
  const Freq_Cnt::DigitRow row = Freq_Cnt::LayoutDigits(reading);
  const int lit = CheckRow(reading, row);

  if (fixedGate && count <= MaxCount24) {
    const Freq_Cnt::Reading exact = ExactReading(count * HertzPerCount[selector]);
    FUZZ_CHECK(reading.text == exact.text);
    FUZZ_CHECK(reading.unitText == exact.unitText);
    FUZZ_CHECK(lit == 1);
    FUZZ_CHECK(!row.points[5]);
  }

  const auto rest = in.rest();
  CheckTakeDigit(std::string(rest.begin(), rest.end()));
  return 0;
}
