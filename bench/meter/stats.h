// Order statistics of a sample, for the benchmark's tables.
#pragma once

#include <vector>

namespace bench {

// The p-th percentile (0..100) by the nearest-rank method; 0 for no values.
double Percentile(std::vector<double> values, double p);
inline double Median(const std::vector<double>& values) {
  return Percentile(values, 50);
}
double Mean(const std::vector<double>& values);
double Max(const std::vector<double>& values);

}  // namespace bench
