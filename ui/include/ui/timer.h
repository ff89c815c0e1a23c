// Switching a timer on and off the way the meter's timers work: switching on a
// timer that runs changes nothing (its interval is not restarted).
#pragma once

class QTimer;

namespace ui {

void SetTimerEnabled(QTimer& timer, bool enabled);

}  // namespace ui
