// The table of deviations against tau: which factors m, which points are
// shown, the noise at each tau and the intervals that follow from it.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "stability/deviation.h"
#include "stability/deviation_extra.h"
#include "stability/stretches.h"

#include "parallel.h"

namespace stability {

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// The noise of a row: given, identified, or (too few data, or B1 outvoted by
// the two rows before it) that of a row before it. R(n) needs MVAR / AVAR at the
// row's tau, computed only where B1 is used (fewer than MinAcfPoints
// averages).
NoiseEstimate NoiseAt(std::span<const double> x, std::span<const std::size_t> breaks, std::size_t m,
                      const TauRow& row, std::optional<int> givenNoise,
                      const std::optional<NoiseEstimate>& identified, const NoiseEstimate* before,
                      const NoiseEstimate* beforeThat) {
  if (givenNoise) return {*givenNoise, NoiseMethod::Given};
  // R(n) = MVAR / AVAR at the row's tau.
  const auto modOverAllan = [&] {
    const auto computed = [&](Kind kind) {
      const Point& p = row.points[KindIndex(kind)];
      return p.deviation.terms > 0 ? p.deviation : DeviationOfStretches(kind, x, breaks, 1.0, m);
    };
    const Deviation oadev = computed(Kind::Oadev);
    const Deviation mdev = computed(Kind::Mdev);
    if (oadev.terms > 0 && mdev.terms > 0 && oadev.sigma > 0) {
      return (mdev.sigma / oadev.sigma) * (mdev.sigma / oadev.sigma);
    }
    return NaN;
  };
  if (identified) {
    if (identified->method == NoiseMethod::Assumed) {
      if (before != nullptr) return {before->alpha, NoiseMethod::Carried};
      return *identified;
    }
    // White and flicker PM differ little in the lag-1 autocorrelation of
    // the averages (-1/2 against about -0.4), much in R(n) (1/m against
    // about 0.3 at m = 16): phase noise is told apart by R(n), as B1's is.
    const double ratio = identified->alpha >= 1 && m >= 2 ? modOverAllan() : NaN;
    if (!std::isfinite(ratio)) return *identified;
    const double boundary = std::sqrt(ExpectedModOverAllan(2, m) * ExpectedModOverAllan(1, m));
    return {ratio > boundary ? 1 : 2, NoiseMethod::Lag1AndR};
  }
  const double ratio = (x.size() - 1) / m < MinAcfPoints ? modOverAllan() : NaN;
  const NoiseEstimate found = IdentifyNoiseOfPhase(x, m, ratio);
  if (found.method != NoiseMethod::Assumed) {
    // B1 on few averages joined with the noise of the two shorter taus,
    // found on more: the middle of the three, so that one miss among them
    // does not decide (a noise that takes over at long tau, drift or random
    // walk, shows in B1 and in the tau before).
    if (before != nullptr && beforeThat != nullptr) {
      std::array<int, 3> three = {found.alpha, before->alpha, beforeThat->alpha};
      std::sort(three.begin(), three.end());
      if (three[1] != found.alpha) return {three[1], NoiseMethod::Carried};
    }
    return found;
  }
  if (before != nullptr) return {before->alpha, NoiseMethod::Carried};
  return found;  // WFM, assumed
}

// About ten factors a decade: 10^(k/10) rounded, each once.
void ManyFactors(std::size_t last, std::vector<std::size_t>& factors) {
  for (int k = 0;; ++k) {
    const auto m = static_cast<std::size_t>(std::llround(std::pow(10.0, k / 10.0)));
    if (m > last) break;
    if (factors.empty() || factors.back() != m) factors.push_back(m);
  }
}

}  // namespace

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
    case TauSpacing::Many:
      ManyFactors(last, factors);
      break;
    case TauSpacing::All:
      for (std::size_t m = 1; m <= last; ++m) factors.push_back(m);
      break;
  }
  return factors;
}

std::vector<TauRow> StabilityTable(std::span<const double> y, double tau0, TauSpacing spacing,
                                   std::optional<int> givenNoise, std::span<const Kind> kinds) {
  CompensatedSum sum;
  for (const double v : y) sum.Add(v);
  const double mean = y.empty() ? 0.0 : sum.Value() / static_cast<double>(y.size());
  return StabilityTableOfPhase(CentredPhase(y, tau0), tau0, mean * tau0, spacing, givenNoise,
                               kinds);
}

std::vector<TauRow> StabilityTableOfPhase(std::span<const double> x, double tau0, double offset,
                                          TauSpacing spacing, std::optional<int> givenNoise,
                                          std::span<const Kind> kinds, const Progress& progress) {
  return StabilityTableOfStretches(x, {}, tau0, offset, spacing, givenNoise, kinds, progress);
}

std::vector<TauRow> StabilityTableOfStretches(std::span<const double> x,
                                              std::span<const std::size_t> breaks, double tau0,
                                              double offset, TauSpacing spacing,
                                              std::optional<int> givenNoise,
                                              std::span<const Kind> kinds, const Progress& progress,
                                              std::span<const std::size_t> origins) {
  // MTIE and TIE against nominal: the phase with the offset put back.
  const bool timeError = std::any_of(kinds.begin(), kinds.end(),
                                     [](Kind k) { return k == Kind::Mtie || k == Kind::TieRms; });
  std::vector<double> error;
  if (timeError) {
    error.resize(x.size());
    for (std::size_t k = 0; k < x.size(); ++k) error[k] = x[k] + offset * static_cast<double>(k);
  }
  const std::vector<std::size_t> factors = AveragingFactors(spacing, x.size(), 1);
  // Where only Theo1 and TheoH are asked for (their rows stand apart), the
  // plain rows carry the noise their rows take: over stretches, those at
  // which the overlapping ADEV would keep a term, 2m readings in a stretch.
  const bool plainKinds =
      std::any_of(kinds.begin(), kinds.end(), [](Kind k) { return !IsTheoKind(k); });
  std::size_t longest = 0;  // readings of the longest stretch
  for (std::size_t k = 0, begin = 0; !breaks.empty() && k <= breaks.size(); ++k) {
    const std::size_t end = k < breaks.size() ? breaks[k] : x.size() - 1;
    longest = std::max(longest, end - begin);
    begin = end;
  }
  std::vector<TauRow> rows;
  rows.reserve(factors.size());
  // The factors a batch at a time: within it every deviation, and the noise
  // where the lag-1 method reads it from the phase alone, side by side on
  // the cores; then each row in turn (the noise carried from the row
  // before), and the edf side by side again. Progress for each tau as its
  // batch is done.
  // Short series in this thread: threads would cost more than they save.
  const std::size_t threads = x.size() >= (std::size_t{1} << 16) ? detail::Threads() : 1;
  const std::size_t batch = std::max<std::size_t>(16, 4 * threads);
  std::vector<TauRow> part;
  std::vector<std::optional<NoiseEstimate>> found;
  for (std::size_t first = 0; first < factors.size(); first += batch) {
    const std::size_t count = std::min(batch, factors.size() - first);
    part.assign(count, TauRow{});
    found.assign(count, std::nullopt);
    struct Task {
      std::size_t row;
      std::optional<Kind> kind;  // none: the noise
    };
    std::vector<Task> tasks;
    for (std::size_t r = 0; r < count; ++r) {
      const std::size_t m = factors[first + r];
      part[r].m = m;
      part[r].tau = static_cast<double>(m) * tau0;
      if (!givenNoise && (x.size() - 1) / m >= MinAcfPoints) tasks.push_back({r, std::nullopt});
      for (const Kind kind : kinds) {
        // Theo1 and TheoH stand at taus of their own (AddTheoRows).
        if (!IsTheoKind(kind) && TermCount(kind, x.size(), m) > 0) tasks.push_back({r, kind});
      }
    }
    detail::Parallel(threads, tasks.size(), [&](std::size_t i) {
      const Task& task = tasks[i];
      const std::size_t m = part[task.row].m;
      if (!task.kind) {
        found[task.row] = IdentifyNoiseOfPhase(x, m, NaN);
        return;
      }
      const Kind kind = *task.kind;
      const bool te = kind == Kind::Mtie || kind == Kind::TieRms;
      part[task.row].points[KindIndex(kind)].deviation = DeviationOfStretches(
          kind, te ? std::span<const double>(error) : x, breaks, tau0, m, origins);
    });
    const std::size_t before = rows.size();
    for (std::size_t r = 0; r < count; ++r) {
      TauRow& row = part[r];
      const std::size_t m = row.m;
      bool anyTerm = false;
      for (const Kind kind : kinds) {
        Point& p = row.points[KindIndex(kind)];
        if (IsTheoKind(kind) || TermCount(kind, x.size(), m) == 0) continue;
        // Over stretches, the terms kept decide; without a gap, as the count says.
        p.shown = breaks.empty()
                      ? Shown(kind, x.size(), m)
                      : p.deviation.terms >= MinTerms || (m == 1 && p.deviation.terms >= 1);
        anyTerm = anyTerm || p.deviation.terms > 0;
      }
      // Every term spans a gap: no row.
      if (!anyTerm && !breaks.empty() && (plainKinds || 2 * m > longest)) continue;
      row.noise = NoiseAt(x, breaks, m, row, givenNoise, found[r],
                          rows.empty() ? nullptr : &rows.back().noise,
                          rows.size() < 2 ? nullptr : &rows[rows.size() - 2].noise);
      rows.push_back(row);
    }
    std::vector<std::pair<std::size_t, Kind>> intervals;  // row, kind
    for (std::size_t r = before; r < rows.size(); ++r) {
      for (const Kind kind : kinds) {
        if (rows[r].points[KindIndex(kind)].deviation.terms > 0) intervals.emplace_back(r, kind);
      }
    }
    detail::Parallel(threads, intervals.size(), [&](std::size_t i) {
      const auto [r, kind] = intervals[i];
      Point& p = rows[r].points[KindIndex(kind)];
      if (!HasInterval(kind)) {  // a maximum or an rms: no edf, no interval
        p.edf = NaN;
        p.interval = {p.edf, p.edf};
        return;
      }
      p.edf = EdfOfStretches(kind, rows[r].noise.alpha, x.size(), breaks, rows[r].m, origins);
      p.interval = ChiSquaredInterval68(p.deviation.sigma, p.edf);
    });
    for (std::size_t k = first + 1; progress && k <= first + count; ++k)
      progress(k, factors.size());
  }
  AddTheoRows(x, breaks, tau0, spacing, givenNoise, kinds, rows);
  return rows;
}

}  // namespace stability
