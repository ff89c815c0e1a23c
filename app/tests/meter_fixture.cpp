#include "meter_fixture.h"

#include <QFile>

#include "kxlink/backend.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "shown_digits.h"
#include "tarvoprg/backend.h"

namespace testsupport {

MeterFixture::MeterFixture(bool withBitstream) : previousDir_(QDir::currentPath()) {
  KXLinkUnit::ResetState();
  Freq_Cnt::ResetTransport();
  Freq_Cnt::ResetSharedState();
  sim = std::make_unique<tarvosim::SimModule>(clock);
  kxlink::SetBackend(sim.get());
  tarvoprg::SetBackend(sim.get());
  pacer = std::make_unique<Freq_Cnt::ManualPacer>(clock);
  Freq_Cnt::SetPacer(pacer.get());
  QDir::setCurrent(workDir.path());
  if (withBitstream) {
    QFile file(workDir.filePath(QStringLiteral("freq_cnt_top.rbf")));
    if (file.open(QIODevice::WriteOnly)) file.write("bitstream");
  }
}

MeterFixture::~MeterFixture() {
  QDir::setCurrent(previousDir_);
  Freq_Cnt::SetPacer(nullptr);
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
}

QString DisplayedDigits(const TFreq_Cnt_Top& window) {
  return ShownDigits(window.F7Seg);
}

}  // namespace testsupport
