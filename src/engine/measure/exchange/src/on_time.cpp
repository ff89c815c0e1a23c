#include "measure/on_time.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cstdint>

namespace Freq_Cnt {

DueAlarm::DueAlarm(QObject* parent) : QObject(parent) {
  fd_ = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &DueAlarm::take);
}

DueAlarm::~DueAlarm() {
  delete notifier_;  // before the descriptor it watches is closed
  if (fd_ >= 0) ::close(fd_);
}

bool DueAlarm::arm(timing::Nanos due) {
  if (fd_ < 0 || !timing::ArmTimerFd(fd_, due)) return false;
  due_ = due;
  return true;
}

void DueAlarm::disarm() {
  if (fd_ < 0) return;
  timing::DisarmTimerFd(fd_);
  due_ = timing::Nanos{0};
}

void DueAlarm::take() {
  uint64_t expirations = 0;
  // EAGAIN: re-armed for a later moment after it became readable.
  if (::read(fd_, &expirations, sizeof expirations) == static_cast<ssize_t>(sizeof expirations)) {
    emit rang();
  }
}

void SetTimerEnabled(QTimer& timer, bool enabled) {
  auto* alarm = timer.findChild<DueAlarm*>(QString(), Qt::FindDirectChildrenOnly);
  if (!enabled) {
    timer.stop();
    if (alarm != nullptr) alarm->disarm();
    return;
  }
  if (timer.isActive()) return;
  timer.start();
  if (timer.timerType() != Qt::PreciseTimer) return;
  // Read after the start, so never before the moment Qt counts the timer due.
  const timing::Nanos due = timing::SteadyClock().now() + timer.intervalAsDuration();
  if (alarm == nullptr) alarm = new DueAlarm(&timer);
  alarm->arm(due);
}

}  // namespace Freq_Cnt
