// Gap-tolerant deviations against references worked out from the defining
// sums over y, term by term, leaving out every term whose readings include a
// missing one; and their edf, and Theo1 and TheoH over gaps.
#include "stability/stretches.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "stability/deviation_extra.h"

namespace {

using stability::Kind;

// Fifteen readings with the 6th and the 11th missing (NaN): three stretches
// of 5, 4 and 4 readings.
const std::vector<double> Record = {3.1,  -0.4, 2.2, 0.9, -1.7, NAN, 0.3, 1.8,
                                    -2.5, 0.6,  NAN, 1.1, -0.8, 2.9, -1.2};

// The mean of y[i .. i + m - 1], NaN when one of them is missing.
double Average(std::size_t i, std::size_t m) {
  double sum = 0;
  for (std::size_t k = i; k < i + m; ++k) sum += Record[k];
  return sum / static_cast<double>(m);
}

// OADEV and MDEV over y (tau0 = 1) from their definitions, every start i.
stability::Deviation Reference(Kind kind, std::size_t m) {
  double sum = 0;
  std::size_t terms = 0;
  const std::size_t span = kind == Kind::Oadev ? 2 * m : 3 * m - 1;  // readings a term uses
  for (std::size_t j = 0; j + span <= Record.size(); ++j) {
    double term = 0;
    if (kind == Kind::Oadev) {
      term = Average(j + m, m) - Average(j, m);
    } else {
      for (std::size_t i = j; i < j + m; ++i) term += Average(i + m, m) - Average(i, m);
      term /= static_cast<double>(m);
    }
    if (std::isnan(term)) continue;  // spans a missing reading
    sum += term * term;
    ++terms;
  }
  return {std::sqrt(sum / (2.0 * static_cast<double>(terms))), terms};
}

// The closed-up phase of the readings present, and where its stretches begin.
struct Closed {
  std::vector<double> x{0.0};
  std::vector<std::size_t> breaks;
};
Closed CloseUp(const std::vector<double>& record = Record) {
  Closed c;
  bool gap = false;
  for (const double y : record) {
    if (std::isnan(y)) {
      gap = true;
      continue;
    }
    if (gap) c.breaks.push_back(c.x.size() - 1);
    gap = false;
    c.x.push_back(c.x.back() + y);
  }
  return c;
}

TEST(StabilityStretches, LeaveOutEveryTermThatSpansAGap) {
  const Closed c = CloseUp();
  ASSERT_EQ(c.breaks, (std::vector<std::size_t>{5, 9}));
  // By hand at m = 1: OADEV's terms y[i+1] - y[i] within the stretches are
  // 4 + 3 + 3 = 10 of the 14 of a whole record; at m = 2 they need 4
  // readings: 2 + 1 + 1, and MDEV at m = 2 five: only the first stretch has one.
  for (const auto& [kind, m, terms] :
       {std::tuple{Kind::Oadev, 1u, 10u}, std::tuple{Kind::Oadev, 2u, 4u},
        std::tuple{Kind::Mdev, 1u, 10u}, std::tuple{Kind::Mdev, 2u, 1u}}) {
    SCOPED_TRACE(std::string(stability::KindName(kind)) + " m=" + std::to_string(m));
    const stability::Deviation want = Reference(kind, m);
    const stability::Deviation got = stability::DeviationOfStretches(kind, c.x, c.breaks, 1.0, m);
    EXPECT_EQ(want.terms, terms);
    EXPECT_EQ(got.terms, terms);
    EXPECT_NEAR(got.sigma, want.sigma, want.sigma * 1e-12);
  }
  // ADEV: each stretch's own stride, [y0 y1 | y2 y3] in the first, [y6 y7 | y8 y9] ...
  const double a = Average(2, 2) - Average(0, 2);
  const double b = Average(8, 2) - Average(6, 2);
  const double d = Average(13, 2) - Average(11, 2);
  const stability::Deviation adev =
      stability::DeviationOfStretches(Kind::Adev, c.x, c.breaks, 1.0, 2);
  EXPECT_EQ(adev.terms, 3u);
  EXPECT_NEAR(adev.sigma, std::sqrt((a * a + b * b + d * d) / 6.0), 1e-12);
  // MTIE at m = 2: the largest range of three phase points within a stretch.
  double mtie = 0;
  for (std::size_t i = 0; i + 2 < c.x.size(); ++i) {
    const bool spans = std::any_of(c.breaks.begin(), c.breaks.end(),
                                   [i](std::size_t k) { return k > i && k < i + 2; });
    if (spans) continue;
    const auto [lo, hi] = std::minmax({c.x[i], c.x[i + 1], c.x[i + 2]});
    mtie = std::max(mtie, hi - lo);
  }
  EXPECT_DOUBLE_EQ(stability::DeviationOfStretches(Kind::Mtie, c.x, c.breaks, 1.0, 2).sigma, mtie);
  // With the stretches' places in the record, ADEV keeps the record's own
  // stride, terms at y[0], y[2], ...: those at 0 and 6 span no gap; the
  // third stretch starts at 11, off the stride, and has no term at 12.
  const std::vector<std::size_t> origins = {0, 6, 11};
  const stability::Deviation strided =
      stability::DeviationOfStretches(Kind::Adev, c.x, c.breaks, 1.0, 2, origins);
  EXPECT_EQ(strided.terms, 2u);
  EXPECT_NEAR(strided.sigma, std::sqrt((a * a + b * b) / 4.0), 1e-12);
  // No term fits in any stretch: none at all, where the whole record has some.
  EXPECT_EQ(stability::DeviationOfStretches(Kind::Oadev, c.x, c.breaks, 1.0, 3).terms, 0u);
  EXPECT_GT(stability::TermCount(Kind::Oadev, c.x.size(), 3), 0u);
}

// Without a gap the table is the one of the phase, digit for digit; with
// stretches the rows whose terms all span a gap are left out, and the edf
// of equal stretches is that many times one stretch's.
TEST(StabilityStretches, TableAndEdfOverStretches) {
  std::mt19937_64 rng(21);
  std::normal_distribution<double> normal;
  std::vector<double> y(4000);
  for (double& v : y) v = normal(rng);
  const std::vector<double> x = stability::CentredPhase(y, 1.0);
  const std::vector<Kind> kinds = {Kind::Adev, Kind::Oadev, Kind::Mdev, Kind::Totdev};
  const auto plain = stability::StabilityTableOfPhase(x, 1.0, 0, stability::TauSpacing::Octave,
                                                      std::nullopt, kinds);
  const auto one = stability::StabilityTableOfStretches(
      x, {}, 1.0, 0, stability::TauSpacing::Octave, std::nullopt, kinds);
  ASSERT_EQ(plain.size(), one.size());
  for (std::size_t r = 0; r < plain.size(); ++r) {
    for (const Kind kind : kinds) {
      EXPECT_EQ(plain[r].points[stability::KindIndex(kind)].deviation.sigma,
                one[r].points[stability::KindIndex(kind)].deviation.sigma);
    }
  }
  // Four stretches of 1000 readings.
  const std::vector<std::size_t> breaks = {1000, 2000, 3000};
  for (const auto& [kind, alpha, m] :
       {std::tuple{Kind::Oadev, 0, 4u}, std::tuple{Kind::Mdev, 2, 16u},
        std::tuple{Kind::Adev, -1, 8u}, std::tuple{Kind::Theo1, 0, 16u}}) {
    const double each = stability::Edf(kind, alpha, 1001, m);
    EXPECT_NEAR(stability::EdfOfStretches(kind, alpha, x.size(), breaks, m), 4 * each, each * 1e-9);
  }
  const auto four = stability::StabilityTableOfStretches(
      x, breaks, 1.0, 0, stability::TauSpacing::Octave, std::nullopt, kinds);
  // The whole record's factors reach 1024 (TOTDEV has terms at every m below
  // the points); in a stretch of 1000 readings no term is left beyond 512.
  ASSERT_FALSE(four.empty());
  EXPECT_LT(four.back().m, plain.back().m);
  for (const auto& row : four) {
    const auto& p = row.points[stability::KindIndex(Kind::Oadev)];
    if (p.deviation.terms > 0) {
      EXPECT_EQ(p.deviation.terms, 4 * (1001 - 2 * row.m)) << row.m;
    }
  }
}

// Theo1 over y (tau0 = 1) from SP 1065's double sum, in the record's own
// frame: x_i - x_{i+h-d} = -(y_i + ... + y_{i+h-d-1}) and x_{i+m} -
// x_{i+h+d} = y_{i+h+d} + ... + y_{i+m-1}; a start i is kept, with all its d,
// where y_i .. y_{i+m-1} are all present.
stability::Deviation Theo1Reference(const std::vector<double>& y, std::size_t m) {
  const std::size_t h = m / 2;
  double sum = 0;
  std::size_t terms = 0;
  for (std::size_t i = 0; i + m <= y.size(); ++i) {
    if (std::any_of(y.begin() + static_cast<std::ptrdiff_t>(i),
                    y.begin() + static_cast<std::ptrdiff_t>(i + m),
                    [](double v) { return std::isnan(v); })) {
      continue;
    }
    ++terms;
    for (std::size_t d = 0; d < h; ++d) {
      double t = 0;
      for (std::size_t k = i; k < i + h - d; ++k) t -= y[k];
      for (std::size_t k = i + h + d; k < i + m; ++k) t += y[k];
      sum += t * t / static_cast<double>(h - d);
    }
  }
  const double md = static_cast<double>(m);
  return {std::sqrt(sum / (0.75 * static_cast<double>(terms) * md * md)), terms};
}

// 40 readings, 17, 27 and 28 missing: stretches of 17, 9 and 11. Theo1 at m
// needs m + 1 phase points, m readings, in one stretch: at m = 10 the
// 9-reading stretch has none, at 16 only the first has, and at 18 none does
// where the 37 readings closed up would have 19 terms.
TEST(StabilityStretches, Theo1LeavesOutEveryTermThatSpansAGap) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal;
  std::vector<double> record(40);
  for (double& v : record) v = normal(rng);
  record[17] = record[27] = record[28] = NAN;
  const Closed c = CloseUp(record);
  ASSERT_EQ(c.breaks, (std::vector<std::size_t>{17, 26}));
  for (const auto& [m, terms] :
       {std::pair{2u, 34u}, std::pair{4u, 28u}, std::pair{10u, 10u}, std::pair{16u, 2u}}) {
    SCOPED_TRACE("m=" + std::to_string(m));
    const stability::Deviation want = Theo1Reference(record, m);
    const stability::Deviation got =
        stability::DeviationOfStretches(Kind::Theo1, c.x, c.breaks, 1.0, m);
    EXPECT_EQ(want.terms, terms);
    EXPECT_EQ(got.terms, terms);
    EXPECT_NEAR(got.sigma, want.sigma, want.sigma * 1e-12);
  }
  EXPECT_EQ(stability::DeviationOfStretches(Kind::Theo1, c.x, c.breaks, 1.0, 18).terms, 0u);
  EXPECT_EQ(stability::TermCount(Kind::Theo1, c.x.size(), 18), 20u);
  // In the table: a Theo row where a stretch holds a term, and none past it.
  const std::vector<Kind> kinds = {Kind::Theo1};
  const auto rows = stability::StabilityTableOfStretches(
      c.x, c.breaks, 1.0, 0, stability::TauSpacing::All, std::nullopt, kinds);
  std::size_t last = 0;
  for (const auto& row : rows) {
    if (!row.theo) continue;
    const auto& p = row.points[stability::KindIndex(Kind::Theo1)];
    EXPECT_EQ(p.deviation.terms, Theo1Reference(record, row.m).terms) << row.m;
    last = std::max(last, row.m);
  }
  EXPECT_EQ(last, 16u);
}

// 20 000 readings of white FM and the same with five missing: Theo1 over
// the stretches has fewer terms and a smaller edf, and stays within the
// 68 % interval of the gap-free Theo1 at every tau it is shown; TheoH is the
// gap-tolerant OADEV up to a tenth of the record and TheoBR beyond it, its
// ratio taken over the stretches.
TEST(StabilityStretches, AFewGapsLeaveTheo1WithinItsIntervals) {
  std::mt19937_64 rng(8);
  std::normal_distribution<double> normal;
  std::vector<double> y(20000);
  for (double& v : y) v = normal(rng);
  std::vector<double> record = y;
  for (const std::size_t lost : {1234u, 5000u, 5001u, 9876u, 15000u}) record[lost] = NAN;
  const Closed c = CloseUp(record);
  ASSERT_EQ(c.breaks.size(), 4u);
  const std::vector<Kind> kinds = {Kind::Oadev, Kind::Theo1, Kind::TheoH};
  const auto whole = stability::StabilityTableOfPhase(stability::CentredPhase(y, 1.0), 1.0, 0,
                                                      stability::TauSpacing::Octave, 0, kinds);
  const auto gapped = stability::StabilityTableOfStretches(c.x, c.breaks, 1.0, 0,
                                                           stability::TauSpacing::Octave, 0, kinds);
  const std::size_t split = stability::TheoHSplit(c.x.size());
  std::size_t theoRows = 0;
  for (const auto& g : gapped) {
    const auto w = std::find_if(whole.begin(), whole.end(), [&g](const stability::TauRow& r) {
      return r.theo == g.theo && r.m == g.m;
    });
    ASSERT_NE(w, whole.end()) << g.m;
    SCOPED_TRACE(testing::Message() << "m=" << g.m << (g.theo ? " (Theo)" : ""));
    const auto& theoH = g.points[stability::KindIndex(Kind::TheoH)];
    if (!g.theo) {
      if (g.m <= split) {
        const auto& oadev = g.points[stability::KindIndex(Kind::Oadev)];
        EXPECT_EQ(theoH.deviation.sigma, oadev.deviation.sigma);
        EXPECT_EQ(theoH.deviation.terms, oadev.deviation.terms);
        EXPECT_EQ(theoH.edf, oadev.edf);
      }
      continue;
    }
    ++theoRows;
    for (const Kind kind : {Kind::Theo1, Kind::TheoH}) {
      const auto& p = g.points[stability::KindIndex(kind)];
      const auto& q = w->points[stability::KindIndex(kind)];
      if (!p.shown) continue;
      SCOPED_TRACE(stability::KindName(kind));
      EXPECT_LT(p.deviation.terms, q.deviation.terms);
      EXPECT_LT(p.edf, q.edf);
      // TheoH's ratio is estimated again from what is left: where the
      // gaps leave fewer than half the terms (at m = 4096, one in six), the
      // gap-free value lies within TheoH's own wider interval instead.
      if (kind == Kind::Theo1 || 2 * p.deviation.terms >= q.deviation.terms) {
        EXPECT_GT(p.deviation.sigma, q.interval.low);
        EXPECT_LT(p.deviation.sigma, q.interval.high);
      } else {
        EXPECT_GT(q.deviation.sigma, p.interval.low);
        EXPECT_LT(q.deviation.sigma, p.interval.high);
      }
    }
  }
  // The longest stretch, 5123 readings, holds Theo1 out to m = 4096 of the
  // whole record's 16384.
  EXPECT_EQ(theoRows, 12u);
  EXPECT_TRUE(std::isfinite(stability::TheoBiasRatio(c.x, c.breaks)));
}

}  // namespace
