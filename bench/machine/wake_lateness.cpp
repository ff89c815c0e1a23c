#include "machine.h"

#include <poll.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "timing/clock.h"

namespace bench {

double WakeLatenessSeconds(std::chrono::nanoseconds sleep, int count) {
  const int fd = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC);
  if (fd < 0) return 0;
  const timing::SteadyClock clock;
  std::vector<double> late;
  for (int i = 0; i < count; ++i) {
    const timing::Nanos due = clock.now() + sleep;
    if (!timing::ArmTimerFd(fd, due)) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, -1) != 1) break;
    const timing::Nanos woke = clock.now();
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
