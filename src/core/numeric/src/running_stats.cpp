#include "numeric/running_stats.h"

#include <algorithm>
#include <cmath>

namespace numeric {
namespace {

// Welford's update of `m` with the n-th value; returns the value's deviation
// from the mean before it.
double Add(detail::Moments& m, double value, uint64_t n) {
  if (n == 1) {
    m = {value, 0, value, value};
    return 0;
  }
  const double delta = value - m.mean;
  m.mean += delta / static_cast<double>(n);
  m.m2 += delta * (value - m.mean);
  m.min = std::min(m.min, value);
  m.max = std::max(m.max, value);
  return delta;
}

// Chan's update of `m` (na values) with `o` (nb values, both at least one;
// n = na + nb, w = na nb / n); returns the difference of the means before it.
double Merge(detail::Moments& m, const detail::Moments& o, double nb, double n, double w) {
  const double delta = o.mean - m.mean;
  m.m2 += o.m2 + delta * delta * w;
  m.mean += delta * nb / n;
  m.min = std::min(m.min, o.min);
  m.max = std::max(m.max, o.max);
  return delta;
}

}  // namespace

void RunningStats::add(double value) {
  Add(m_, value, ++count_);
}

void RunningStats::merge(const RunningStats& other) {
  if (other.count_ == 0) return;
  if (count_ == 0) {
    *this = other;
    return;
  }
  const auto na = static_cast<double>(count_);
  const auto nb = static_cast<double>(other.count_);
  const double n = na + nb;
  Merge(m_, other.m_, nb, n, na * nb / n);
  count_ += other.count_;
}

double RunningStats::standardDeviation() const {
  if (count_ < 2) return 0;
  return std::sqrt(m_.m2 / static_cast<double>(count_ - 1));
}

void RunningPairStats::add(double x, double y) {
  ++count_;
  const double dx = Add(x_, x, count_);
  Add(y_, y, count_);
  // The deviation of x before the update times that of y after it.
  if (count_ > 1) cxy_ += dx * (y - y_.mean);
}

void RunningPairStats::merge(const RunningPairStats& other) {
  if (other.count_ == 0) return;
  if (count_ == 0) {
    *this = other;
    return;
  }
  const auto na = static_cast<double>(count_);
  const auto nb = static_cast<double>(other.count_);
  const double n = na + nb;
  const double w = na * nb / n;
  const double dx = Merge(x_, other.x_, nb, n, w);
  const double dy = Merge(y_, other.y_, nb, n, w);
  cxy_ += other.cxy_ + dx * dy * w;
  count_ += other.count_;
}

}  // namespace numeric
