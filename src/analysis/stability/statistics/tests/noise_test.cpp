// Noise identification and the equivalent degrees of freedom for each noise:
// against the exact white-FM edf, the values and empirical formulas NIST SP
// 1065 quotes, and Monte Carlo runs of simulated power-law noise.
#include "stability/noise.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "stability/deviation.h"
#include "stability/monte_carlo.h"

namespace {

using stability::Edf;
using stability::Kind;

using stability::PowerLawNoise;

// White FM two ways: Greenhall's algorithm for alpha = 0 and the exact
// autocorrelation of each estimator's terms (an independent computation).
TEST(StabilityEdf, GreenhallAgreesWithExactWhiteFm) {
  for (const std::size_t points : {101u, 1001u, 100001u}) {
    for (std::size_t m = 1; 2 * m < points; m = m * 3 + 1) {
      for (const Kind kind : stability::DefaultKinds) {
        if (stability::TermCount(kind, points, m) == 0) continue;
        SCOPED_TRACE(testing::Message()
                     << stability::KindName(kind) << " N=" << points << " m=" << m);
        const double exact = stability::WhiteFmEdf(kind, points, m);
        EXPECT_NEAR(Edf(kind, 0, points, m), exact, exact * 2e-3);
      }
    }
  }
}

// The overlapping deviation at 1000 readings: the figures of an independent
// implementation of the algorithm, and the empirical formulas of Howe,
// Allan and Barnes that NIST SP 1065 gives for each noise. Flicker PM is left
// out of the formulas: its edf depends on the bandwidth of the phase, which
// the formula fixes otherwise than sampled readings do (the Monte Carlo
// below checks it).
TEST(StabilityEdf, OverlappingEdfAgreesWithPublishedFigures) {
  const double n = 1001;  // phase points
  EXPECT_NEAR(Edf(Kind::Oadev, -2, 1001, 357), 1.27, 0.005);
  EXPECT_NEAR(Edf(Kind::Oadev, 0, 1001, 357), 2.28, 0.005);
  EXPECT_NEAR(Edf(Kind::Oadev, 2, 1001, 128), 420, 0.5);
  for (const std::size_t m : {2u, 8u, 32u, 100u}) {
    const double md = static_cast<double>(m);
    SCOPED_TRACE(m);
    const double wpm = (n + 1) * (n - 2 * md) / (2 * (n - md));
    EXPECT_NEAR(Edf(Kind::Oadev, 2, 1001, m), wpm, wpm * 0.03);
    const double ffm = 5 * n * n / (4 * md * (n + 3 * md));
    EXPECT_NEAR(Edf(Kind::Oadev, -1, 1001, m), ffm, ffm * 0.15);
    const double rwfm =
        (n - 2) / md * ((n - 1) * (n - 1) - 3 * md * (n - 1) + 4 * md * md) / ((n - 3) * (n - 3));
    EXPECT_NEAR(Edf(Kind::Oadev, -2, 1001, m), rwfm, rwfm * 0.15);
  }
}

// Where the Monte Carlo below checks the edf. The simulated random walk is
// one of discrete steps, the model one of frequency averaged over tau0: at
// m = 1 they differ for the third differences of the Hadamard deviations
// (discrete: edf 169, averaged: 199 at 256 readings), so those start at
// m = 4. TOTDEV's edf is NIST SP 1065's empirical formula for the FM noises
// beyond m = 1, counted from its terms for white PM, and the overlapping
// deviation's for flicker PM.
bool Simulated(Kind kind, std::size_t m) {
  switch (kind) {
    case Kind::Hdev:
    case Kind::Ohdev:
    case Kind::Totdev:
    case Kind::Htotdev:
      return m > 1;
    case Kind::Theo1:
      return m % 2 == 0;
    case Kind::TheoH:
      // TheoBR: Theo1 times a ratio that is itself estimated from the same
      // series (from six taus at 256 readings), so it scatters more than
      // Theo1; its intervals take Theo1's edf, as is the custom.
      return false;
    default:
      return stability::HasInterval(kind);
  }
}

// The modified and Hadamard total deviations' edf are SP 1065's empirical
// fits, within about a fifth of the simulation at these m; for phase noise
// HTOTDEV takes OHDEV's edf, which is low for it (wider intervals, never
// narrower).
double Tolerance(Kind kind) {
  return kind == Kind::Mtotdev || kind == Kind::Ttotdev || kind == Kind::Htotdev ? 0.25 : 0.15;
}

// TOTDEV's edf for white PM against the covariance matrix of its terms
// written out: each term a vector of weights on the phase values (the
// reflected ends included), C = A A^T for unit white phase, and for
// Gaussian terms edf = tr(C)^2 / sum(C^2).
TEST(StabilityEdf, TotalWhitePmAgreesWithItsTermsCovariance) {
  const std::size_t n = 129;  // phase points
  for (const std::size_t m : {2u, 3u, 8u, 15u, 16u, 32u, 40u, 48u, 63u}) {
    SCOPED_TRACE(testing::Message() << "m=" << m);
    std::vector<std::vector<double>> terms;
    for (std::size_t i = 1; i + 1 < n; ++i) {
      std::vector<double> a(n, 0.0);
      a[i] -= 2;
      if (i >= m) {
        a[i - m] += 1;
      } else {  // 2 x(0) - x(m - i)
        a[0] += 2;
        a[m - i] -= 1;
      }
      if (i + m < n) {
        a[i + m] += 1;
      } else {  // 2 x(n - 1) - x(2 (n - 1) - i - m)
        a[n - 1] += 2;
        a[2 * (n - 1) - i - m] -= 1;
      }
      terms.push_back(a);
    }
    double trace = 0;
    double squares = 0;
    for (const std::vector<double>& a : terms) {
      for (const std::vector<double>& b : terms) {
        double c = 0;
        for (std::size_t k = 0; k < n; ++k) c += a[k] * b[k];
        squares += c * c;
        if (&a == &b) trace += c;
      }
    }
    // Counted exactly while the two ends' terms share no phase value (4m <= n).
    const double tolerance = 4 * m <= n ? 1e-9 : 0.02;
    EXPECT_NEAR(Edf(Kind::Totdev, 2, n, m), trace * trace / squares,
                tolerance * trace * trace / squares);
  }
}

// edf = 2 E[V]^2 / var(V) over 2000 seeded series of each noise.
TEST(StabilityEdf, MonteCarloOfEachNoise) {
  constexpr int Trials = 2000;
  constexpr std::size_t N = 256;
  std::mt19937_64 rng(20261216);
  for (int alpha = 2; alpha >= -2; --alpha) {
    // Each series as phase, made once.
    std::vector<std::vector<double>> series;
    series.reserve(Trials);
    for (int t = 0; t < Trials; ++t) {
      series.push_back(stability::CentredPhase(PowerLawNoise(alpha, N, rng), 1.0));
    }
    for (const std::size_t m : {1u, 4u, 16u}) {
      for (const Kind kind : stability::AllKinds) {
        if (!Simulated(kind, m)) continue;
        SCOPED_TRACE(testing::Message() << stability::NoiseName(alpha) << " "
                                        << stability::KindName(kind) << " m=" << m);
        double sum = 0;
        double sumSquares = 0;
        for (const std::vector<double>& x : series) {
          const double v = std::pow(stability::DeviationOfPhase(kind, x, 1.0, m).sigma, 2);
          sum += v;
          sumSquares += v * v;
        }
        const double mean = sum / Trials;
        const double simulated = 2 * mean * mean / (sumSquares / Trials - mean * mean);
        const double edf = Edf(kind, alpha, N + 1, m);
        if (kind == Kind::Htotdev && alpha > 0) {
          EXPECT_GT(simulated, edf * 0.85);
        } else {
          EXPECT_NEAR(simulated, edf, edf * Tolerance(kind));
        }
      }
    }
  }
}

// The noise of seeded series of each kind, at taus where the lag-1
// autocorrelation has its 30 averages and where B1 and R(n) take over.
TEST(StabilityNoise, IdentifiesEachPowerLawNoise) {
  std::mt19937_64 rng(7);
  for (int alpha = 2; alpha >= -2; --alpha) {
    const std::vector<double> y = PowerLawNoise(alpha, 4096, rng);
    const std::vector<stability::TauRow> table =
        stability::StabilityTable(y, 1.0, stability::TauSpacing::Octave);
    int right = 0;
    int byAcf = 0;
    int byB1 = 0;
    for (const stability::TauRow& row : table) {
      if (row.m > 512) break;  // fewer than 8 averages: B1 guesses
      SCOPED_TRACE(testing::Message() << stability::NoiseName(alpha) << " m=" << row.m);
      const bool acf = row.noise.method == stability::NoiseMethod::Lag1Acf ||
                       row.noise.method == stability::NoiseMethod::Lag1AndR;
      EXPECT_EQ(acf, 4096 / row.m >= stability::MinAcfPoints);
      byAcf += acf;
      byB1 += !acf;
      right += row.noise.alpha == alpha;
      if (row.m <= 32) {
        EXPECT_EQ(row.noise.alpha, alpha);  // 128 averages or more
      }
    }
    SCOPED_TRACE(stability::NoiseName(alpha));
    EXPECT_EQ(byAcf, 8);  // m = 1 .. 128
    EXPECT_EQ(byB1, 2);   // m = 256, 512
    EXPECT_GE(right, 8);  // of 10: few averages (32 at m = 128, 8 at 512) may miss
  }
}

TEST(StabilityNoise, NamesRatiosAndTooFewData) {
  // Lag-1 autocorrelations: white PM and WFM as Riley and Greenhall give
  // them; flicker FM averaged and differenced once: var(y[k+2] - y[k]) is
  // B2(2) var(y[k+1] - y[k]), Barnes's bias B2(2) = (9 ln 3 - 8 ln 2) / (4 ln 2)
  // for FFM, so rho = B2(2) / 2 - 1 = -0.217.
  EXPECT_DOUBLE_EQ(stability::ExpectedLag1(2, 8, 0), -0.5);
  EXPECT_DOUBLE_EQ(stability::ExpectedLag1(2, 8, 1), -2.0 / 3);
  EXPECT_NEAR(stability::ExpectedLag1(0, 8, 0), 0.0, 1e-12);
  EXPECT_NEAR(stability::ExpectedLag1(-2, 8, 1), 0.25, 1e-12);  // a random walk averaged
  EXPECT_NEAR(stability::ExpectedLag1(-1, 8, 1),
              (9 * std::log(3.0) - 8 * std::log(2.0)) / (4 * std::log(2.0)) / 2 - 1, 1e-9);
  EXPECT_EQ(stability::ExpectedLag1(-1, 8, 0), 1.0);
  for (int alpha = 2; alpha >= -2; --alpha) {
    EXPECT_EQ(stability::ParseNoise(stability::NoiseName(alpha)), alpha);
  }
  EXPECT_EQ(stability::ParseNoise("rwfm"), -2);
  EXPECT_FALSE(stability::ParseNoise("pink"));
  // R(n) = MVAR / AVAR: 1/m for WPM; 0.5, 0.67, 0.82 for WFM, FFM, RWFM at
  // large m (NIST SP 1065, sec. 5.6).
  EXPECT_DOUBLE_EQ(stability::ExpectedModOverAllan(2, 16), 1.0 / 16);
  EXPECT_NEAR(stability::ExpectedModOverAllan(0, 1024), 0.5, 1e-3);
  EXPECT_NEAR(stability::ExpectedModOverAllan(-1, 1024), 0.67, 0.01);
  EXPECT_NEAR(stability::ExpectedModOverAllan(-2, 1024), 0.82, 0.01);
  // B1 of white FM is 1 at any N; of random-walk FM N / 2.
  EXPECT_DOUBLE_EQ(stability::ExpectedB1(20, -1), 1.0);
  EXPECT_DOUBLE_EQ(stability::ExpectedB1(20, 1), 10.0);
  // Two averages tell nothing; the table then carries the shorter tau's noise.
  EXPECT_EQ(stability::IdentifyNoise(std::vector<double>{1, 2, 3, 4}, 2, 0.5).method,
            stability::NoiseMethod::Assumed);
  const std::vector<double> constant(100, 1.0);
  EXPECT_EQ(stability::IdentifyNoise(constant, 1, 0.5).method, stability::NoiseMethod::Assumed);
}

// White PM that rules the short taus of a phase that random-walk FM makes
// wander far at long ones: the phase's own autocorrelation is that of the
// wander, so the averages' lag-1 verdict, white PM, stands.
TEST(StabilityNoise, WhitePmUnderAWanderingPhaseStaysWhitePm) {
  std::mt19937_64 rng(12);
  std::vector<double> y = PowerLawNoise(2, 4096, rng);
  const std::vector<double> walk = PowerLawNoise(-2, 4096, rng);
  for (std::size_t i = 0; i < y.size(); ++i) y[i] += 0.0005 * walk[i];
  const std::vector<stability::TauRow> table =
      stability::StabilityTable(y, 1.0, stability::TauSpacing::Octave);
  for (const stability::TauRow& row : table) {
    if (row.m > 16) break;
    EXPECT_EQ(row.noise.alpha, 2) << row.m;
  }
  EXPECT_LE(table.back().noise.alpha, 0);  // frequency noise, the walk, at the longest tau
}

// The Monte Carlo of bench_noise, small and seeded: with the noise
// identified, the right noise is named in at least 80 % of the series at
// m <= 16, and the 68 % intervals of OADEV and MDEV hold the truth about as
// often as they should. With 300 series a cell's coverage has a standard
// error of 2.7 %, and 30 cells are checked: with a bound of 3.5 standard
// errors (9.4 %) a right edf fails by chance at about one seed in 70, an edf
// off by half at every one (bench_noise measures the figures).
TEST(StabilityNoise, MonteCarloCoverageAndIdentification) {
  const std::vector<Kind> kinds = {Kind::Oadev, Kind::Mdev};
  const std::vector<std::size_t> factors = {1, 4, 16};
  constexpr std::size_t Series = 300;
  const std::vector<stability::CoverageCell> cells =
      stability::NoiseCoverage(Series, 1024, kinds, factors, 20270102);
  ASSERT_EQ(cells.size(), 5 * kinds.size() * factors.size());
  const double bound = 3.5 * std::sqrt(0.683 * 0.317 / Series);
  for (const stability::CoverageCell& c : cells) {
    SCOPED_TRACE(testing::Message() << stability::NoiseName(c.alpha) << " "
                                    << stability::KindName(c.kind) << " m=" << c.m);
    EXPECT_GE(c.rightNoise, 0.8);
    EXPECT_NEAR(c.coveredAuto, 0.683, bound);
    EXPECT_NEAR(c.coveredGiven, 0.683, bound);
  }
}

}  // namespace
