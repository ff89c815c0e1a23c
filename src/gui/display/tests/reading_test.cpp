/*
 * Checks the path from a raw count and a gate time to the six digit frames: MakeReading yields
 * text, unit and point position, and LayoutDigits spreads that text over the frames. FormatValue,
 * TakeDigit, NextSpinner and DigitSegments are also checked on their own against small tables. The
 * sweep compares MakeReading with ExactReading, which works in integers only and so cannot share a
 * floating-point error with it. CheckRow takes the text from MakeReading rather than the exact
 * one, so a wrong text and a wrong layout show up as separate failures.
 */
#include "display/reading.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

using Freq_Cnt::DigitRow;
using Freq_Cnt::FormatValue;
using Freq_Cnt::LayoutDigits;
using Freq_Cnt::MakeReading;
using Freq_Cnt::NextSpinner;
using Freq_Cnt::Reading;
using Freq_Cnt::TakeDigit;

// The six frames as written in the worked readings: "." after a lit point.
std::string DisplayFromRow(const DigitRow& row) {
  std::string out;
  for (std::size_t i = 0; i < 6; ++i) {
    out += row.digits[i];
    // A row without a lit point gives six bare digits, as the "214748" case below expects.
    if (row.points[i]) out += '.';
  }
  return out;
}

struct WorkedReading {
  int32_t count;
  double gateTime;
  const char* text;
  const char* unit;
  // One more than the number of integer digits in the text: "123.45" has three and gives 4, "0"
  // gives 2.
  int pointPosition;
  const char* display;
};

TEST(DisplayReading, WorkedReadings) {
  // The unit changes at 1000 and 1000000 Hz: 999 counts in 1 s stay in Hz, 1000 become "1" KHz.
  // 50000 counts in 0.5 s are 100000 Hz, hence "100" KHz.
  const WorkedReading cases[] = {
      {0, 1, "0", "Hz", 2, "0.00000"},
      {0, 0.001, "0", "Hz", 2, "0.00000"},
      {1, 1, "1", "Hz", 2, "1.00000"},
      {999, 1, "999", "Hz", 4, "999.000"},
      {1000, 1, "1", "KHz", 2, "1.00000"},
      {50000, 0.5, "100", "KHz", 4, "100.000"},
      {12345, 0.1, "123.45", "KHz", 4, "123.450"},
      {1000, 0.001, "1", "MHz", 2, "1.00000"},
      {4660, 0.001, "4.66", "MHz", 2, "4.66000"},
      {123456, 0.01, "12.3456", "MHz", 3, "12.3456"},
      // Cut after the sixth digit, not rounded to 123.457.
      {1234567, 0.01, "123.4567", "MHz", 4, "123.456"},
      {16777215, 0.001, "16777.215", "MHz", 6, "16777.2"},
      {999999, 1, "999.999", "KHz", 4, "999.999"},
      {999999, 0.001, "999.999", "MHz", 4, "999.999"},
      {1, 0.01, "100", "Hz", 4, "100.000"},
      {3, 0.5, "6", "Hz", 2, "6.00000"},
      // A malformed reply above 24 bits: seven integer digits, no point lit.
      {2147483647, 0.001, "2147483.647", "MHz", 8, "214748"},
  };
  for (const WorkedReading& c : cases) {
    // Every row fails on the same source lines, so the trace is what tells which row it was.
    SCOPED_TRACE(testing::Message() << c.count << " counts in " << c.gateTime << " s");
    const Reading reading = MakeReading(c.count, c.gateTime);
    EXPECT_EQ(reading.text, c.text);
    EXPECT_EQ(reading.unitText, c.unit);
    EXPECT_EQ(reading.pointPosition, c.pointPosition);
    EXPECT_EQ(DisplayFromRow(LayoutDigits(reading)), c.display);
  }
}

TEST(DisplayReading, GateTimeOfZeroOrBelowReadsZeroHertz) {
  // NaN compares false with everything, so a plain gate <= 0 test would let it through. The count
  // is the largest 24-bit one, so the "0" cannot come from the count.
  for (const double gate : {0.0, -0.0, -1.0, std::numeric_limits<double>::quiet_NaN()}) {
    const Reading reading = MakeReading(16777215, gate);
    EXPECT_EQ(reading.text, "0") << gate;
    EXPECT_EQ(reading.unitText, "Hz") << gate;
    EXPECT_EQ(reading.pointPosition, 2) << gate;
  }
}

// The test sets the process's locale on purpose, with no other thread running.
// NOLINTBEGIN(concurrency-mt-unsafe)
TEST(DisplayReading, CommaDecimalLocaleDoesNotChangeTheText) {
#ifdef DISPLAY_TEST_LOCPATH
  // Has to precede setlocale, because glibc consults LOCPATH when it loads a locale.
  setenv("LOCPATH", DISPLAY_TEST_LOCPATH, 1);
#endif
  const char* chosen = nullptr;
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
    // A null result means the locale is not installed and leaves the current one in force, so the
    // next name can be tried.
    chosen = std::setlocale(LC_ALL, name);
    if (chosen != nullptr) break;
  }
  if (chosen == nullptr) GTEST_SKIP() << "no locale with a comma decimal separator available";
  // With a point as separator the comparisons below would pass without testing anything.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");

  // All three texts are made under the comma locale, which is replaced by "C" before they are
  // compared.
  const Reading reading = MakeReading(12345, 0.1);
  const std::string oneThird = FormatValue(1.0 / 3);
  // Seven integer digits would also reveal a thousands separator taken from the locale.
  const std::string large = FormatValue(1234567.5);
  std::setlocale(LC_ALL, "C");

  EXPECT_EQ(reading.text, "123.45");
  EXPECT_EQ(reading.unitText, "KHz");
  EXPECT_EQ(DisplayFromRow(LayoutDigits(reading)), "123.450");
  EXPECT_EQ(oneThird, "0.333333333333333");
  EXPECT_EQ(large, "1234567.5");
}
// NOLINTEND(concurrency-mt-unsafe)

TEST(DisplayReading, FormatValueRoundsToFifteenSignificantDigitsInFixedPoint) {
  // Trailing zeros go after rounding: 0.1 + 0.2 is 0.30000000000000004 as a double and becomes
  // "0.3". Rounding may carry into a new digit, as 99999.99999999999 becoming "100000", and
  // integer digits past the fifteenth turn to zeros. Exponents never appear in the expected texts,
  // negative zero loses its sign, and infinity and NaN read "0".
  const struct {
    double value;
    const char* text;
  } cases[] = {
      {0.0, "0"},
      {-0.0, "0"},
      {1.0, "1"},
      {0.5, "0.5"},
      {100.0, "100"},
      {0.1 + 0.2, "0.3"},
      {1.0 / 3, "0.333333333333333"},
      {2.0 / 3, "0.666666666666667"},
      {1e-5, "0.00001"},
      {1.25e-7, "0.000000125"},
      {1e20, "100000000000000000000"},
      {123456789012345678.0, "123456789012346000"},
      {999999999999999.9, "1000000000000000"},
      {99999.99999999999, "100000"},
      {16777.215, "16777.215"},
      {-2.5, "-2.5"},
      {std::numeric_limits<double>::infinity(), "0"},
      {std::numeric_limits<double>::quiet_NaN(), "0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatValue(c.value), c.text) << c.value;
  }
}

TEST(DisplayReading, TakeDigit) {
  // A point directly behind the taken digit goes with it ("3.45" leaves "45"), while a later one
  // stays ("23.45" leaves "3.45"). What remains is cut to seven characters, a point included:
  // "147483.647" leaves "47483.6". An empty text yields '0' and stays empty, which zero-fills
  // short readings.
  const struct {
    const char* before;
    char digit;
    const char* after;
  } cases[] = {
      {"", '0', ""},
      {"7", '7', ""},
      {"3.45", '3', "45"},
      {"23.45", '2', "3.45"},
      {"3.", '3', ""},
      {"123456789012", '1', "2345678"},
      {"1.23456789", '1', "2345678"},
      {"147483.647", '1', "47483.6"},
  };
  for (const auto& c : cases) {
    std::string text = c.before;
    EXPECT_EQ(TakeDigit(text), c.digit) << '"' << c.before << '"';
    EXPECT_EQ(text, c.after) << '"' << c.before << '"';
  }
}

TEST(DisplayReading, SpinnerTurns) {
  // The cycle is -, \, |, / and back to -. A caption that is not exactly one of these restarts at
  // "-"; "--" and " -" show that the whole text counts, not just one character.
  const struct {
    const char* caption;
    const char* next;
  } cases[] = {
      {"-", "\\"}, {"\\", "|"}, {"|", "/"},    {"/", "-"},  {"", "-"},
      {"x", "-"},  {"--", "-"}, {"\\\\", "-"}, {" -", "-"}, {"MHz", "-"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NextSpinner(c.caption), c.next) << '"' << c.caption << '"';
  }
}

// The reading of count / gate as exact decimal, worked out in integers only:
// every gate is a whole number of milliseconds dividing 1000, so the frequency
// in hertz is a whole number.
std::string ExactReading(int64_t count, int64_t gateMillis, std::string& unit) {
  // Needs 64 bits: 16777215 counts in 1 ms are 16777215000 Hz.
  const int64_t hz = count * (1000 / gateMillis);
  int64_t scale = 1;
  int decimals = 0;
  if (hz >= 1000000) {
    unit = "MHz", scale = 1000000, decimals = 6;
  } else if (hz >= 1000) {
    unit = "KHz", scale = 1000, decimals = 3;
  } else {
    unit = "Hz";
  }
  std::string text = std::to_string(hz / scale);
  int64_t fraction = hz % scale;
  if (fraction != 0) {
    std::string digits(static_cast<std::size_t>(decimals), '0');
    // Filling from the right keeps leading zeros: 1005 Hz leaves a fraction of 5, written "005",
    // so the text is "1.005".
    for (int i = decimals - 1; i >= 0; --i, fraction /= 10) {
      digits[static_cast<std::size_t>(i)] = static_cast<char>('0' + fraction % 10);
    }
    // A nonzero fraction guarantees a digit to stop at: 123450 Hz gives "450", cut to "45".
    digits.erase(digits.find_last_not_of('0') + 1);
    text += '.' + digits;
  }
  return text;
}

// The six frames hold the first six digits of the text, zero-filled, with one
// point lit, on the frame of the last integer digit (frames 1 to 5).
void CheckRow(const std::string& text, const DigitRow& row, std::vector<std::string>& failures) {
  std::string digits;
  for (const char c : text) {
    if (c != '.') digits += c;
  }
  // Pads or cuts as needed: "1" becomes "100000", "1234567" becomes "123456".
  digits.resize(6, '0');
  // Without a point find returns npos, the largest size_t, so the minimum is the whole length.
  const std::size_t integerDigits = std::min(text.find('.'), text.size());
  for (std::size_t i = 0; i < 6; ++i) {
    if (row.digits[i] != digits[i] || row.points[i] != (i + 1 == integerDigits)) {
      failures.push_back("frames for " + text + ": " + DisplayFromRow(row));
      return;
    }
  }
  // The largest 24-bit count at the shortest gate reads 16777.215 MHz, so five integer digits are
  // the limit.
  if (integerDigits > 5) failures.push_back("integer part too long: " + text);
}

// The counts checked at every gate: all below 2^16, the top 2^16, a stride
// through the rest, and the neighbours of every count whose frequency is a
// power of ten (where the unit and the digit count change). With
// DISPLAY_FULL_SWEEP=1 in the environment every 24-bit count is checked.
std::vector<int32_t> CountsToCheck(int64_t hertzPerCount) {
  constexpr int32_t MaxCount = 16777215;
  constexpr int32_t Span = 1 << 16;
  const char* full = std::getenv("DISPLAY_FULL_SWEEP");
  // The null test must come first, since a std::string cannot be built from a null pointer.
  const int32_t stride = full != nullptr && std::string(full) == "1" ? 1 : 31;
  std::vector<int32_t> counts;
  for (int32_t count = 0; count <= MaxCount; ++count) {
    if (count < Span || count > MaxCount - Span || count % stride == 0) counts.push_back(count);
  }
  for (int64_t power = 1; power <= 100000000000LL; power *= 10) {
    const int64_t centre = power / hertzPerCount;
    for (int64_t count = centre - 3; count <= centre + 3; ++count) {
      // Drops negative counts and those the loop above has already taken. A multiple of the stride
      // may still appear twice, which only repeats a check.
      if (count >= Span && count <= MaxCount - Span) counts.push_back(static_cast<int32_t>(count));
    }
  }
  return counts;
}

TEST(DisplayReading, TwentyFourBitCountsAtEveryGateReadExactly) {
  const struct {
    // Each gate is given twice: seconds for MakeReading, whole milliseconds for the integer
    // calculation. 1000 / millis is the hertz one count stands for, 100 at 10 ms.
    double seconds;
    int64_t millis;
  } gates[] = {{1, 1000}, {0.5, 500}, {0.1, 100}, {0.01, 10}, {0.001, 1}};
  std::vector<std::string> failures;
  std::string unit;
  for (const auto& gate : gates) {
    for (const int32_t count : CountsToCheck(1000 / gate.millis)) {
      const Reading reading = MakeReading(count, gate.seconds);
      const std::string exact = ExactReading(count, gate.millis, unit);
      if (reading.text != exact || reading.unitText != unit) {
        failures.push_back(std::to_string(count) + " in " + std::to_string(gate.millis) +
                           " ms: got " + reading.text + " " + reading.unitText + ", want " + exact +
                           " " + unit);
      }
      CheckRow(reading.text, LayoutDigits(reading), failures);
      // Keeps a widespread error from filling the list with an entry for each count.
      if (failures.size() >= 10) break;
    }
  }
  for (const std::string& f : failures) ADD_FAILURE() << f;
}

TEST(DisplayDigitTable, SegmentsOfEveryDigit) {
  // a b c d e f g
  const char* lit[10] = {"1111110", "0110000", "1101101", "1111001", "0110011",
                         "1011011", "1011111", "1110000", "1111111", "1111011"};
  for (int d = 0; d < 10; ++d) {
    const Frame7Seg::Segments segments = Frame7Seg::DigitSegments(static_cast<char>('0' + d));
    EXPECT_TRUE(segments.isDigit) << d;
    for (std::size_t s = 0; s < 7; ++s) {
      EXPECT_EQ(segments.lit[s], lit[d][s] == '1') << "digit " << d << " segment " << s;
    }
  }
  // '/' and ':' are the ASCII neighbours of '0' and '9' and catch a range that is one too wide.
  // 0xB0 is '0' with the top bit set, negative where char is signed.
  for (const char c : {'.', ' ', '-', '/', ':', '\0', 'A', static_cast<char>(0xB0)}) {
    EXPECT_FALSE(Frame7Seg::DigitSegments(c).isDigit) << static_cast<int>(c);
  }
}

}  // namespace
