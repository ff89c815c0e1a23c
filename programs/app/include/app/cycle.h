// The measurement cycle of the window, over the count exchange: the gate
// from the menu's check marks, the labels and the reading from the result.
#pragma once

#include <QAction>
#include <QLabel>
#include <QTimer>
#include <cstdint>

#include "display/reading_display.h"
#include "measure/exchange.h"

namespace Freq_Cnt {

// The window parts the cycle reads and writes, and the module and pacer it
// measures with.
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
  Module* module = nullptr;
  Pacer* pacer = nullptr;
};

// The measurement cycle run on each tick of Timer2.
void Timer2Timer(const CycleWidgets& w);

}  // namespace Freq_Cnt
