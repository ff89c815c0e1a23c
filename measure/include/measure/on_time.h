// Starting a precise timer so that its tick comes when it is due.
//
// Qt's event loop sleeps for the time to the next timer rounded up to whole
// milliseconds, counted from the moment it goes to sleep. Whatever runs between
// a timer's start and that moment (drawing the reading, say) then makes the
// tick late by up to a millisecond, and on every cycle of a timer that is
// restarted after each one. A timerfd armed for the timer's exact due time
// wakes the loop then; the loop finds the timer due and fires it.
#pragma once

#include <QObject>
#include <QTimer>

#include "timing/clock.h"

class QSocketNotifier;

namespace Freq_Cnt {

// Wakes the event loop of its thread at a moment on the steady clock.
class DueAlarm final : public QObject {
  Q_OBJECT
 public:
  explicit DueAlarm(QObject* parent = nullptr);
  ~DueAlarm() override;
  DueAlarm(const DueAlarm&) = delete;
  DueAlarm& operator=(const DueAlarm&) = delete;

  // Replaces any earlier moment. Returns false if the system refused.
  bool arm(timing::Nanos due);
  // The moment last armed (0 if none).
  timing::Nanos due() const { return due_; }

 signals:
  void rang();

 private:
  void take();

  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
  timing::Nanos due_{0};
};

// Switches `timer` on as ui::SetTimerEnabled does (a running timer is left as
// it is) and, for a precise timer, wakes the event loop when it is due. The
// alarm is a child of the timer, made on first use.
void StartOnTime(QTimer& timer);

}  // namespace Freq_Cnt
