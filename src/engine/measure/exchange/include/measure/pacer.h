// How the reply wait passes time between two polls of the receive queue.
#pragma once

#include <vector>

#include "timing/clock.h"

namespace Freq_Cnt {

class Pacer {
 public:
  virtual ~Pacer() = default;
  virtual timing::Clock& clock() = 0;
  // Called after each pass has processed the pending events and decided to go
  // on: returns when `fd` (the device's readiness descriptor, -1 if none) may be
  // readable, an event has been handled, or `deadline` has come.
  virtual void pause(int fd, timing::Nanos deadline) = 0;
};

// Sleeps in the event loop (the meter's normal wait).
class EventLoopPacer final : public Pacer {
 public:
  EventLoopPacer();
  ~EventLoopPacer() override;
  timing::Clock& clock() override { return clock_; }
  void pause(int fd, timing::Nanos deadline) override;

 private:
  struct Notifier;
  timing::SteadyClock clock_;
  Notifier* notifier_ = nullptr;
};

// Goes straight on to the next pass: polls as fast as the thread can go.
class SpinPacer final : public Pacer {
 public:
  timing::Clock& clock() override { return clock_; }
  void pause(int, timing::Nanos) override {}

 private:
  timing::SteadyClock clock_;
};

// Sleeps in poll(2) on the device's descriptor and on `alsoWakeOn` (a
// signal pipe, say) until one is readable or the deadline comes, without
// entering the event loop: for a program that serves nothing else while it
// waits for a reply. It costs a fraction of the event-loop wait per reading;
// events are still processed between the passes of the exchange.
class PollPacer final : public Pacer {
 public:
  explicit PollPacer(std::vector<int> alsoWakeOn = {}) : alsoWakeOn_(std::move(alsoWakeOn)) {}
  timing::Clock& clock() override { return clock_; }
  void pause(int fd, timing::Nanos deadline) override;

 private:
  timing::SteadyClock clock_;
  std::vector<int> alsoWakeOn_;
};

// For tests and the soak: moves a manual clock straight to the next alarm (the
// simulated module's next reply) or the deadline, whichever comes first. As
// with the event-loop wait, the alarm counts only when there is a descriptor
// to wake on; without one the clock moves to the deadline.
class ManualPacer final : public Pacer {
 public:
  explicit ManualPacer(timing::ManualClock& clock) : clock_(clock) {}
  timing::Clock& clock() override { return clock_; }
  void pause(int fd, timing::Nanos deadline) override;

 private:
  timing::ManualClock& clock_;
};

}  // namespace Freq_Cnt
