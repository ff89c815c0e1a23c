// Theo1 (NIST SP 1065, 5.2.15), its bias-removed form TheoBR and the hybrid
// TheoH, and the rows of the table that stand at Theo1's tau = 0.75 m tau0,
// over a whole series or over the stretches of a record with gaps.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "stability/deviation.h"
#include "stability/deviation_extra.h"
#include "stability/stretches.h"

namespace stability {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

bool IsTheoKind(Kind kind) {
  return kind == Kind::Theo1 || kind == Kind::TheoH;
}

// With h = m / 2, over i < N - m and d < h:
//   Theo1 = sum 1 / (h - d) [(x_i - x_{i+h-d}) + (x_{i+m} - x_{i+h+d})]^2
//           / (0.75 (N - m) (m tau0)^2).
// One pass over i for each d, the four phases read as shifted rows; the d
// shared out over the cores.
Deviation Theo1(std::span<const double> x, double tau0, std::size_t m) {
  const std::size_t terms = TermCount(Kind::Theo1, x.size(), m);
  if (terms == 0) return {NaN, 0};
  const std::size_t h = m / 2;
  const double work = static_cast<double>(terms);  // a pass over i for each d
  const double total = ParallelSum(h, work, [&x, h, m, terms](std::size_t begin, std::size_t end) {
    double part = 0;
    for (std::size_t d = begin; d < end; ++d) {
      const double* a = x.data();
      const double* b = a + (h - d);
      const double* c = a + m;
      const double* e = a + (h + d);
      const double sum = SumOfSquares(
          terms, [a, b, c, e](std::size_t i) { return (a[i] - b[i]) + (c[i] - e[i]); });
      part += sum / static_cast<double>(h - d);
    }
    return part;
  });
  const double tau = static_cast<double>(m) * tau0;
  return {std::sqrt(total / (TheoTauFactor * static_cast<double>(terms) * tau * tau)), terms};
}

double TheoBiasRatio(std::span<const double> x, std::span<const std::size_t> breaks) {
  const double n = std::floor(static_cast<double>(x.size()) / 30.0 - 3.0);
  if (n < 0) return NaN;
  const auto last = static_cast<std::size_t>(n);
  const std::size_t count = std::min(last + 1, TheoRatioPoints);
  double sum = 0;
  std::size_t ratios = 0;
  std::size_t pairs = 0;  // with terms of both
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t i = count == 1 ? 0 : (k * last + (count - 1) / 2) / (count - 1);
    const Deviation avar = DeviationOfStretches(Kind::Oadev, x, breaks, 1.0, 9 + 3 * i);
    const Deviation theo = DeviationOfStretches(Kind::Theo1, x, breaks, 1.0, 12 + 4 * i);
    // Over stretches a tau may keep no term of one or the other.
    if (avar.terms == 0 || theo.terms == 0) continue;
    ++pairs;
    if (theo.sigma > 0) {
      sum += (avar.sigma * avar.sigma) / (theo.sigma * theo.sigma);
      ++ratios;
    }
  }
  if (pairs == 0) return NaN;
  // A phase without variation there has no bias to remove.
  return ratios > 0 ? sum / static_cast<double>(ratios) : 1.0;
}

Deviation TheoBr(std::span<const double> x, double tau0, std::size_t m, double ratio) {
  Deviation d = Theo1(x, tau0, m);
  if (!std::isfinite(ratio)) return {NaN, 0};
  d.sigma *= std::sqrt(ratio);
  return d;
}

std::vector<std::size_t> TheoFactors(TauSpacing spacing, std::size_t phasePoints) {
  std::vector<std::size_t> factors;
  if (phasePoints < 3) return factors;
  // The spacing's factors up to N - 1: those AveragingFactors gives for
  // 2N - 1 points and one term.
  for (std::size_t m : AveragingFactors(spacing, 2 * phasePoints - 1, 1)) {
    m += m % 2;
    if (m >= phasePoints) break;
    if (factors.empty() || factors.back() != m) factors.push_back(m);
  }
  return factors;
}

std::size_t TheoHSplit(std::size_t phasePoints) {
  return phasePoints > 1 ? (phasePoints - 1) / 10 : 0;
}

namespace {

// The noise at a Theo row: that of the plain row just below its tau (the
// intervals of the table then follow one noise per span of tau), or given.
NoiseEstimate TheoNoise(double tau, std::optional<int> givenNoise,
                        const std::vector<TauRow>& rows) {
  if (givenNoise) return {*givenNoise, NoiseMethod::Given};
  const TauRow* below = nullptr;
  for (const TauRow& row : rows) {
    if (!row.theo && row.tau <= tau) below = &row;
  }
  if (below == nullptr) return {};
  return {below->noise.alpha, NoiseMethod::Carried};
}

void Fill(Point& p, const Deviation& d, double edf, bool shown) {
  p.deviation = d;
  p.shown = shown && d.terms > 0;
  p.edf = edf;
  p.interval = ChiSquaredInterval68(d.sigma, edf);
}

bool Wants(std::span<const Kind> kinds, Kind kind) {
  return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

}  // namespace

void AddTheoRows(std::span<const double> x, std::span<const std::size_t> breaks, double tau0,
                 TauSpacing spacing, std::optional<int> givenNoise, std::span<const Kind> kinds,
                 std::vector<TauRow>& rows) {
  const bool theo1 = Wants(kinds, Kind::Theo1);
  const bool theoH = Wants(kinds, Kind::TheoH);
  if (!theo1 && !theoH) return;
  const std::size_t points = x.size();
  // Over stretches the terms kept decide what is shown, as in the plain rows.
  const auto shown = [&](Kind kind, std::size_t m, const Deviation& d) {
    return breaks.empty() ? Shown(kind, points, m)
                          : d.terms >= MinTerms || (m == 1 && d.terms >= 1);
  };
  const std::size_t split = TheoHSplit(points);
  const double ratio = theoH ? TheoBiasRatio(x, breaks) : NaN;
  // Up to the split TheoH is the overlapping ADEV, with its edf; its Theo
  // part starts past the last plain row it has.
  std::size_t lastPlain = 0;
  if (theoH && std::isfinite(ratio)) {
    for (TauRow& row : rows) {
      if (row.m > split || TermCount(Kind::Oadev, points, row.m) == 0) continue;
      const Point& o = row.points[KindIndex(Kind::Oadev)];
      const Deviation d = o.deviation.terms > 0
                              ? o.deviation
                              : DeviationOfStretches(Kind::Oadev, x, breaks, tau0, row.m);
      if (d.terms == 0) continue;
      lastPlain = std::max(lastPlain, row.m);
      Fill(row.points[KindIndex(Kind::TheoH)], d,
           EdfOfStretches(Kind::Oadev, row.noise.alpha, points, breaks, row.m),
           shown(Kind::Oadev, row.m, d));
    }
  }
  std::vector<TauRow> added;
  for (const std::size_t m : TheoFactors(spacing, points)) {
    // Every term of Theo1 at m reaches over m + 1 phase points: those that
    // would span a gap are left out, the stretches' terms pooled.
    const Deviation d = DeviationOfStretches(Kind::Theo1, x, breaks, tau0, m);
    if (d.terms == 0) continue;  // no stretch holds a term
    TauRow row;
    row.m = m;
    row.tau = TheoTauFactor * static_cast<double>(m) * tau0;
    row.theo = true;
    row.noise = TheoNoise(row.tau, givenNoise, rows);
    const double edf = EdfOfStretches(Kind::Theo1, row.noise.alpha, points, breaks, m);
    if (theo1) Fill(row.points[KindIndex(Kind::Theo1)], d, edf, shown(Kind::Theo1, m, d));
    if (theoH && std::isfinite(ratio) &&
        TheoTauFactor * static_cast<double>(m) > static_cast<double>(lastPlain)) {
      Deviation h = d;
      h.sigma *= std::sqrt(ratio);
      Fill(row.points[KindIndex(Kind::TheoH)], h, edf, shown(Kind::Theo1, m, d));
    }
    if (theo1 || row.points[KindIndex(Kind::TheoH)].deviation.terms > 0) added.push_back(row);
  }
  rows.insert(rows.end(), added.begin(), added.end());
  std::stable_sort(rows.begin(), rows.end(),
                   [](const TauRow& a, const TauRow& b) { return a.tau < b.tau; });
}

}  // namespace stability
