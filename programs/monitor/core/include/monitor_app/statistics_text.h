// The statistics table's rows and its cells for one time window. Plain C++.
#pragma once

#include <string>
#include <vector>

#include "monitor/feed.h"

namespace monitor_app {

// "Count", "Mean", "σ", "Min", "Max", "Peak-to-peak", "Drift".
std::vector<std::string> StatisticsRows();
// The cells in that order: the mean three decimals finer than the readings'
// resolution, min and max at it, σ and peak-to-peak with their unit, drift
// in Hz/s; a dash for a value that needs more readings than there are.
std::vector<std::string> StatisticsCells(const monitor::Stats& stats, double resolutionHz);

}  // namespace monitor_app
