#include "stability/drift.h"

#include <cmath>
#include <limits>

namespace stability {

namespace {

// Least squares y = offset + k g(t) for a given regressor g; returns the
// residual sum of squares.
template <typename G>
double FitThrough(std::span<const double> y, std::span<const double> t, const G& g, double& offset,
                  double& k) {
  const double n = static_cast<double>(y.size());
  long double sg = 0;
  long double sy = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    sg += g(t[i]);
    sy += y[i];
  }
  const long double mg = sg / n;
  const long double my = sy / n;
  long double sgg = 0;
  long double sgy = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const long double dg = g(t[i]) - mg;
    sgg += dg * dg;
    sgy += dg * (y[i] - my);
  }
  k = sgg > 0 ? static_cast<double>(sgy / sgg) : 0.0;
  offset = static_cast<double>(my - k * mg);
  long double rss = 0;
  for (std::size_t i = 0; i < y.size(); ++i) {
    const long double r = y[i] - offset - k * g(t[i]);
    rss += r * r;
  }
  return static_cast<double>(rss);
}

// The log model: for each rate the rest is linear; the rate is searched on
// a log scale from 1e-4 to 1e4 per record length, then narrowed.
DriftFit FitLog(std::span<const double> y, std::span<const double> t) {
  const double span = t.back() > t.front() ? t.back() - t.front() : 1.0;
  DriftFit best{DriftModel::Log, 0, 0, 0, 0};
  double bestRss = std::numeric_limits<double>::infinity();
  const auto tryRate = [&](double logRate) {
    const double rate = std::pow(10.0, logRate) / span;
    double offset = 0;
    double scale = 0;
    const double rss = FitThrough(
        y, t, [rate](double x) { return std::log1p(rate * x); }, offset, scale);
    if (rss < bestRss) {
      bestRss = rss;
      best = {DriftModel::Log, offset, 0, scale, rate};
    }
    return rss;
  };
  double bestLog = -4;
  for (double l = -4; l <= 4; l += 0.25) {
    const double before = bestRss;
    tryRate(l);
    if (bestRss < before) bestLog = l;
  }
  // Golden-section search around the best grid point.
  double lo = bestLog - 0.25;
  double hi = bestLog + 0.25;
  const double g = (std::sqrt(5.0) - 1) / 2;
  for (int i = 0; i < 40; ++i) {
    const double a = hi - g * (hi - lo);
    const double b = lo + g * (hi - lo);
    if (tryRate(a) < tryRate(b)) {
      hi = b;
    } else {
      lo = a;
    }
  }
  return best;
}

}  // namespace

const char* DriftModelName(DriftModel model) {
  switch (model) {
    case DriftModel::None:
      return "none";
    case DriftModel::Linear:
      return "linear";
    case DriftModel::Log:
      return "log";
  }
  return "?";
}

std::optional<DriftModel> ParseDriftModel(const std::string& name) {
  for (const DriftModel m : {DriftModel::None, DriftModel::Linear, DriftModel::Log}) {
    if (name == DriftModelName(m)) return m;
  }
  return std::nullopt;
}

double DriftFit::At(double t) const {
  switch (model) {
    case DriftModel::None:
      return 0;
    case DriftModel::Linear:
      return offset + slope * t;
    case DriftModel::Log:
      return offset + scale * std::log1p(rate * t);
  }
  return 0;
}

DriftFit RemoveDrift(std::vector<double>& y, std::span<const double> t, DriftModel model) {
  DriftFit fit;
  if (model == DriftModel::None || y.size() < 3 || t.size() != y.size()) return fit;
  if (model == DriftModel::Linear) {
    fit.model = DriftModel::Linear;
    FitThrough(
        y, t, [](double x) { return x; }, fit.offset, fit.slope);
  } else {
    fit = FitLog(y, t);
  }
  for (std::size_t i = 0; i < y.size(); ++i) y[i] -= fit.At(t[i]);
  return fit;
}

}  // namespace stability
