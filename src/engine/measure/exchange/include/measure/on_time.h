// Switching the meter's timers on and off, so that a precise timer's tick
// comes when it is due.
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
  // Forgets the moment armed, if it has not come.
  void disarm();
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

// The one rule for switching the meter's timers: switching on a timer that
// runs changes nothing (its interval is not restarted). A precise timer that
// is switched on also has the event loop woken when it is due, by an alarm
// that is a child of the timer, made on first use; switching it off disarms
// the alarm.
void SetTimerEnabled(QTimer& timer, bool enabled);

}  // namespace Freq_Cnt
