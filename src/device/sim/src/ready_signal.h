// A pollable descriptor that says "received bytes may be waiting" for one
// open channel: readable at once (an eventfd) or from a moment on the
// CLOCK_MONOTONIC time line (a timerfd), both gathered behind one epoll
// descriptor that the caller polls.
#pragma once

#include <memory>
#include <optional>

#include "timing/clock.h"

namespace sim {

class ReadySignal {
 public:
  // nullptr when the kernel refuses a descriptor.
  static std::unique_ptr<ReadySignal> Create();
  ~ReadySignal();
  ReadySignal(const ReadySignal&) = delete;
  ReadySignal& operator=(const ReadySignal&) = delete;

  int fd() const { return epoll_; }
  // Readable now, until clear() or setAt().
  void setNow();
  // Not readable now; readable once CLOCK_MONOTONIC reaches `at`.
  void setAt(timing::Nanos at);
  // Not readable, no timer armed.
  void clear();

 private:
  ReadySignal() = default;
  void drainEvent();
  void disarmTimer();

  int epoll_ = -1;
  int timer_ = -1;
  int event_ = -1;
  // What the descriptors were last told, so that an unchanged state costs no
  // system call.
  bool signalled_ = false;
  std::optional<timing::Nanos> armedAt_;
};

}  // namespace sim
