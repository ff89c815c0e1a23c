#include "stability/deviation.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace stability {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

Deviation FromSum(long double sumOfSquares, std::size_t terms, double scale) {
  if (terms == 0) return {NaN, 0};
  const long double variance = sumOfSquares / (static_cast<long double>(terms) * scale);
  return {static_cast<double>(std::sqrt(variance)), terms};
}

}  // namespace

// Phase for the deviations: of y less its mean. A constant frequency offset
// is a straight line in phase, which every second difference removes exactly,
// so the deviations are the same; without it the phase and its prefix sums
// stay small and keep their precision over long series.
std::vector<double> CentredPhase(std::span<const double> y, double tau0) {
  long double sum = 0;
  for (const double v : y) sum += v;
  const long double mean = y.empty() ? 0.0L : sum / static_cast<long double>(y.size());
  std::vector<double> x;
  x.reserve(y.size() + 1);
  long double phase = 0;
  x.push_back(0);
  for (const double v : y) {
    phase += (static_cast<long double>(v) - mean) * tau0;
    x.push_back(static_cast<double>(phase));
  }
  return x;
}


std::vector<double> FractionalFrequency(std::span<const double> frequencies, double nominal) {
  std::vector<double> y;
  y.reserve(frequencies.size());
  for (const double f : frequencies) y.push_back((f - nominal) / nominal);
  return y;
}

std::vector<double> PhaseFromFrequency(std::span<const double> y, double tau0) {
  std::vector<double> x;
  x.reserve(y.size() + 1);
  // Summed in extended precision so that long series keep their small
  // differences; stored as double.
  long double sum = 0;
  x.push_back(0);
  for (const double v : y) {
    sum += static_cast<long double>(v);
    x.push_back(static_cast<double>(sum * tau0));
  }
  return x;
}

std::vector<long double> PhasePrefixSums(std::span<const double> phase) {
  std::vector<long double> s;
  s.reserve(phase.size() + 1);
  long double sum = 0;
  s.push_back(0);
  for (const double v : phase) {
    sum += v;
    s.push_back(sum);
  }
  return s;
}

// The phase is centred (see CentredPhase), so its second differences keep
// their precision in double; the squares are summed in double too (positive
// terms: the relative error stays below N * 2^-53).
Deviation Adev(std::span<const double> x, double tau0, std::size_t m) {
  const std::size_t terms = TermCount(Kind::Adev, x.size(), m);
  double sum = 0;
  for (std::size_t k = 0; k < terms; ++k) {
    const std::size_t i = k * m;
    const double d = x[i + 2 * m] - 2.0 * x[i + m] + x[i];
    sum += d * d;
  }
  const double tau = static_cast<double>(m) * tau0;
  return FromSum(sum, terms, 2.0 * tau * tau);
}

Deviation Oadev(std::span<const double> x, double tau0, std::size_t m) {
  const std::size_t terms = TermCount(Kind::Oadev, x.size(), m);
  double sum = 0;
  const double* a = x.data();
  const double* b = a + m;
  const double* c = a + 2 * m;
  for (std::size_t i = 0; i < terms; ++i) {
    const double d = c[i] - 2.0 * b[i] + a[i];
    sum += d * d;
  }
  const double tau = static_cast<double>(m) * tau0;
  return FromSum(sum, terms, 2.0 * tau * tau);
}

Deviation Mdev(std::span<const double> x, std::span<const long double> s, double tau0,
               std::size_t m) {
  const std::size_t terms = TermCount(Kind::Mdev, x.size(), m);
  if (s.size() != x.size() + 1) return {NaN, 0};
  // The window sum of second differences over j .. j+m-1 is the third
  // difference of the prefix sums with step m. Taken from the extended
  // prefix sums every ReseedEvery terms, and in between slid along in
  // double: add the second difference entering the window, drop the one
  // leaving it. The sums grow far beyond the window sums, so only the
  // extended precision keeps them exact; the sliding is what makes a pass fast.
  constexpr std::size_t ReseedEvery = 1024;
  const auto secondDifference = [&](std::size_t i) { return x[i + 2 * m] - 2.0 * x[i + m] + x[i]; };
  double sum = 0;
  double window = 0;
  for (std::size_t j = 0; j < terms; ++j) {
    if (j % ReseedEvery == 0) {
      window = static_cast<double>(s[j + 3 * m] - 3.0L * s[j + 2 * m] + 3.0L * s[j + m] - s[j]);
    } else {
      window += secondDifference(j + m - 1) - secondDifference(j - 1);
    }
    sum += window * window;
  }
  const double tau = static_cast<double>(m) * tau0;
  const double md = static_cast<double>(m);
  return FromSum(sum, terms, 2.0 * md * md * tau * tau);
}

Deviation DeviationOfFrequency(Kind kind, std::span<const double> y, double tau0, std::size_t m) {
  if (kind == Kind::Mtie || kind == Kind::TieRms) {
    const std::vector<double> x = PhaseFromFrequency(y, tau0);
    return kind == Kind::Mtie ? Mtie(x, m) : TieRms(x, m);
  }
  const std::vector<double> x = CentredPhase(y, tau0);
  return DeviationOfPhase(kind, x, PhasePrefixSums(x), tau0, m);
}

Deviation DeviationOfPhase(Kind kind, std::span<const double> x, std::span<const long double> s,
                           double tau0, std::size_t m) {
  switch (kind) {
    case Kind::Adev:
      return Adev(x, tau0, m);
    case Kind::Oadev:
      return Oadev(x, tau0, m);
    case Kind::Mdev:
      return Mdev(x, s, tau0, m);
    case Kind::Tdev: {
      Deviation d = Mdev(x, s, tau0, m);
      d.sigma *= static_cast<double>(m) * tau0 / std::sqrt(3.0);
      return d;
    }
    case Kind::Hdev:
      return Hdev(x, tau0, m);
    case Kind::Ohdev:
      return Ohdev(x, tau0, m);
    case Kind::Totdev:
      return Totdev(x, tau0, m);
    case Kind::Mtie:
      return Mtie(x, m);
    case Kind::TieRms:
      return TieRms(x, m);
  }
  return {NaN, 0};
}

}  // namespace stability
