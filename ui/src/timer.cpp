#include "ui/timer.h"

#include <QTimer>

namespace ui {

void SetTimerEnabled(QTimer& timer, bool enabled) {
  if (!enabled) {
    timer.stop();
  } else if (!timer.isActive()) {
    timer.start();
  }
}

}  // namespace ui
