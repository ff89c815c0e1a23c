#include "numeric/running_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

namespace {

using numeric::RunningPairStats;
using numeric::RunningStats;

RunningStats Of(const std::vector<double>& values) {
  RunningStats s;
  for (const double v : values) s.add(v);
  return s;
}

TEST(RunningStats, EmptySingleAndSmallRuns) {
  const RunningStats none;
  EXPECT_EQ(none.count(), 0u);
  EXPECT_EQ(none.mean(), 0);
  EXPECT_EQ(none.standardDeviation(), 0);

  const RunningStats one = Of({-7.5});
  EXPECT_EQ(one.mean(), -7.5);
  EXPECT_EQ(one.min(), -7.5);
  EXPECT_EQ(one.max(), -7.5);
  EXPECT_EQ(one.standardDeviation(), 0);

  const RunningStats four = Of({3, 1, 4, 2});
  EXPECT_EQ(four.count(), 4u);
  EXPECT_DOUBLE_EQ(four.mean(), 2.5);
  EXPECT_DOUBLE_EQ(four.sumOfSquares(), 5);
  EXPECT_DOUBLE_EQ(four.standardDeviation(), std::sqrt(5.0 / 3));
  EXPECT_EQ(four.min(), 1);
  EXPECT_EQ(four.max(), 4);
}

// Millihertz steps on 10 MHz: the naive sum of squares loses them all.
TEST(RunningStats, LargeMeanKeepsSmallSpread) {
  RunningStats s;
  for (int i = 0; i < 100000; ++i) s.add(1e7 + (i % 2 == 0 ? 0.001 : -0.001));
  EXPECT_NEAR(s.mean(), 1e7, 1e-9);
  const double half = ((1e7 + 0.001) - (1e7 - 0.001)) / 2;  // as the doubles have it
  EXPECT_NEAR(s.standardDeviation(), half * std::sqrt(100000.0 / 99999), 1e-15);
  EXPECT_EQ(s.min(), 1e7 - 0.001);
  EXPECT_EQ(s.max(), 1e7 + 0.001);
}

TEST(RunningStats, MergedBucketsEqualOneRun) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(1e7, 0.3);
  std::vector<double> values(1000);
  for (double& v : values) v = noise(rng);
  const RunningStats whole = Of(values);
  RunningStats merged;
  merged.merge(RunningStats());  // empty into empty
  for (std::size_t from = 0; from < values.size(); from += 37) {
    RunningStats bucket;
    for (std::size_t i = from; i < std::min(values.size(), from + 37); ++i) bucket.add(values[i]);
    merged.merge(bucket);
  }
  merged.merge(RunningStats());  // empty into full
  EXPECT_EQ(merged.count(), whole.count());
  EXPECT_NEAR(merged.mean(), whole.mean(), 1e-8);
  EXPECT_NEAR(merged.standardDeviation(), whole.standardDeviation(), 1e-9);
  EXPECT_EQ(merged.min(), whole.min());
  EXPECT_EQ(merged.max(), whole.max());
}

// y = 3 + 0.002 x plus a wobble that averages out: the slope, each variable's
// statistics and the same figures from merged halves.
TEST(RunningPairStats, SlopeAndMergedHalves) {
  RunningPairStats all, first, second;
  for (int i = 0; i < 2000; ++i) {
    const double x = 0.001 * i;
    const double y = 3 + 0.002 * x + (i % 2 == 0 ? 1e-6 : -1e-6);
    all.add(x, y);
    (i < 700 ? first : second).add(x, y);
  }
  EXPECT_NEAR(all.slope(), 0.002, 1e-6);
  EXPECT_NEAR(all.x().mean(), 0.9995, 1e-12);
  EXPECT_EQ(all.x().min(), 0);
  EXPECT_EQ(all.x().max(), 1.999);
  EXPECT_EQ(all.y().min(), 3 + 0.002 * 0.001 - 1e-6);  // the second reading

  RunningPairStats merged = first;
  merged.merge(second);
  EXPECT_EQ(merged.count(), 2000u);
  EXPECT_NEAR(merged.slope(), all.slope(), 1e-12);
  EXPECT_NEAR(merged.coMoment(), all.coMoment(), 1e-12);
  EXPECT_NEAR(merged.y().standardDeviation(), all.y().standardDeviation(), 1e-12);
  EXPECT_EQ(merged.y().max(), all.y().max());

  RunningPairStats still;
  for (int i = 0; i < 3; ++i) still.add(5, i);
  EXPECT_EQ(still.slope(), 0);  // x never varied
}

}  // namespace
