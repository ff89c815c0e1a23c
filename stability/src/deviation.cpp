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

// The noise of a row: given, identified, or (too few data) that of the row
// before it.
NoiseEstimate NoiseAt(std::span<const double> y, const TauRow& row, std::optional<int> givenNoise,
                      const NoiseEstimate* before) {
  if (givenNoise) return {*givenNoise, NoiseMethod::Given};
  const Deviation& oadev = row.points[1].deviation;
  const Deviation& mdev = row.points[2].deviation;
  const double ratio = oadev.terms > 0 && mdev.terms > 0 && oadev.sigma > 0
                           ? (mdev.sigma / oadev.sigma) * (mdev.sigma / oadev.sigma)
                           : NaN;
  const NoiseEstimate found = IdentifyNoise(y, row.m, ratio);
  if (found.method != NoiseMethod::Assumed) return found;
  if (before != nullptr) return {before->alpha, NoiseMethod::Carried};
  return found;  // WFM, assumed
}

}  // namespace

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

const char* KindName(Kind kind) {
  switch (kind) {
    case Kind::Adev:
      return "ADEV";
    case Kind::Oadev:
      return "OADEV";
    case Kind::Mdev:
      return "MDEV";
  }
  return "?";
}

std::size_t TermCount(Kind kind, std::size_t phasePoints, std::size_t m) {
  if (m == 0 || phasePoints < 2) return 0;
  switch (kind) {
    case Kind::Adev: {
      const std::size_t averages = (phasePoints - 1) / m;
      return averages >= 2 ? averages - 1 : 0;
    }
    case Kind::Oadev:
      return phasePoints > 2 * m ? phasePoints - 2 * m : 0;
    case Kind::Mdev:
      return phasePoints >= 3 * m ? phasePoints - 3 * m + 1 : 0;
  }
  return 0;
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
  const std::vector<double> x = CentredPhase(y, tau0);
  switch (kind) {
    case Kind::Adev:
      return Adev(x, tau0, m);
    case Kind::Oadev:
      return Oadev(x, tau0, m);
    case Kind::Mdev:
      return Mdev(x, PhasePrefixSums(x), tau0, m);
  }
  return {NaN, 0};
}

bool Shown(Kind kind, std::size_t phasePoints, std::size_t m) {
  const std::size_t terms = TermCount(kind, phasePoints, m);
  return terms >= MinTerms || (m == 1 && terms >= 1);
}

std::vector<std::size_t> AveragingFactors(TauSpacing spacing, std::size_t phasePoints,
                                          std::size_t minTerms) {
  std::vector<std::size_t> factors;
  if (TermCount(Kind::Oadev, phasePoints, 1) == 0) return factors;
  // The overlapping deviation keeps the most terms at every m > 1.
  minTerms = std::max<std::size_t>(minTerms, 1);
  const std::size_t last = phasePoints >= minTerms + 2 ? (phasePoints - minTerms) / 2 : 1;
  switch (spacing) {
    case TauSpacing::Octave:
      for (std::size_t m = 1; m <= last; m *= 2) factors.push_back(m);
      break;
    case TauSpacing::Decade:
      for (std::size_t decade = 1; decade <= last; decade *= 10) {
        for (const std::size_t step : {1u, 2u, 5u}) {
          if (decade * step <= last) factors.push_back(decade * step);
        }
      }
      break;
    case TauSpacing::All:
      for (std::size_t m = 1; m <= last; ++m) factors.push_back(m);
      break;
  }
  return factors;
}

std::vector<TauRow> StabilityTable(std::span<const double> y, double tau0, TauSpacing spacing,
                                   std::optional<int> givenNoise) {
  const std::vector<double> x = CentredPhase(y, tau0);
  const std::vector<long double> s = PhasePrefixSums(x);
  std::vector<TauRow> rows;
  for (const std::size_t m : AveragingFactors(spacing, x.size(), 1)) {
    TauRow row;
    row.m = m;
    row.tau = static_cast<double>(m) * tau0;
    for (std::size_t k = 0; k < AllKinds.size(); ++k) {
      const Kind kind = AllKinds[k];
      if (TermCount(kind, x.size(), m) == 0) continue;
      Point& p = row.points[k];
      p.shown = Shown(kind, x.size(), m);
      p.deviation = kind == Kind::Adev    ? Adev(x, tau0, m)
                    : kind == Kind::Oadev ? Oadev(x, tau0, m)
                                          : Mdev(x, s, tau0, m);
    }
    row.noise = NoiseAt(y, row, givenNoise, rows.empty() ? nullptr : &rows.back().noise);
    for (std::size_t k = 0; k < AllKinds.size(); ++k) {
      Point& p = row.points[k];
      if (p.deviation.terms == 0) continue;
      p.edf = Edf(AllKinds[k], row.noise.alpha, x.size(), m);
      p.interval = ChiSquaredInterval68(p.deviation.sigma, p.edf);
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace stability
