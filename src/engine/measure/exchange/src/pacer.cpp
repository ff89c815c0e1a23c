// The ways the reply wait passes time between two polls of the receive queue.
#include "measure/pacer.h"

#include <poll.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <chrono>

namespace Freq_Cnt {

// The wake-up sources of the event-loop wait. They are children of the
// application object, so they never outlive it; the pointers turn null if it
// goes first.
struct EventLoopPacer::Notifier {
  QPointer<QSocketNotifier> readable;
  int fd = -1;
  QPointer<QTimer> deadline;

  void watch(int newFd) {
    if (newFd < 0) {
      if (readable) readable->setEnabled(false);
      return;
    }
    if (!readable || fd != newFd) {
      delete readable.data();
      readable = new QSocketNotifier(newFd, QSocketNotifier::Read, QCoreApplication::instance());
      fd = newFd;
    }
    readable->setEnabled(true);
  }

  void arm(std::chrono::milliseconds interval) {
    if (!deadline) {
      deadline = new QTimer(QCoreApplication::instance());
      deadline->setSingleShot(true);
      deadline->setTimerType(Qt::PreciseTimer);
    }
    deadline->start(interval);
  }

  void disarm() {
    if (readable) readable->setEnabled(false);
    if (deadline) deadline->stop();
  }

  ~Notifier() {
    delete readable.data();
    delete deadline.data();
  }
};

EventLoopPacer::EventLoopPacer() = default;

EventLoopPacer::~EventLoopPacer() {
  delete notifier_;
}

void EventLoopPacer::pause(int fd, timing::Nanos deadline) {
  if (QCoreApplication::instance() == nullptr) return;
  const timing::Nanos remaining = deadline - clock_.now();
  if (remaining <= timing::Nanos::zero()) return;
  if (notifier_ == nullptr) notifier_ = new Notifier;
  notifier_->watch(fd);
  // Rounded up: the time-out is judged in whole milliseconds, so waking a
  // fraction of one after the deadline costs nothing, while rounding down
  // would spin through the last fraction with timers of 0 ms.
  notifier_->arm(std::chrono::ceil<std::chrono::milliseconds>(remaining));
  QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  notifier_->disarm();
}

void PollPacer::pause(int fd, timing::Nanos deadline) {
  const timing::Nanos remaining = deadline - clock_.now();
  if (remaining <= timing::Nanos::zero()) return;
  std::vector<pollfd> fds;
  fds.reserve(alsoWakeOn_.size() + 1);
  if (fd >= 0) fds.push_back({fd, POLLIN, 0});
  for (const int other : alsoWakeOn_) fds.push_back({other, POLLIN, 0});
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(remaining);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((remaining - seconds).count())};
  // A signal or an error ends the wait early; the next pass looks again.
  ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
}

void ManualPacer::pause(int fd, timing::Nanos deadline) {
  const timing::Nanos now = clock_.now();
  if (deadline <= now) {
    clock_.advance(std::chrono::milliseconds(1));
    return;
  }
  timing::Nanos target = deadline;
  // As in the event loop, the module's next event ends the wait early only
  // through its readiness descriptor; without one the wait lasts to its end.
  if (fd >= 0) {
    if (const auto alarm = clock_.nextAlarm()) target = std::min(target, *alarm);
  }
  clock_.advanceTo(target);
}

}  // namespace Freq_Cnt
