// The fixture of the simulated module's tests: a module on a manual clock,
// installed as the backend of both libraries, and helpers to open its first
// channel and to see when bytes arrive.
#pragma once

#include <gtest/gtest.h>
#include <poll.h>

#include <utility>
#include <vector>

#include "kx_calls.h"
#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "timing/clock.h"

namespace sim {

// Whether `fd` is readable within `timeout_ms`.
inline bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kxlink::SetBackend(&sim);
    tarvoprg::SetBackend(&sim);
  }
  void TearDown() override {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
  }
  KX_HANDLE openA() {
    KX_HANDLE h = 0;
    EXPECT_EQ(Open(sim.moduleSerial() + "A", &h), KX_OK);
    return h;
  }
  // Steps the manual clock from alarm to alarm and records, relative to the
  // start, when bytes become readable and which.
  std::vector<std::pair<timing::Nanos, Bytes>> drain(KX_HANDLE h, timing::Nanos start) {
    std::vector<std::pair<timing::Nanos, Bytes>> events;
    while (auto next = clock.nextAlarm()) {
      clock.advanceTo(*next);
      if (Waiting(h) > 0) events.emplace_back(clock.now() - start, ReadAll(h));
    }
    return events;
  }

  timing::ManualClock clock;
  SimModule sim{clock};
};

}  // namespace sim
