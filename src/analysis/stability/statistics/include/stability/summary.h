// Plain statistics of a run of frequency readings. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <limits>
#include <span>

namespace stability {

struct Summary {
  std::size_t count = 0;
  double mean = 0;
  double sd = 0;  // sample standard deviation (n - 1); 0 for one reading
  double min = 0;
  double max = 0;
  double peakToPeak = 0;
  // Least-squares slope of frequency against elapsed time.
  double driftPerSecond = 0;
  double driftPerDay = 0;
  // Median spacing of the elapsed times (NaN without them) and its ratio to
  // the gate time: 1 means no dead time between readings. 1 without times.
  double medianSpacing = 0;
  double deadTimeRatio = 1;
};

// `elapsed` is empty or as long as `frequencies`; without it reading i is
// taken at i * tau0 for the drift. `gateSeconds` <= 0 means unknown (ratio 1).
// `medianSpacing`: MedianSpacing(elapsed) when known already, else NaN.
Summary Summarize(std::span<const double> frequencies, std::span<const double> elapsed,
                  double gateSeconds, double tau0,
                  double medianSpacing = std::numeric_limits<double>::quiet_NaN());

// Median of the spacings of times; NaN for fewer than two times. Exact, and
// without a copy of the spacings (a few counting passes over the times).
double MedianSpacing(std::span<const double> times);

}  // namespace stability
