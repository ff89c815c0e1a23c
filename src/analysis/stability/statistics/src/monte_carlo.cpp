// Power-law noise and the Monte Carlo of interval coverage (see monte_carlo.h).
#include "stability/monte_carlo.h"

#include <algorithm>
#include <cmath>

#include "parallel.h"
#include "stability/noise.h"

namespace stability {

std::vector<double> PowerLawNoise(int alpha, std::size_t n, std::mt19937_64& rng) {
  std::normal_distribution<double> normal;
  // Phase noise (alpha > 0) is generated as phase with exponent alpha - 2,
  // one point more, and differenced.
  const int exponent = alpha > 0 ? alpha - 2 : alpha;
  const std::size_t count = alpha > 0 ? n + 1 : n;
  std::vector<double> out(count, 0.0);
  if (exponent == -2) {
    // A reading is the mean frequency over its gate, and random-walk
    // frequency wanders within the gate too: each value is the mean of a
    // walk taken in Fine steps across it, so neighbouring differences carry
    // the correlation of averaged Brownian motion (1/4), not none.
    constexpr std::size_t Fine = 16;
    const double step = 1 / std::sqrt(double{Fine});
    double walk = 0;
    for (std::size_t i = 0; i < count; ++i) {
      double sum = 0;
      for (std::size_t k = 0; k < Fine; ++k) {
        walk += step * normal(rng);
        sum += walk;
      }
      out[i] = sum / double{Fine};
    }
    return out;
  }
  std::vector<double> white(count);
  for (double& v : white) v = normal(rng);
  if (exponent == 0) {
    out = white;
  } else {  // -1: h_k = h_{k-1} (k - 1/2) / k
    std::vector<double> h(count);
    h[0] = 1;
    for (std::size_t k = 1; k < count; ++k)
      h[k] = h[k - 1] * (static_cast<double>(k) - 0.5) / static_cast<double>(k);
    for (std::size_t i = 0; i < count; ++i) {
      for (std::size_t k = 0; k <= i; ++k) out[i] += h[k] * white[i - k];
    }
  }
  if (alpha > 0) {
    for (std::size_t i = 0; i < n; ++i) out[i] = out[i + 1] - out[i];
    out.pop_back();
  }
  return out;
}

std::vector<CoverageCell> NoiseCoverage(std::size_t series, std::size_t length,
                                        std::span<const Kind> kinds,
                                        std::span<const std::size_t> factors, std::uint64_t seed) {
  std::vector<CoverageCell> cells;
  const std::size_t points = length + 1;
  for (int alpha = MaxAlpha; alpha >= MinAlpha; --alpha) {
    // Per series and factor: each kind's sigma and interval, and the noise named.
    struct Result {
      std::vector<Point> points;  // kinds x factors
      std::vector<int> noise;     // factors
    };
    std::vector<Result> results(series);
    const auto stream = static_cast<std::uint64_t>(MaxAlpha - alpha);
    detail::Parallel(detail::Threads(), series, [&](std::size_t s) {
      std::mt19937_64 rng(seed ^ (stream << 56) ^
                          (static_cast<std::uint64_t>(s) * 0x9E3779B97F4A7C15ull));
      const std::vector<double> x = CentredPhase(PowerLawNoise(alpha, length, rng), 1.0);
      const std::vector<TauRow> table =
          StabilityTableOfPhase(x, 1.0, 0, TauSpacing::Octave, std::nullopt, kinds);
      Result& r = results[s];
      for (const std::size_t m : factors) {
        const auto row =
            std::find_if(table.begin(), table.end(), [m](const TauRow& t) { return t.m == m; });
        r.noise.push_back(row == table.end() ? MaxAlpha + 1 : row->noise.alpha);
        for (const Kind kind : kinds) {
          r.points.push_back(row == table.end() ? Point{} : row->points[KindIndex(kind)]);
        }
      }
    });
    for (std::size_t f = 0; f < factors.size(); ++f) {
      for (std::size_t k = 0; k < kinds.size(); ++k) {
        const std::size_t at = f * kinds.size() + k;
        CoverageCell cell{alpha, kinds[k], factors[f]};
        double sum = 0;
        std::size_t n = 0;
        for (const Result& r : results) {
          if (r.points[at].deviation.terms == 0) continue;
          sum += r.points[at].deviation.sigma * r.points[at].deviation.sigma;
          ++n;
        }
        if (n == 0) continue;
        cell.truth = std::sqrt(sum / static_cast<double>(n));
        const double edfGiven = Edf(kinds[k], alpha, points, factors[f]);
        std::size_t autoIn = 0;
        std::size_t givenIn = 0;
        std::size_t right = 0;
        for (const Result& r : results) {
          const Point& p = r.points[at];
          if (p.deviation.terms == 0) continue;
          autoIn += p.interval.low <= cell.truth && cell.truth <= p.interval.high;
          const Interval given = ChiSquaredInterval68(p.deviation.sigma, edfGiven);
          givenIn += given.low <= cell.truth && cell.truth <= given.high;
          right += r.noise[f] == alpha;
        }
        cell.coveredAuto = static_cast<double>(autoIn) / static_cast<double>(n);
        cell.coveredGiven = static_cast<double>(givenIn) / static_cast<double>(n);
        cell.rightNoise = static_cast<double>(right) / static_cast<double>(n);
        cells.push_back(cell);
      }
    }
  }
  return cells;
}

}  // namespace stability
