/*
 * Routes both driver backends to one simulated module and moves the process into a scratch
 * directory for as long as the fixture lives.
 */
#include "meter_fixture.h"

#include <QFile>

#include "kxlink/backend.h"
#include "shown_digits.h"
#include "tarvoprg/backend.h"

namespace testsupport {

MeterFixture::MeterFixture(bool withBitstream) : previousDir_(QDir::currentPath()) {
  sim = std::make_unique<sim::SimModule>(clock);
  kxlink::SetBackend(sim.get());
  tarvoprg::SetBackend(sim.get());
  pacer = std::make_unique<Freq_Cnt::ManualPacer>(clock);
  QDir::setCurrent(workDir.path());
  if (withBitstream) {
    QFile file(workDir.filePath(QStringLiteral("freq_cnt_top.rbf")));
    if (file.open(QIODevice::WriteOnly)) file.write("bitstream");
  }
}

// Runs before the members are destroyed: the process leaves the scratch directory before its
// removal, and the backends are reset while the module exists.
MeterFixture::~MeterFixture() {
  QDir::setCurrent(previousDir_);
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
}

QString DisplayedDigits(const TFreq_Cnt_Top& window) {
  return ShownDigits(window.F7Seg);
}

}  // namespace testsupport
