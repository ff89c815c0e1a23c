// The deviations against published reference values, against their defining
// sums written out naively, and the confidence intervals against closed forms
// and a simulation.
#include "stability/deviation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "reference_data.h"
#include "stability/summary.h"

namespace {

using stability::Kind;

void ExpectRelative(double actual, double expected, double tolerance) {
  EXPECT_LE(std::abs(actual - expected), tolerance * std::abs(expected))
      << "actual " << actual << ", expected " << expected;
}

// The nine frequency values of the NBS14 data set, tau0 = 1 s, with the
// deviations of Table 30 of NIST SP 1065 (W. J. Riley, "Handbook of Frequency
// Stability Analysis", 2008, section 12.3), computed on the data as they are.
const std::vector<double> Nbs14 = {892, 809, 823, 798, 671, 644, 883, 903, 677};

TEST(StabilityReference, Nbs14NineValues) {
  struct Case {
    Kind kind;
    std::size_t m;
    double sigma;
    std::size_t terms;
  };
  const Case cases[] = {
      {Kind::Adev, 1, 91.22945, 8},  {Kind::Adev, 2, 115.8082, 3}, {Kind::Oadev, 1, 91.22945, 8},
      {Kind::Oadev, 2, 85.95287, 6}, {Kind::Mdev, 1, 91.22945, 8}, {Kind::Mdev, 2, 74.78849, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << stability::KindName(c.kind) << " m=" << c.m);
    const stability::Deviation d = stability::DeviationOfFrequency(c.kind, Nbs14, 1.0, c.m);
    ExpectRelative(d.sigma, c.sigma, 1e-6);
    EXPECT_EQ(d.terms, c.terms);
  }
  const stability::Summary s = stability::Summarize(Nbs14, {}, 0, 1.0);
  ExpectRelative(s.mean, 788.8889, 1e-7);
  ExpectRelative(s.sd, 100.9770, 1e-6);  // sample standard deviation, same table
}

using stability_test::Nist1000;

TEST(StabilityReference, Nist1000Points) {
  const std::vector<double> y = Nist1000();
  struct Case {
    Kind kind;
    std::size_t m;
    double sigma;
  };
  const Case cases[] = {
      {Kind::Adev, 1, 2.922319e-01},   {Kind::Adev, 10, 9.965736e-02},
      {Kind::Adev, 100, 3.897804e-02}, {Kind::Oadev, 1, 2.922319e-01},
      {Kind::Oadev, 10, 9.159953e-02}, {Kind::Oadev, 100, 3.241343e-02},
      {Kind::Mdev, 1, 2.922319e-01},   {Kind::Mdev, 10, 6.172376e-02},
      {Kind::Mdev, 100, 2.170921e-02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << stability::KindName(c.kind) << " m=" << c.m);
    ExpectRelative(stability::DeviationOfFrequency(c.kind, y, 1.0, c.m).sigma, c.sigma, 1e-6);
  }
  ExpectRelative(stability::Summarize(y, {}, 0, 1.0).mean, 4.897745e-01, 1e-6);
}

// The defining sums, one term and one window at a time (NIST SP 1065 eqs. for
// the Allan, overlapping Allan and modified Allan variances over phase).
double Naive(Kind kind, const std::vector<double>& x, double tau0, std::size_t m) {
  const std::size_t n = x.size();
  const std::size_t step = kind == Kind::Adev ? m : 1;
  const std::size_t span = kind == Kind::Mdev ? 3 * m - 1 : 2 * m;
  double sum = 0;
  std::size_t terms = 0;
  for (std::size_t j = 0; j + span < n; j += step) {
    double d = 0;
    const std::size_t window = kind == Kind::Mdev ? m : 1;
    for (std::size_t i = j; i < j + window; ++i) d += x[i + 2 * m] - 2 * x[i + m] + x[i];
    sum += d * d;
    ++terms;
  }
  const double tau = static_cast<double>(m) * tau0;
  const double mm = kind == Kind::Mdev ? static_cast<double>(m * m) : 1.0;
  return terms ? std::sqrt(sum / (2 * mm * tau * tau * static_cast<double>(terms))) : NAN;
}

TEST(StabilityDeviation, MatchesTheDefiningSumsAtEveryFactor) {
  std::mt19937_64 rng(7);
  std::normal_distribution<double> noise(0.0, 1e-9);
  std::vector<double> y(61);
  for (std::size_t i = 0; i < y.size(); ++i)
    y[i] = noise(rng) + 3e-10 * std::sin(0.3 * static_cast<double>(i));
  const double tau0 = 0.01;
  const std::vector<double> x = stability::PhaseFromFrequency(y, tau0);
  // Up to and past the last factor with a term (m = 30, 31, 20 .. 21 here).
  for (std::size_t m = 1; m <= 32; ++m) {
    SCOPED_TRACE(testing::Message() << "m=" << m);
    const stability::Deviation adev = stability::Adev(x, tau0, m);
    const stability::Deviation oadev = stability::Oadev(x, tau0, m);
    const stability::Deviation mdev = stability::Mdev(x, tau0, m);
    for (const auto& [kind, d] : {std::pair{Kind::Adev, adev}, std::pair{Kind::Oadev, oadev},
                                  std::pair{Kind::Mdev, mdev}}) {
      const double want = Naive(kind, x, tau0, m);
      EXPECT_EQ(d.terms, stability::TermCount(kind, x.size(), m));
      if (std::isnan(want)) {
        EXPECT_EQ(d.terms, 0u);
        EXPECT_TRUE(std::isnan(d.sigma));
      } else {
        ExpectRelative(d.sigma, want, 1e-9);
      }
    }
  }
}

TEST(StabilityDeviation, LongSeriesWithLargeOffsetKeepsPrecision) {
  // A million readings with a frequency offset 10^4 times the noise and a
  // slow ramp: the phase and its prefix sums grow far beyond the window sums
  // taken from them.
  const std::size_t n = 1000000;
  std::vector<double> y(n);
  std::mt19937_64 rng(3);
  std::normal_distribution<double> noise(0.0, 1e-10);
  for (std::size_t i = 0; i < n; ++i) y[i] = 1e-6 + 1e-12 * static_cast<double>(i) + noise(rng);
  const std::vector<double> x = stability::PhaseFromFrequency(y, 1.0);
  for (const std::size_t m : {1u, 64u, 4096u}) {
    SCOPED_TRACE(testing::Message() << "m=" << m);
    // The modified deviation from the window sums taken directly, a window
    // per term via a running sum (exact enough in long double).
    long double window = 0;
    for (std::size_t i = 0; i < m; ++i) {
      window += static_cast<long double>(x[i + 2 * m]) - 2.0L * x[i + m] + x[i];
    }
    const std::size_t terms = stability::TermCount(Kind::Mdev, x.size(), m);
    long double sum = 0;
    for (std::size_t j = 0; j < terms; ++j) {
      sum += window * window;
      if (j + 1 < terms) {
        const std::size_t in = j + m;
        window += (static_cast<long double>(x[in + 2 * m]) - 2.0L * x[in + m] + x[in]) -
                  (static_cast<long double>(x[j + 2 * m]) - 2.0L * x[j + m] + x[j]);
      }
    }
    const double md = static_cast<double>(m);
    const double want = std::sqrt(static_cast<double>(sum / terms) / (2 * md * md * md * md));
    ExpectRelative(stability::DeviationOfFrequency(Kind::Mdev, y, 1.0, m).sigma, want, 1e-6);
  }
}

TEST(StabilityTaus, FactorListsStopWhereTheTermsRunOut) {
  using stability::TauSpacing;
  using V = std::vector<std::size_t>;
  // 1000 readings, 1001 phase points: OADEV keeps 10 terms up to m = 495.
  EXPECT_EQ(stability::AveragingFactors(TauSpacing::Octave, 1001),
            (V{1, 2, 4, 8, 16, 32, 64, 128, 256}));
  EXPECT_EQ(stability::AveragingFactors(TauSpacing::Decade, 1001),
            (V{1, 2, 5, 10, 20, 50, 100, 200}));
  const V all = stability::AveragingFactors(TauSpacing::All, 1001);
  ASSERT_EQ(all.size(), 495u);
  EXPECT_EQ(all.back(), 495u);
  EXPECT_EQ(stability::TermCount(Kind::Oadev, 1001, 495), 11u);
  EXPECT_EQ(stability::TermCount(Kind::Oadev, 1001, 496), 9u);
  // Down to one term (the machine-readable forms): up to m = 500.
  const V anyTerm = stability::AveragingFactors(TauSpacing::All, 1001, 1);
  EXPECT_EQ(anyTerm.size(), 500u);
  EXPECT_EQ(stability::TermCount(Kind::Oadev, 1001, anyTerm.back()), 1u);
  // Three readings still give m = 1; two phase points give nothing.
  EXPECT_EQ(stability::AveragingFactors(TauSpacing::Octave, 4), (V{1}));
  EXPECT_TRUE(stability::AveragingFactors(TauSpacing::Octave, 2).empty());

  // Each deviation is shown only where it has 10 terms (or at m = 1).
  const std::vector<stability::TauRow> table =
      stability::StabilityTable(std::vector<double>(1000, 1.0), 1.0, TauSpacing::Octave);
  ASSERT_EQ(table.size(), 9u);
  EXPECT_TRUE(table[6].points[0].shown);                // ADEV m = 64: 14 terms
  EXPECT_FALSE(table[7].points[0].shown);               // ADEV m = 128: 6 terms
  EXPECT_TRUE(table[8].points[1].shown);                // OADEV m = 256: 489 terms
  EXPECT_EQ(table[8].points[2].deviation.terms, 234u);  // MDEV m = 256: 1001 - 768 + 1
  EXPECT_EQ(table[8].tau, 256.0);

  // The table from phase tells its progress after every tau, to the last.
  std::vector<std::size_t> done;
  const std::vector<double> x = stability::CentredPhase(std::vector<double>(1000, 1.0), 1.0);
  const std::vector<stability::TauRow> rows = stability::StabilityTableOfPhase(
      x, 1.0, 0.0, TauSpacing::Decade, std::nullopt, stability::DefaultKinds,
      [&done](std::size_t n, std::size_t total) {
        EXPECT_EQ(total, 9u);  // 1, 2, 5, ... 500: every factor with a term
        done.push_back(n);
      });
  EXPECT_EQ(done, (std::vector<std::size_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(rows.size(), 9u);
}

// The equivalent degrees of freedom against the empirical white-FM formula of
// Howe, Allan and Barnes (1981) for the overlapping variance, quoted in NIST
// SP 1065: edf = (3(N-1)/(2m) - 2(N-2)/N) * 4m^2 / (4m^2 + 5), N phase points.
TEST(StabilityInterval, OverlappingEdfAgreesWithThePublishedFormula) {
  const double n = 1001;
  for (const std::size_t m : {1u, 2u, 4u, 8u, 16u, 32u}) {
    SCOPED_TRACE(testing::Message() << "m=" << m);
    const double md = static_cast<double>(m);
    const double published =
        (3 * (n - 1) / (2 * md) - 2 * (n - 2) / n) * 4 * md * md / (4 * md * md + 5);
    ExpectRelative(stability::WhiteFmEdf(Kind::Oadev, 1001, m), published, 0.01);
  }
}

// edf = 2 E[V]^2 / var(V) measured over many simulated white-FM series: the
// check of each estimator's filter, the modified one included.
TEST(StabilityInterval, EdfMatchesSimulatedWhiteFm) {
  std::mt19937_64 rng(11);
  std::normal_distribution<double> noise;
  constexpr int Trials = 4000;
  constexpr std::size_t N = 256;
  for (const std::size_t m : {1u, 4u, 16u}) {
    for (const Kind kind : stability::DefaultKinds) {
      SCOPED_TRACE(testing::Message() << stability::KindName(kind) << " m=" << m);
      double sum = 0;
      double sumSquares = 0;
      std::vector<double> y(N);
      for (int t = 0; t < Trials; ++t) {
        for (double& v : y) v = noise(rng);
        const double sigma = stability::DeviationOfFrequency(kind, y, 1.0, m).sigma;
        sum += sigma * sigma;
        sumSquares += sigma * sigma * sigma * sigma;
      }
      const double mean = sum / Trials;
      const double variance = sumSquares / Trials - mean * mean;
      ExpectRelative(2 * mean * mean / variance, stability::WhiteFmEdf(kind, N + 1, m), 0.1);
    }
  }
}

TEST(StabilityInterval, ChiSquaredBounds) {
  // Two degrees of freedom: chi-squared is exponential, quantile(p) = -2 ln(1 - p).
  const double p = 0.5 * std::erfc(1 / std::sqrt(2.0));  // 0.1587
  const stability::Interval two = stability::ChiSquaredInterval68(3.0, 2.0);
  ExpectRelative(two.low, 3.0 / std::sqrt(-std::log(p)), 1e-9);
  ExpectRelative(two.high, 3.0 / std::sqrt(-std::log(1 - p)), 1e-9);
  // Many degrees of freedom: close to sigma (1 -+ 1 / sqrt(2 edf)).
  const stability::Interval many = stability::ChiSquaredInterval68(1.0, 20000.0);
  ExpectRelative(many.low, 1 - 1 / std::sqrt(40000.0), 1e-4);
  ExpectRelative(many.high, 1 + 1 / std::sqrt(40000.0), 1e-4);
  // Below one degree of freedom the upper bound grows fast but stays finite.
  const stability::Interval few = stability::ChiSquaredInterval68(1.0, 0.5);
  EXPECT_LT(few.low, 1.0);
  EXPECT_GT(few.high, 10.0);
  EXPECT_TRUE(std::isfinite(few.high));
  EXPECT_TRUE(std::isnan(stability::ChiSquaredInterval68(NAN, 5).low));
}

TEST(StabilitySummary, RampWithDeadTime) {
  // 1 Hz/s over readings 11 ms apart through a 1 ms gate.
  std::vector<double> t;
  std::vector<double> f;
  for (int i = 0; i < 101; ++i) {
    t.push_back(5.0 + 0.011 * i);
    f.push_back(1e7 + 1.0 * t.back());
  }
  const stability::Summary s = stability::Summarize(f, t, 0.001, 0.011);
  EXPECT_EQ(s.count, 101u);
  ExpectRelative(s.driftPerSecond, 1.0, 1e-9);
  ExpectRelative(s.driftPerDay, 86400.0, 1e-9);
  ExpectRelative(s.mean, 1e7 + 5.55, 1e-15);
  ExpectRelative(s.peakToPeak, 1.1, 1e-6);
  // Evenly spaced ramp: sd = slope * spacing * sqrt(n (n + 1) / 12).
  ExpectRelative(s.sd, 0.011 * std::sqrt(101.0 * 102.0 / 12.0), 1e-6);
  ExpectRelative(s.medianSpacing, 0.011, 1e-9);
  ExpectRelative(s.deadTimeRatio, 11.0, 1e-9);
  // Without times: ratio 1, drift against i * tau0.
  const stability::Summary untimed = stability::Summarize(f, {}, 0.001, 0.011);
  EXPECT_EQ(untimed.deadTimeRatio, 1.0);
  EXPECT_TRUE(std::isnan(untimed.medianSpacing));
  ExpectRelative(untimed.driftPerSecond, 1.0, 1e-9);
}

TEST(StabilitySummary, MedianSpacingOfOddAndEvenCounts) {
  EXPECT_DOUBLE_EQ(stability::MedianSpacing(std::vector<double>{0, 1, 3, 4}), 1.0);  // 1 2 1
  EXPECT_DOUBLE_EQ(stability::MedianSpacing(std::vector<double>{0, 1, 3, 6, 10}), 2.5);
  EXPECT_TRUE(std::isnan(stability::MedianSpacing(std::vector<double>{1})));
}

// The median found by counting passes over the bits against a sorted copy:
// spacings of both signs, zero, repeats and values alike in their high bits.
TEST(StabilitySummary, MedianSpacingAgreesWithSorting) {
  std::mt19937_64 rng(17);
  std::uniform_real_distribution<double> jitter(-1e-6, 1e-6);
  for (const std::size_t n : {2u, 3u, 10u, 1001u, 4000u}) {
    for (const double spread : {0.0, 1e-9, 0.5}) {
      SCOPED_TRACE(testing::Message() << "n=" << n << " spread=" << spread);
      std::vector<double> t{100};
      for (std::size_t i = 1; i < n; ++i) {
        const double step = i % 5 == 0 ? -0.002 : 0.011 + spread * jitter(rng) * 1e6;
        t.push_back(t.back() + (i % 9 == 0 ? 0.0 : step));
      }
      std::vector<double> d;
      for (std::size_t i = 0; i + 1 < t.size(); ++i) d.push_back(t[i + 1] - t[i]);
      std::sort(d.begin(), d.end());
      const double want =
          d.size() % 2 == 1 ? d[d.size() / 2] : 0.5 * (d[d.size() / 2 - 1] + d[d.size() / 2]);
      EXPECT_EQ(stability::MedianSpacing(t), want);
    }
  }
}

}  // namespace
