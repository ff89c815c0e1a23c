#include "monitor_app/statistics_text.h"

#include "monitor_app/reading_text.h"
#include "numeric/text.h"

namespace monitor_app {
namespace {

const std::string kDash = "\u2014";

}  // namespace

std::vector<std::string> StatisticsRows() {
  return {"Count", "Mean", "\u03c3", "Min", "Max", "Peak-to-peak", "Drift"};
}

std::vector<std::string> StatisticsCells(const monitor::Stats& stats, double resolutionHz) {
  std::vector<std::string> cells{std::to_string(stats.count)};
  if (stats.count == 0) {
    cells.resize(StatisticsRows().size(), kDash);
    return cells;
  }
  const bool spread = stats.count >= 2;
  cells.push_back(FrequencyDigits(stats.mean, resolutionHz / 1000) + " Hz");
  cells.push_back(spread ? HzText(stats.stddev) : kDash);
  cells.push_back(FrequencyDigits(stats.min, resolutionHz) + " Hz");
  cells.push_back(FrequencyDigits(stats.max, resolutionHz) + " Hz");
  cells.push_back(spread ? HzText(stats.peakToPeak) : kDash);
  cells.push_back(spread ? numeric::Signed(numeric::General(stats.driftHzPerSecond, 3)) + " Hz/s"
                         : kDash);
  return cells;
}

}  // namespace monitor_app
