// Readings far from their neighbours: a counter's reading that a glitch on
// the input, a stale reply or a lost gate made wrong, among good ones.
// Plain C++, no Qt.
//
// The rule (robust, as stability tools use it): each value's residual from
// the median of the OutlierWindow values around it (a moving median, which
// follows drift and steps of the frequency), and the robust standard
// deviation of the residuals, 1.4826 times their median absolute value (the
// MAD: a normal distribution's sd, unmoved by the outliers themselves). A
// value whose residual exceeds OutlierThreshold such deviations is an
// outlier. Up to half the window in a row (5 readings) are found; a longer
// burst is taken as the signal.
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace stability {

inline constexpr std::size_t OutlierWindow = 11;
inline constexpr double OutlierThreshold = 5;
// The MAD of a normal distribution times this is its standard deviation.
inline constexpr double MadToSd = 1.4826;

struct OutlierScan {
  std::vector<std::size_t> indices;  // of the outliers, increasing
  double robustSd = 0;               // 1.4826 MAD of the residuals, at least the floor
};

// The outliers of `values`. `floor` is the least robust deviation to assume:
// a counter's resolution (its readings are known to a count, and most of
// their residuals are 0 when the input is stable); 0 when there is none.
// Fewer than 3 values have none.
OutlierScan FindOutliers(std::span<const double> values, double floor);

}  // namespace stability
