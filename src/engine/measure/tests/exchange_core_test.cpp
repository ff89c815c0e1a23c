// Reply decoding, the millisecond test and the gate tables, without a device.
#include "measure/exchange_core.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using Freq_Cnt::ElapsedAtLeast;
using Freq_Cnt::ReplyDecoder;
using Bytes = std::vector<uint8_t>;

struct DecodeCase {
  const char* name;
  std::vector<Bytes> reads;  // the bytes of each read, in turn
  int32_t accumulator;
  bool ended;
};

class Decode : public testing::TestWithParam<DecodeCase> {};

TEST_P(Decode, AccumulatesOverReads) {
  const DecodeCase& c = GetParam();
  ReplyDecoder decoder;
  for (const Bytes& read : c.reads) decoder.feed(read);
  EXPECT_EQ(decoder.accumulator, c.accumulator);
  EXPECT_EQ(decoder.ended, c.ended);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, Decode,
    testing::Values(
        DecodeCase{"WorkedExample", {{0x07, 0x5A, 0xAD, 0xC4}}, 1234567, true},
        DecodeCase{"OverTwoReads", {{0x07, 0x5A}, {0xAD, 0xC4}}, 1234567, true},
        DecodeCase{"FirstOfTwoReads", {{0x07, 0x5A}}, 7 + 26 * 64, false},
        DecodeCase{"AllZero", {{0x00, 0x40, 0x80, 0xC0}}, 0, true},
        DecodeCase{"AllOnes", {{0x3F, 0x7F, 0xBF, 0xFF}}, 16777215, true},
        DecodeCase{"AutoThreshold", {{0x28, 0x4F, 0x80, 0xC0}}, 1000, true},
        // A whole reply and the start of the next: the second one's partial value.
        DecodeCase{
            "ReplyThenStartOfAnother", {{0x07, 0x5A, 0xAD, 0xC4, 0x05, 0x41}}, 5 + 64, false},
        DecodeCase{"AnotherCompletedLater",
                   {{0x07, 0x5A, 0xAD, 0xC4, 0x05, 0x41}, {0x80, 0xC0}},
                   5 + 64,
                   true},
        // An end byte with no tag-00 before it: the sum of what came.
        DecodeCase{"EndWithoutStart", {{0x41, 0xC2}}, 64 + 2 * 262144, true},
        DecodeCase{"RepeatedTagAdds", {{0x01, 0x41, 0x41, 0xC0}}, 1 + 2 * 64, true},
        // Past 24 bits the sum keeps growing.
        DecodeCase{"SumNotCutTo24Bits", {{0x00, 0xFF, 0xFF}}, 2 * 63 * 262144, true},
        // Bytes after an end byte in the same read are decoded as any other.
        DecodeCase{"BytesAfterEnd", {{0x01, 0xC0, 0x02}}, 2, false},
        DecodeCase{"EmptyReadKeepsState", {{0x07, 0x5A, 0xAD, 0xC4}, {}}, 1234567, true}),
    [](const testing::TestParamInfo<DecodeCase>& info) { return info.param.name; });

TEST(DecodeWrap, SumWrapsAt32BitsInsteadOfOverflowing) {
  ReplyDecoder decoder;
  const Bytes ends(200, 0xFF);  // 200 x 63 x 2^18 = 3,303,014,400 > INT32_MAX
  decoder.feed(ends);
  EXPECT_EQ(decoder.accumulator, static_cast<int32_t>(3303014400u));
  EXPECT_TRUE(decoder.ended);
}

constexpr double MsPerDay = 86400000.0;
double At(double day, int h, int m, int s, int ms) {
  return day + ((h * 60 + m) * 60 + s) / 86400.0 + ms / MsPerDay;
}

struct ElapsedCase {
  const char* name;
  int32_t milliseconds;
  double earlier;
  double later;
  bool expected;
};

class Elapsed : public testing::TestWithParam<ElapsedCase> {};

TEST_P(Elapsed, ComparesWholeMilliseconds) {
  const ElapsedCase& c = GetParam();
  EXPECT_EQ(ElapsedAtLeast(c.milliseconds, c.earlier, c.later), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    DateTimes, Elapsed,
    testing::Values(
        // 23:59:58.500 to 00:00:03.600 next day: 86,403,600 - 86,398,500 = 5100.
        ElapsedCase{"AcrossMidnight", 5000, At(46000, 23, 59, 58, 500), At(46001, 0, 0, 3, 600),
                    true},
        ElapsedCase{"AcrossMidnightShort", 5000, At(46000, 23, 59, 58, 500),
                    At(46001, 0, 0, 3, 499), false},
        ElapsedCase{"ExactlyFiveSeconds", 5000, At(46000, 12, 0, 0, 0), At(46000, 12, 0, 5, 0),
                    true},
        ElapsedCase{"OneMsShort", 5000, At(46000, 12, 0, 0, 0), At(46000, 12, 0, 4, 999), false},
        // Clock set back: elapsed is negative and stays below the limit.
        ElapsedCase{"Negative", 5000, At(46000, 12, 0, 10, 0), At(46000, 12, 0, 0, 0), false},
        ElapsedCase{"NegativeAgainstNegativeLimit", -20000, At(46000, 12, 0, 10, 0),
                    At(46000, 12, 0, 0, 0), true},
        ElapsedCase{"SameInstant", 0, At(46000, 8, 0, 0, 0), At(46000, 8, 0, 0, 0), true},
        // Clock set forward by a day: far past the limit.
        ElapsedCase{"ForwardADay", 5000, At(46000, 12, 0, 0, 0), At(46001, 12, 0, 0, 0), true},
        // Exact halves (1/2048 day = 42,187.5 ms, 3/2048 day = 126,562.5 ms) go
        // to even: 126,562 - 42,188 = 84,374 (half up or truncation give 84,375).
        ElapsedCase{"HalvesToEven", 84374, 1.0 / 2048, 3.0 / 2048, true},
        ElapsedCase{"HalvesToEvenNotUp", 84375, 1.0 / 2048, 3.0 / 2048, false},
        // 25 days and more no longer fit 32-bit milliseconds: the low 32 bits wrap.
        ElapsedCase{"WrapsPast32Bits", 5000, At(46000, 0, 0, 0, 0), At(46025, 0, 0, 0, 0), false}),
    [](const testing::TestParamInfo<ElapsedCase>& info) { return info.param.name; });

TEST(ToDateTime, DaysFromMonotonicNanos) {
  using namespace std::chrono;
  EXPECT_DOUBLE_EQ(Freq_Cnt::ToDateTime(hours(24)), 1.0);
  EXPECT_DOUBLE_EQ(Freq_Cnt::ToDateTime(hours(36)), 1.5);
  // Start and deadline of an exchange from the monotonic clock: exactly 5000 ms apart.
  const auto start = hours(1) + nanoseconds(123456789);
  EXPECT_TRUE(ElapsedAtLeast(5000, Freq_Cnt::ToDateTime(start),
                             Freq_Cnt::ToDateTime(start + milliseconds(5000))));
  EXPECT_FALSE(ElapsedAtLeast(5000, Freq_Cnt::ToDateTime(start),
                              Freq_Cnt::ToDateTime(start + milliseconds(4999))));
}

TEST(GateTables, StartCodeTakesTheFirstCheckedInOrder) {
  using Freq_Cnt::StartCode;
  EXPECT_EQ(StartCode(true, true, true, true), 180);
  EXPECT_EQ(StartCode(false, true, true, true), 179);
  EXPECT_EQ(StartCode(false, false, true, true), 178);
  EXPECT_EQ(StartCode(false, false, false, true), 177);
  EXPECT_EQ(StartCode(false, false, false, false), 176);
}

TEST(GateTables, FinalCodeGivesLabelAndSeconds) {
  struct Row {
    int code;
    const char* label;
    double seconds;
  };
  for (const Row& r : {Row{176, "1 ms", 0.001}, Row{177, "10 ms", 0.01}, Row{178, "100 ms", 0.1},
                       Row{179, "500 ms", 0.5}, Row{180, "1 sec", 1.0}, Row{181, "1 sec", 1.0},
                       Row{175, "1 sec", 1.0}}) {
    const Freq_Cnt::GateShown g = Freq_Cnt::GateForFinalCode(r.code);
    EXPECT_EQ(g.label, r.label) << r.code;
    EXPECT_EQ(g.seconds, r.seconds) << r.code;
  }
}

// The one frequency formula gives the exact product at every gate: counts from
// 0 to 2^32 - 1 in steps that reach every magnitude, and the ends.
TEST(GateTables, FrequencyIsTheExactProductAtEveryGate) {
  for (const Freq_Cnt::GateInfo& gate : Freq_Cnt::Gates) {
    const auto perCount = static_cast<double>(std::lround(1 / gate.seconds));
    for (uint64_t count = 0; count <= 0xFFFFFFFFu; count += count / 1024 + 1) {
      const auto c = static_cast<double>(count);
      ASSERT_EQ(Freq_Cnt::FrequencyHz(c, gate.seconds), c * perCount) << gate.name << " " << count;
    }
    for (const double c : {16777215.0, 4294967295.0}) {
      EXPECT_EQ(Freq_Cnt::FrequencyHz(c, gate.seconds), c * perCount) << gate.name << " " << c;
    }
  }
}

}  // namespace
