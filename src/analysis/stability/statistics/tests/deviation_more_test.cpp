// The Hadamard, total and time deviations and the time-interval errors:
// against NIST SP 1065's published values and against plain computations
// from their definitions over fractional frequency.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <tuple>
#include <vector>

#include "reference_data.h"
#include "stability/deviation.h"

namespace {

using stability::Kind;

double Sigma(Kind kind, const std::vector<double>& y, std::size_t m) {
  return stability::DeviationOfFrequency(kind, y, 1.0, m).sigma;
}

// Averages of m readings starting at every `stride`-th reading.
std::vector<double> Averages(const std::vector<double>& y, std::size_t m, std::size_t stride) {
  std::vector<double> out;
  for (std::size_t i = 0; i + m <= y.size(); i += stride) {
    double sum = 0;
    for (std::size_t k = i; k < i + m; ++k) sum += y[k];
    out.push_back(sum / static_cast<double>(m));
  }
  return out;
}

// Hadamard from its definition: second differences of averages m apart.
double HadamardByDefinition(const std::vector<double>& y, std::size_t m, bool overlapping) {
  const std::vector<double> a = Averages(y, m, overlapping ? 1 : m);
  const std::size_t lag = overlapping ? m : 1;
  double sum = 0;
  std::size_t terms = 0;
  for (std::size_t i = 0; i + 2 * lag < a.size(); ++i, ++terms) {
    const double d = a[i + 2 * lag] - 2 * a[i + lag] + a[i];
    sum += d * d;
  }
  return std::sqrt(sum / (6.0 * static_cast<double>(terms)));
}

std::vector<double> Phase(const std::vector<double>& y) {
  std::vector<double> x{0};
  for (const double v : y) x.push_back(x.back() + v);
  return x;
}

// TOTDEV as NIST SP 1065 writes it, 1-based, over an explicitly extended phase.
double TotalByDefinition(const std::vector<double>& y, std::size_t m) {
  const std::vector<double> x = Phase(y);
  const auto n = static_cast<std::ptrdiff_t>(x.size());
  std::vector<double> ext(static_cast<std::size_t>(3 * n));  // ext[n + i - 1] = x*(i)
  const auto star = [&](std::ptrdiff_t i) -> double& {
    return ext[static_cast<std::size_t>(n + i - 1)];
  };
  for (std::ptrdiff_t i = 1; i <= n; ++i) star(i) = x[static_cast<std::size_t>(i - 1)];
  for (std::ptrdiff_t j = 1; j <= n - 2; ++j) {
    star(1 - j) = 2 * star(1) - star(1 + j);
    star(n + j) = 2 * star(n) - star(n - j);
  }
  const auto md = static_cast<std::ptrdiff_t>(m);
  double sum = 0;
  for (std::ptrdiff_t i = 2; i <= n - 1; ++i) {
    const double d = star(i - md) - 2 * star(i) + star(i + md);
    sum += d * d;
  }
  const double tau = static_cast<double>(m);
  return std::sqrt(sum / (2 * tau * tau * static_cast<double>(n - 2)));
}

double MtieByDefinition(const std::vector<double>& y, std::size_t m) {
  const std::vector<double> x = Phase(y);
  double worst = 0;
  for (std::size_t i = 0; i + m < x.size(); ++i) {
    const auto [lo, hi] = std::minmax_element(x.begin() + static_cast<std::ptrdiff_t>(i),
                                              x.begin() + static_cast<std::ptrdiff_t>(i + m + 1));
    worst = std::max(worst, *hi - *lo);
  }
  return worst;
}

double TieRmsByDefinition(const std::vector<double>& y, std::size_t m) {
  double sum = 0;
  std::size_t terms = 0;
  for (std::size_t i = 0; i + m <= y.size(); ++i, ++terms) {
    double d = 0;
    for (std::size_t k = i; k < i + m; ++k) d += y[k];
    sum += d * d;
  }
  return std::sqrt(sum / static_cast<double>(terms));
}

using stability_test::Nist1000;

// NIST SP 1065's published values: the nine-point NBS14 set (its HDEV at
// tau = 1 by hand: sqrt(210567 / 42)) and the 1000-point set.
TEST(StabilityReference, PublishedHadamardTotalAndTimeDeviations) {
  const std::vector<double> nbs14 = {892, 809, 823, 798, 671, 644, 883, 903, 677};
  const std::vector<double> nist1000 = Nist1000();
  const std::vector<std::tuple<const std::vector<double>*, Kind, std::size_t, double>> cases = {
      {&nbs14, Kind::Totdev, 1, 91.22945},
      {&nbs14, Kind::Totdev, 2, 93.90379},
      {&nbs14, Kind::Tdev, 1, 52.67135},
      {&nbs14, Kind::Tdev, 2, 86.35831},
      {&nbs14, Kind::Hdev, 1, std::sqrt(210567.0 / 42)},
      {&nbs14, Kind::Hdev, 2, 116.7980},
      {&nist1000, Kind::Ohdev, 1, 2.943883e-01},
      {&nist1000, Kind::Ohdev, 10, 9.581083e-02},
      {&nist1000, Kind::Ohdev, 100, 3.237638e-02},
      {&nist1000, Kind::Hdev, 1, 2.943883e-01},
      {&nist1000, Kind::Totdev, 1, 2.922319e-01},
      {&nist1000, Kind::Totdev, 10, 9.134743e-02},
      {&nist1000, Kind::Totdev, 100, 3.406530e-02},
      {&nist1000, Kind::Tdev, 1, 1.687202e-01},
      {&nist1000, Kind::Tdev, 10, 3.563623e-01},
      {&nist1000, Kind::Tdev, 100, 1.253382e+00},
  };
  for (const auto& [y, kind, m, published] : cases) {
    SCOPED_TRACE(testing::Message()
                 << stability::KindName(kind) << " N=" << y->size() << " m=" << m);
    EXPECT_NEAR(Sigma(kind, *y, m), published, published * 1e-6);
  }
}

// Every new kind against its definition on seeded white and random-walk
// frequency with an offset, at factors from 1 to a third of the data.
TEST(StabilityReference, NewDeviationsAgreeWithTheirDefinitions) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> normal;
  std::vector<double> white(600);
  std::vector<double> walk(600);
  double w = 0;
  for (std::size_t i = 0; i < 600; ++i) {
    white[i] = 3e-9 + 1e-10 * normal(rng);
    walk[i] = w += 1e-11 * normal(rng);
  }
  for (const std::vector<double>* y : {&white, &walk}) {
    for (const std::size_t m : {1u, 2u, 7u, 32u, 100u, 199u}) {
      SCOPED_TRACE(testing::Message() << "m=" << m);
      const auto near = [](double got, double want) { EXPECT_NEAR(got, want, want * 1e-9); };
      near(Sigma(Kind::Hdev, *y, m), HadamardByDefinition(*y, m, false));
      near(Sigma(Kind::Ohdev, *y, m), HadamardByDefinition(*y, m, true));
      near(Sigma(Kind::Totdev, *y, m), TotalByDefinition(*y, m));
      near(Sigma(Kind::Tdev, *y, m),
           Sigma(Kind::Mdev, *y, m) * static_cast<double>(m) / std::sqrt(3.0));
      near(Sigma(Kind::Mtie, *y, m), MtieByDefinition(*y, m));
      near(Sigma(Kind::TieRms, *y, m), TieRmsByDefinition(*y, m));
    }
  }
  // TOTDEV where a term reaches past both ends of the phase at once.
  for (const std::size_t m : {300u, 301u, 450u, 599u}) {
    SCOPED_TRACE(testing::Message() << "TOTDEV m=" << m);
    EXPECT_NEAR(Sigma(Kind::Totdev, walk, m), TotalByDefinition(walk, m),
                TotalByDefinition(walk, m) * 1e-9);
  }
  EXPECT_EQ(stability::TermCount(Kind::Hdev, 601, 200), 1u);
  EXPECT_EQ(stability::TermCount(Kind::Hdev, 601, 201), 0u);
  EXPECT_EQ(stability::TermCount(Kind::Ohdev, 601, 200), 1u);
  EXPECT_EQ(stability::TermCount(Kind::Totdev, 601, 300), 599u);
  EXPECT_EQ(stability::TermCount(Kind::Mtie, 601, 600), 1u);
}

TEST(StabilityTaus, ManyIsAboutTenADecade) {
  using V = std::vector<std::size_t>;
  EXPECT_EQ(stability::AveragingFactors(stability::TauSpacing::Many, 1001),
            (V{1,  2,  3,  4,  5,  6,   8,   10,  13,  16,  20,  25,
               32, 40, 50, 63, 79, 100, 126, 158, 200, 251, 316, 398}));
}

}  // namespace
