#include "timing/clock.h"

#include <sys/timerfd.h>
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

bool ArmTimerFd(int fd, Nanos at) {
  if (at.count() <= 0) at = Nanos(1);
  itimerspec when{};
  when.it_value.tv_sec = static_cast<time_t>(at.count() / 1'000'000'000);
  when.it_value.tv_nsec = static_cast<long>(at.count() % 1'000'000'000);
  return timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) == 0;
}

void DisarmTimerFd(int fd) {
  const itimerspec off{};
  timerfd_settime(fd, 0, &off, nullptr);
}

}  // namespace timing
