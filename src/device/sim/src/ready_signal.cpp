#include "ready_signal.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <cstdint>

namespace sim {
namespace {

bool Watch(int epoll, int fd) {
  epoll_event ev{};
  ev.events = EPOLLIN;
  ev.data.fd = fd;
  return epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &ev) == 0;
}

void CloseIfOpen(int fd) {
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::unique_ptr<ReadySignal> ReadySignal::Create() {
  std::unique_ptr<ReadySignal> signal(new ReadySignal());
  signal->epoll_ = epoll_create1(EPOLL_CLOEXEC);
  signal->timer_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  signal->event_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  if (signal->epoll_ < 0 || signal->timer_ < 0 || signal->event_ < 0 ||
      !Watch(signal->epoll_, signal->timer_) || !Watch(signal->epoll_, signal->event_)) {
    return nullptr;  // the destructor closes whatever was opened
  }
  return signal;
}

ReadySignal::~ReadySignal() {
  CloseIfOpen(epoll_);
  CloseIfOpen(timer_);
  CloseIfOpen(event_);
}

void ReadySignal::setNow() {
  disarmTimer();
  if (signalled_) return;
  const uint64_t one = 1;
  signalled_ = ::write(event_, &one, sizeof one) == static_cast<ssize_t>(sizeof one);
}

void ReadySignal::setAt(timing::Nanos at) {
  drainEvent();
  if (at.count() <= 0) at = timing::Nanos(1);  // zero would disarm the timer
  if (armedAt_ == at) return;
  armedAt_ = at;
  timing::ArmTimerFd(timer_, at);
}

void ReadySignal::clear() {
  drainEvent();
  disarmTimer();
}

void ReadySignal::drainEvent() {
  if (!signalled_) return;
  uint64_t value = 0;
  while (::read(event_, &value, sizeof value) > 0) {
  }
  signalled_ = false;
}

void ReadySignal::disarmTimer() {
  if (!armedAt_) return;
  armedAt_.reset();
  timing::DisarmTimerFd(timer_);  // also forgets expirations not yet read
  uint64_t expirations = 0;
  while (::read(timer_, &expirations, sizeof expirations) > 0) {
  }
}

}  // namespace sim
