#include "stability/outliers.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace stability {

namespace {

// Calls visit(i, residual) for each value, its residual from the median of
// the window around it: centred, and shifted inward at the ends so that it
// always holds min(OutlierWindow, n) values. The window is kept sorted, one
// value out and one in per step.
template <typename Visit>
void ForEachResidual(std::span<const double> v, const Visit& visit) {
  const std::size_t n = v.size();
  const std::size_t w = std::min(OutlierWindow, n);
  std::vector<double> window(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(w));
  std::sort(window.begin(), window.end());
  std::size_t low = 0;  // the window is v[low, low + w)
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t want = std::min(i > w / 2 ? i - w / 2 : 0, n - w);
    if (want != low) {  // one step on
      window.erase(std::lower_bound(window.begin(), window.end(), v[low]));
      const double in = v[low + w];
      window.insert(std::upper_bound(window.begin(), window.end(), in), in);
      low = want;
    }
    const double median = w % 2 == 1 ? window[w / 2] : (window[w / 2 - 1] + window[w / 2]) / 2;
    visit(i, v[i] - median);
  }
}

}  // namespace

OutlierScan FindOutliers(std::span<const double> values, double floor) {
  OutlierScan scan;
  if (values.size() < 3) return scan;
  // In float: the scale needs no more, and it costs half a series of memory.
  std::vector<float> magnitude(values.size());
  double largest = 0;
  ForEachResidual(values, [&](std::size_t i, double r) {
    magnitude[i] = static_cast<float>(std::abs(r));
    largest = std::max(largest, std::abs(values[i]));
  });
  const auto middle = magnitude.begin() + static_cast<std::ptrdiff_t>(magnitude.size() / 2);
  std::nth_element(magnitude.begin(), middle, magnitude.end());
  const double mad = *middle;
  std::vector<float>().swap(magnitude);
  // Never below the rounding of the values themselves.
  const double rounding = 4 * std::numeric_limits<double>::epsilon() * largest;
  scan.robustSd = std::max({MadToSd * mad, floor, rounding});
  const double limit = OutlierThreshold * scan.robustSd;
  ForEachResidual(values, [&](std::size_t i, double r) {
    if (std::abs(r) > limit) scan.indices.push_back(i);
  });
  return scan;
}

}  // namespace stability
