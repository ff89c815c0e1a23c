// Welch's spectrum against series of known spectrum: white FM, white PM
// and random-walk FM of known level, a sine of known frequency and power,
// and a phase-modulated carrier of known sidebands; over the stretches of a
// record with gaps, against Welch over each stretch.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

#include "stability/spectrum.h"

namespace {

using stability::PowerSpectrum;
using stability::Welch;

constexpr double Pi = std::numbers::pi;

// The range with the most bins.
const stability::PowerLawRange& Widest(const PowerSpectrum& s) {
  const stability::PowerLawRange* widest = &s.noise.front();
  for (const auto& r : s.noise) {
    if (r.bins > widest->bins) widest = &r;
  }
  return *widest;
}

// Four standard errors of a mean over `bins` bins of `edf` degrees of
// freedom each, neighbours of the Hann window counted as one.
double Spread(std::size_t bins, double edf) {
  return 4 * std::sqrt(2 / edf) / std::sqrt(static_cast<double>(bins) / 2);
}

// Phase noise white (WPM), frequency white (WFM) and frequency a random walk
// (RWFM), each of unit level: h_alpha from the generator.
TEST(Spectrum, RecoversTheLevelOfEachNoise) {
  constexpr std::size_t N = 1 << 16;
  constexpr double Tau0 = 0.1;
  constexpr double Sigma = 1e-11;
  std::mt19937_64 rng(42);
  std::normal_distribution<double> normal(0, Sigma);
  struct Case {
    int alpha;
    double h;  // one-sided: white of variance s^2 has density 2 s^2 tau0
  };
  const std::vector<Case> cases = {
      {2, 4 * Pi * Pi * 2 * Sigma * Sigma * Tau0},                   // x white: S_x = 2 s^2 tau0
      {0, 2 * Sigma * Sigma * Tau0},                                 // y white
      {-2, 2 * Sigma * Sigma * Tau0 / (4 * Pi * Pi * Tau0 * Tau0)},  // y a sum of white steps
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "alpha " << c.alpha);
    std::vector<double> y(N);
    double previous = normal(rng);
    double walk = 0;
    for (double& v : y) {
      if (c.alpha == 2) {
        const double next = normal(rng);
        v = (next - previous) / Tau0;
        previous = next;
      } else if (c.alpha == 0) {
        v = normal(rng);
      } else {
        v = walk += normal(rng);
      }
    }
    const stability::SpectrumResult r = Welch(y, Tau0);
    ASSERT_TRUE(r.ok()) << r.error;
    const PowerSpectrum& s = r.spectrum;
    EXPECT_EQ(s.segment, N / 8);
    EXPECT_EQ(s.segments, 15u);
    EXPECT_DOUBLE_EQ(s.resolution, 1 / (static_cast<double>(s.segment) * Tau0));
    EXPECT_EQ(s.frequency.size(), N / 16 - 1);
    const stability::PowerLawRange& range = Widest(s);
    EXPECT_EQ(range.alpha, c.alpha);
    EXPECT_GT(range.bins, s.frequency.size() / 2);
    EXPECT_NEAR(range.slope, c.alpha, 0.15);
    EXPECT_NEAR(range.h / c.h, 1, Spread(range.bins, s.edf));
    if (c.alpha == 0) {
      // The density sums to the variance.
      double variance = 0;
      for (const double v : y) variance += v * v / N;
      double sum = 0;
      for (const double v : s.sy) sum += v * s.resolution;
      EXPECT_NEAR(sum / variance, 1, 0.02);
    }
  }
}

// White FM below a corner, white PM above: two ranges, with at most two
// octaves of a slope between about the corner f_c = sqrt(h0 / h2) (where the
// two are equal the sum's slope passes 1), and each level read off its own.
TEST(Spectrum, MarksWhereOneNoiseGivesWayToTheNext) {
  constexpr std::size_t N = 1 << 16;
  constexpr double Tau0 = 0.1;
  constexpr double SigmaY = 1e-11;
  constexpr double Corner = 0.1;                     // Hz
  const double sigmaX = SigmaY / (2 * Pi * Corner);  // h2 f_c^2 = h0
  std::mt19937_64 rng(9);
  std::normal_distribution<double> normal;
  std::vector<double> y(N);
  double previous = sigmaX * normal(rng);
  for (double& v : y) {
    const double next = sigmaX * normal(rng);
    v = SigmaY * normal(rng) + (next - previous) / Tau0;
    previous = next;
  }
  const stability::SpectrumResult r = Welch(y, Tau0);
  ASSERT_TRUE(r.ok()) << r.error;
  const auto& noise = r.spectrum.noise;
  ASSERT_GE(noise.size(), 2u);
  std::size_t pm = 0;  // the first range of white PM
  while (pm < noise.size() && noise[pm].alpha != 2) ++pm;
  ASSERT_GT(pm, 0u);
  ASSERT_LT(pm, noise.size());
  const std::size_t fm = noise[pm - 1].alpha == 0 ? pm - 1 : pm - 2;
  ASSERT_LT(fm, pm);
  EXPECT_EQ(noise[fm].alpha, 0);
  if (fm + 2 == pm) {
    EXPECT_LT(noise[fm + 1].high / noise[fm + 1].low, 4.01);
  }
  EXPECT_GT(noise[pm].low, Corner / 2);
  EXPECT_LT(noise[fm].high, Corner * 2);
  EXPECT_EQ(noise.back().alpha, 2);
  EXPECT_NEAR(noise[fm].h / (2 * SigmaY * SigmaY * Tau0), 1, 0.15);
  EXPECT_NEAR(noise[pm].h / (8 * Pi * Pi * sigmaX * sigmaX * Tau0), 1, 0.15);
}

// A sine of amplitude A between two bins, on faint white noise: its power
// A^2 / 2 within the window's main lobe around its frequency.
TEST(Spectrum, SineAtItsFrequencyWithItsPower) {
  constexpr std::size_t N = 20000;
  constexpr double Tau0 = 1e-3;
  constexpr double A = 3e-9;
  const std::size_t segment = 2048;
  const double resolution = 1 / (static_cast<double>(segment) * Tau0);
  const double f0 = 123.4 * resolution;
  std::mt19937_64 rng(1);
  std::normal_distribution<double> normal(0, 1e-13);
  std::vector<double> y(N);
  for (std::size_t i = 0; i < N; ++i) {
    y[i] = A * std::sin(2 * Pi * f0 * static_cast<double>(i) * Tau0) + normal(rng);
  }
  stability::WelchOptions options;
  options.segment = segment;
  const stability::SpectrumResult r = Welch(y, Tau0, options);
  ASSERT_TRUE(r.ok()) << r.error;
  const PowerSpectrum& s = r.spectrum;
  EXPECT_EQ(s.segments, (N - segment) / (segment / 2) + 1);
  std::size_t peak = 0;
  for (std::size_t k = 0; k < s.sy.size(); ++k) {
    if (s.sy[k] > s.sy[peak]) peak = k;
  }
  EXPECT_NEAR(s.frequency[peak], f0, resolution);
  double power = 0;
  for (std::size_t k = peak - 4; k <= peak + 4; ++k) power += s.sy[k] * s.resolution;
  EXPECT_NEAR(power / (A * A / 2), 1, 0.02);
}

// A carrier nu0 whose phase swings by beta radians at fm has a sideband of
// (beta / 2)^2 a side: L(f) summed over the spur.
TEST(Spectrum, PhaseModulationGivesItsSidebandInLf) {
  constexpr std::size_t N = 1 << 15;
  constexpr double Tau0 = 1e-3;
  constexpr double Carrier = 10e6;
  constexpr double Beta = 1e-3;
  const double fm = 40.3;
  std::vector<double> x(N + 1);
  for (std::size_t i = 0; i <= N; ++i) {
    x[i] = Beta / (2 * Pi * Carrier) * std::sin(2 * Pi * fm * static_cast<double>(i) * Tau0);
  }
  std::vector<double> y(N);
  for (std::size_t i = 0; i < N; ++i) y[i] = (x[i + 1] - x[i]) / Tau0;
  stability::WelchOptions options;
  options.carrier = Carrier;
  const stability::SpectrumResult r = Welch(y, Tau0, options);
  ASSERT_TRUE(r.ok()) << r.error;
  const PowerSpectrum& s = r.spectrum;
  ASSERT_EQ(s.lf.size(), s.frequency.size());
  const auto bin = static_cast<std::size_t>(std::lround(fm / s.resolution)) - 1;
  double sideband = 0;
  for (std::size_t k = bin - 4; k <= bin + 4; ++k) {
    sideband += std::pow(10, s.lf[k] / 10) * s.resolution;
  }
  EXPECT_NEAR(sideband / (Beta * Beta / 4), 1, 0.02);
  EXPECT_TRUE(std::isnan(Welch(y, Tau0).spectrum.bands.front().lf));
}

TEST(Spectrum, SaysWhyItCannot) {
  const std::vector<double> y(100, 1.0);
  struct Case {
    std::size_t segment;
    double tau0;
    std::optional<double> carrier;
    const char* error;
  };
  const std::vector<Case> cases = {
      {0, 0, {}, "tau0 must be above 0 s"},
      {15, 1, {}, "a segment of the spectrum needs an even number of points, 16 or more"},
      {8, 1, {}, "a segment of the spectrum needs an even number of points, 16 or more"},
      {128, 1, {}, "a spectrum with segments of 128 points needs 128 readings or more"},
      {0, 1, -5.0, "the carrier must be above 0 Hz"},
  };
  for (const Case& c : cases) {
    stability::WelchOptions options;
    options.segment = c.segment;
    options.carrier = c.carrier;
    EXPECT_EQ(Welch(y, c.tau0, options).error, c.error);
  }
  // The shortest series: one segment of 16.
  const stability::SpectrumResult r = Welch(std::vector<double>(16, 2.0), 1);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.spectrum.segments, 1u);
  EXPECT_EQ(r.spectrum.frequency.size(), 7u);
}

// White FM of known level whose frequency steps by 100 sigma at each of
// four gaps (as a module may after one): stretches of 1000, 700, 30, 870
// and 400 readings. Segments of 256 stay inside the stretches, so each
// loses its stretch's offset with its mean: the spectrum is the segments
// of each stretch's own Welch averaged, bin for bin, and white at h0 = 2
// sigma^2 tau0 down to the lowest bin, where segments across the steps
// would see them.
TEST(Spectrum, SegmentsStayWithinTheStretchesBetweenGaps) {
  constexpr double Tau0 = 0.1;
  constexpr double Sigma = 1e-11;
  const std::vector<std::size_t> breaks = {1000, 1700, 1730, 2600};
  std::mt19937_64 rng(11);
  std::normal_distribution<double> normal(0, Sigma);
  std::vector<double> y(3000);
  for (std::size_t i = 0; i < y.size(); ++i) {
    const auto stretch =
        static_cast<double>(std::upper_bound(breaks.begin(), breaks.end(), i) - breaks.begin());
    y[i] = 100 * Sigma * stretch + normal(rng);
  }
  stability::WelchOptions options;
  options.segment = 256;
  const stability::SpectrumResult r = stability::WelchOfStretches(y, breaks, Tau0, options);
  ASSERT_TRUE(r.ok()) << r.error;
  const PowerSpectrum& s = r.spectrum;
  // By hand: each stretch that holds a segment on its own, its bins
  // weighted by its segments; their edf joined as independent estimates.
  std::vector<double> sy(options.segment / 2 - 1, 0.0);
  std::size_t segments = 0;
  double spread = 0;  // sum of K_s^2 / edf_s
  std::size_t begin = 0;
  for (std::size_t k = 0; k <= breaks.size(); ++k) {
    const std::size_t end = k < breaks.size() ? breaks[k] : y.size();
    const std::span<const double> stretch(y.data() + begin, end - begin);
    begin = end;
    if (stretch.size() < options.segment) continue;
    const stability::SpectrumResult one = Welch(stretch, Tau0, options);
    ASSERT_TRUE(one.ok()) << one.error;
    const auto n = static_cast<double>(one.spectrum.segments);
    for (std::size_t b = 0; b < sy.size(); ++b) sy[b] += n * one.spectrum.sy[b];
    segments += one.spectrum.segments;
    spread += n * n / one.spectrum.edf;
  }
  EXPECT_EQ(segments, 6u + 4u + 5u + 2u);
  EXPECT_EQ(s.segments, segments);
  EXPECT_EQ(s.stretches, 5u);
  EXPECT_EQ(s.stretchesUsed, 4u);
  ASSERT_EQ(s.sy.size(), sy.size());
  for (std::size_t b = 0; b < sy.size(); ++b) {
    EXPECT_NEAR(s.sy[b], sy[b] / static_cast<double>(segments), s.sy[b] * 1e-12) << b;
  }
  const auto all = static_cast<double>(segments);
  EXPECT_NEAR(s.edf, all * all / spread, s.edf * 1e-12);
  EXPECT_NE(stability::SpectrumMethod(s).find(
                "17 segments of 256 readings within 4 of the 5 stretches between gaps "
                "(none spans a gap)"),
            std::string::npos);
  // White, one range at its level from the lowest bin up.
  const double h0 = 2 * Sigma * Sigma * Tau0;
  ASSERT_EQ(s.noise.size(), 1u);
  EXPECT_EQ(s.noise.front().alpha, 0);
  EXPECT_NEAR(s.noise.front().h / h0, 1, Spread(s.noise.front().bins, s.edf));
  EXPECT_NEAR(s.bands.front().sy / h0, 1, 4 * std::sqrt(2 / s.edf));
  // Welch over the readings closed up takes segments across the steps.
  const stability::SpectrumResult across = Welch(y, Tau0, options);
  ASSERT_TRUE(across.ok());
  EXPECT_GT(across.spectrum.bands.front().sy, 10 * h0);
}

// Over stretches the default segment is the largest power of two that
// gives 15 segments or more over them, as an eighth of the readings does
// without a gap; a segment that fits in no stretch is an error that names
// the longest.
TEST(Spectrum, OverStretchesFitsItsSegmentOrSaysWhy) {
  const std::vector<double> y(4000, 1.0);
  std::vector<std::size_t> hundreds;  // 40 stretches of 100
  for (std::size_t b = 100; b < y.size(); b += 100) hundreds.push_back(b);
  const stability::SpectrumResult fitted = stability::WelchOfStretches(y, hundreds, 1.0);
  ASSERT_TRUE(fitted.ok()) << fitted.error;
  EXPECT_EQ(fitted.spectrum.segment, 64u);  // 4000 readings closed up: 256
  EXPECT_EQ(fitted.spectrum.segments, 40u * 2u);
  EXPECT_EQ(Welch(y, 1.0).spectrum.segment, 256u);
  // One stretch of 2000 and 200 of 10: 256 gives 14 segments, 128 gives 30.
  std::vector<std::size_t> oneLong;
  for (std::size_t b = 2000; b < y.size(); b += 10) oneLong.push_back(b);
  const stability::SpectrumResult longest = stability::WelchOfStretches(y, oneLong, 1.0);
  EXPECT_EQ(longest.spectrum.segment, 128u);
  EXPECT_EQ(longest.spectrum.segments, 30u);
  EXPECT_EQ(longest.spectrum.stretchesUsed, 1u);
  // Four stretches of 10 000: 4096, an eighth of the 40 000 readings, would
  // give 3 segments a stretch; 2048 gives 8.
  const std::vector<double> y4(40000, 1.0);
  const std::vector<std::size_t> quarters = {10000, 20000, 30000};
  const stability::SpectrumResult four = stability::WelchOfStretches(y4, quarters, 1.0);
  EXPECT_EQ(four.spectrum.segment, 2048u);
  EXPECT_EQ(four.spectrum.segments, 32u);
  EXPECT_EQ(Welch(y4, 1.0).spectrum.segment, 4096u);
  struct Case {
    std::vector<std::size_t> breaks;
    std::size_t segment;
    const char* error;
  };
  std::vector<std::size_t> tens;  // 400 stretches of 10
  for (std::size_t b = 10; b < y.size(); b += 10) tens.push_back(b);
  const std::vector<Case> cases = {
      {hundreds, 128,
       "a spectrum with segments of 128 points needs 128 readings or more in a row without a "
       "gap; the longest stretch has 100"},
      {tens, 0,
       "a spectrum with segments of 16 points needs 16 readings or more in a row without a "
       "gap; the longest stretch has 10"},
      {{100, 100}, 0, "the stretches of the readings must begin in increasing order within them"},
      {{0}, 0, "the stretches of the readings must begin in increasing order within them"},
      {{4000}, 0, "the stretches of the readings must begin in increasing order within them"},
  };
  for (const Case& c : cases) {
    stability::WelchOptions options;
    options.segment = c.segment;
    EXPECT_EQ(stability::WelchOfStretches(y, c.breaks, 1.0, options).error, c.error);
  }
}

}  // namespace
