#include "timing/clock.h"

#include <time.h>

namespace timing {

Nanos SteadyClock::now() const {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return std::chrono::seconds(ts.tv_sec) + Nanos(ts.tv_nsec);
}

std::optional<Nanos> ManualClock::nextAlarm() {
  alarms_.erase(alarms_.begin(), alarms_.upper_bound(now_));
  if (alarms_.empty()) return std::nullopt;
  return *alarms_.begin();
}

}  // namespace timing
