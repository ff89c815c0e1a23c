// Monotonic time for the meter: the real steady clock, and a manual clock that
// tests and the fault soak move by hand.
#pragma once

#include <chrono>
#include <optional>
#include <set>

namespace timing {

using Nanos = std::chrono::nanoseconds;

class Clock {
 public:
  virtual ~Clock() = default;
  // Time since an arbitrary fixed origin; never goes backwards.
  virtual Nanos now() const = 0;
};

// CLOCK_MONOTONIC, the same clock that timerfd and poll deadlines use.
class SteadyClock final : public Clock {
 public:
  Nanos now() const override;
};

// A clock that stands still until advanced. Parties that expect something to
// happen at a later time (the simulated module's reply, say) register an alarm,
// so that a waiter can jump straight to the next moment anything happens.
class ManualClock final : public Clock {
 public:
  explicit ManualClock(Nanos start = std::chrono::hours(1)) : now_(start) {}
  Nanos now() const override { return now_; }
  void advance(Nanos by) { now_ += by; }
  void advanceTo(Nanos t) {
    if (t > now_) now_ = t;
  }
  void addAlarm(Nanos at) { alarms_.insert(at); }
  // The earliest alarm after now, if any; alarms in the past are dropped.
  std::optional<Nanos> nextAlarm();

 private:
  Nanos now_;
  std::multiset<Nanos> alarms_;
};

// A timerfd made with CLOCK_MONOTONIC, armed to expire at the moment `at` on
// SteadyClock's time line. A moment at or before the origin is taken as 1 ns,
// as zero would disarm it. Returns false if the system refused.
bool ArmTimerFd(int fd, Nanos at);
// Disarms it; an expiration not yet read is forgotten too.
void DisarmTimerFd(int fd);

}  // namespace timing
