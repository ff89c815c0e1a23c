// The measurement cycle run on every tick of Timer2: the gate from the menu,
// the cycle, then the gate label and the reading on the window.
#include "app/cycle.h"

#include <QString>

#include "measure/exchange_core.h"
#include "measure/on_time.h"

namespace Freq_Cnt {

void Timer2Timer(const CycleWidgets& w) {
  if (CycleRunning(*w.module)) return;

  // Switched off through the one rule, so that its alarm does not ring into
  // the cycle.
  SetTimerEnabled(*w.Timer2, false);
  const int code = StartCode(w.N1sec1->isChecked(), w.N500ms1->isChecked(), w.N100ms1->isChecked(),
                             w.N10ms1->isChecked());
  const bool autoFlag = w.Auto1->isChecked();
  const CycleResult cycle = RunCycle(*w.module, *w.pacer, code, autoFlag);
  // Timer2's interval counts from the reply: the labels are set and the event
  // loop draws them while it runs, and the alarm keeps that work from making
  // the next tick late.
  SetTimerEnabled(*w.Timer2, true);

  const GateShown gate = GateForFinalCode(cycle.finalCode);
  w.Label2->setText(
      QString::fromUtf8(gate.label.data(), static_cast<qsizetype>(gate.label.size())));
  if (cycle.timedOut) {
    ShowFrequency(w.reading, 0, gate.seconds);
  } else {
    ShowFrequency(w.reading, cycle.count, gate.seconds);
    AdvanceSpinner(*w.reading.spinner);
  }
}

}  // namespace Freq_Cnt
