// Mean, standard deviation, minimum and maximum of a run of readings, kept as
// they come (Welford's update, so a large mean costs no precision).
#pragma once

#include <cstddef>

namespace scpi {

class RunningStatistics {
 public:
  void add(double value);
  void clear() { *this = RunningStatistics(); }

  std::size_t count() const { return count_; }
  double mean() const { return mean_; }
  // Sample standard deviation (n - 1 in the denominator); 0 for a single value.
  double standardDeviation() const;
  double minimum() const { return min_; }
  double maximum() const { return max_; }

 private:
  std::size_t count_ = 0;
  double mean_ = 0;
  double sumSquares_ = 0;  // of the deviations from the mean
  double min_ = 0;
  double max_ = 0;
};

}  // namespace scpi
