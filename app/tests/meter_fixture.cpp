#include "meter_fixture.h"

#include <QFile>

#include "display/reading.h"
#include "kxlink/backend.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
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
  QString out;
  for (const Frame7Seg::TF7Seg* frame : window.F7Seg) {
    QChar shown = QLatin1Char('?');
    for (char c = '0'; c <= '9'; ++c) {
      const Frame7Seg::Segments seg = Frame7Seg::DigitSegments(c);
      bool same = true;
      for (int s = 0; s < 7; ++s) {
        const uint32_t want = seg.lit[static_cast<size_t>(s)] ? Frame7Seg::SegmentOnColour
                                                              : Frame7Seg::SegmentOffColour;
        if (frame->penColour(s + 1) != want) same = false;
      }
      if (same) shown = QLatin1Char(c);
    }
    out += shown;
    if (frame->penColour(8) == Frame7Seg::SegmentOnColour) out += QLatin1Char('.');
  }
  return out;
}

}  // namespace testsupport
