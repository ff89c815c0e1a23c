// A meter wired to a simulated module on a manual clock, in a scratch working
// directory.
#pragma once

#include <QDir>
#include <QString>
#include <QTemporaryDir>
#include <memory>

#include "app/freq_cnt.h"
#include "measure/pacer.h"
#include "sim/sim_module.h"
#include "timing/clock.h"

namespace testsupport {

class MeterFixture {
 public:
  explicit MeterFixture(bool withBitstream = true);
  ~MeterFixture();

  // Has the window wait on the manual clock.
  void attach(TFreq_Cnt_Top& window) const { window.setPacer(pacer.get()); }

  timing::ManualClock clock;
  std::unique_ptr<sim::SimModule> sim;
  std::unique_ptr<Freq_Cnt::ManualPacer> pacer;
  QTemporaryDir workDir;

 private:
  QString previousDir_;
};

// The six frames read back as text, "." after the frame whose point is lit;
// '?' for a frame whose segments show no digit.
QString DisplayedDigits(const TFreq_Cnt_Top& window);

}  // namespace testsupport
