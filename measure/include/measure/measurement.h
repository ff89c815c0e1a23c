// The count exchange with the gateware and the measurement cycle.
#pragma once

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <cstdint>

#include "display/reading_display.h"

namespace Freq_Cnt {

// One exchange: sends the gate code, waits for the reply; the count, or -1
// when no reply ended within the time-out.
int32_t MeasureCount(int gateCode);

// The window parts the cycle reads and writes.
struct CycleWidgets {
  QTimer* Timer2 = nullptr;
  QLabel* Label2 = nullptr;
  QAction* Auto1 = nullptr;
  QAction* N1sec1 = nullptr;
  QAction* N500ms1 = nullptr;
  QAction* N100ms1 = nullptr;
  QAction* N10ms1 = nullptr;
  QAction* N1ms1 = nullptr;
  ReadingWidgets reading;
};

// The measurement cycle run on each tick of Timer2.
void Timer2Timer(const CycleWidgets& w);
// True while a cycle is running (its handlers may be nested inside it).
bool CycleRunning();

}  // namespace Freq_Cnt
