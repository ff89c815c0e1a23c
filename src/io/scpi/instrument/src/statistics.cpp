/*
 * Updates mean and spread with each value by Welford's method, so no readings need to be stored.
 */
#include "scpi/statistics.h"

#include <algorithm>
#include <cmath>

namespace scpi {

void RunningStatistics::add(double value) {
  ++count_;
  if (count_ == 1) {
    min_ = max_ = mean_ = value;
    return;
  }
  const double delta = value - mean_;
  mean_ += delta / static_cast<double>(count_);
  // Needs the old and the new mean: 1 then 3 gives delta 2, mean 2, and adds 2 * 1.
  sumSquares_ += delta * (value - mean_);
  min_ = std::min(min_, value);
  max_ = std::max(max_, value);
}

double RunningStatistics::standardDeviation() const {
  if (count_ < 2) return 0;
  return std::sqrt(sumSquares_ / static_cast<double>(count_ - 1));
}

}  // namespace scpi
