#include "machine.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace bench {

namespace {

std::chrono::nanoseconds Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
}

}  // namespace

double WakeLatenessSeconds(std::chrono::nanoseconds sleep, int count) {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (fd < 0) return 0;
  std::vector<double> late;
  for (int i = 0; i < count; ++i) {
    const std::chrono::nanoseconds due = Now() + sleep;
    itimerspec when{};
    when.it_value.tv_sec = static_cast<time_t>(due.count() / 1000000000);
    when.it_value.tv_nsec = static_cast<long>(due.count() % 1000000000);
    if (timerfd_settime(fd, TFD_TIMER_ABSTIME, &when, nullptr) != 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) != 1) break;
    const std::chrono::nanoseconds woke = Now();
    uint64_t expirations = 0;
    if (read(fd, &expirations, sizeof expirations) < 0) break;
    late.push_back(std::chrono::duration<double>(woke - due).count());
  }
  close(fd);
  if (late.empty()) return 0;
  std::nth_element(late.begin(), late.begin() + static_cast<long>(late.size() / 2), late.end());
  return late[late.size() / 2];
}

}  // namespace bench
