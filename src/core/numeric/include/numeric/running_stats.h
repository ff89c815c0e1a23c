// Running statistics: count, mean, spread and range of a stream of values,
// kept as they come with Welford's update (a large mean costs no precision).
// Two of them merge into the statistics of both (Chan's pairwise update), so
// buckets of readings sum up without the readings. No Qt.
#pragma once

#include <cstdint>

namespace numeric {

namespace detail {
// The moments of one variable, without the count.
struct Moments {
  double mean = 0;
  double m2 = 0;  // sum of squared deviations from the mean
  double min = 0;
  double max = 0;
};
}  // namespace detail

class RunningStats {
 public:
  RunningStats() = default;
  RunningStats(uint64_t count, const detail::Moments& moments) : count_(count), m_(moments) {}

  void add(double value);
  void merge(const RunningStats& other);
  void clear() { *this = RunningStats(); }

  uint64_t count() const { return count_; }
  // Mean, minimum and maximum: 0 with no values.
  double mean() const { return m_.mean; }
  double min() const { return m_.min; }
  double max() const { return m_.max; }
  // Sum of the squared deviations from the mean.
  double sumOfSquares() const { return m_.m2; }
  // Sample standard deviation (n - 1 in the denominator); 0 below two values.
  double standardDeviation() const;

 private:
  uint64_t count_ = 0;
  detail::Moments m_;
};

// Two variables taken together, such as time and frequency: the statistics of
// each and their co-moment, which gives the least-squares slope of y over x.
class RunningPairStats {
 public:
  void add(double x, double y);
  void merge(const RunningPairStats& other);

  uint64_t count() const { return count_; }
  RunningStats x() const { return {count_, x_}; }
  RunningStats y() const { return {count_, y_}; }
  // Sum of (x - mean x)(y - mean y).
  double coMoment() const { return cxy_; }
  // The least-squares slope of y over x; 0 while x has not varied.
  double slope() const { return x_.m2 > 0 ? cxy_ / x_.m2 : 0.0; }

 private:
  uint64_t count_ = 0;
  detail::Moments x_;
  detail::Moments y_;
  double cxy_ = 0;
};

}  // namespace numeric
