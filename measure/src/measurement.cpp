// The count exchange with the gateware and the measurement cycle run on every
// tick of Timer2.
#include "measure/measurement.h"

#include <QCoreApplication>
#include <QString>
#include <algorithm>
#include <chrono>
#include <span>

#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "measure/exchange_core.h"
#include "measure/pacer.h"
#include "ui/timer.h"

namespace Freq_Cnt {

namespace {

bool g_cycleRunning = false;

// The bytes the last ReceiveAvailable placed at the start of RxBuffer, never
// more than the buffer holds.
std::span<const uint8_t> ReceivedBytes(uint32_t n) {
  const auto count = std::min<std::size_t>(n, KXLinkUnit::RxBuffer.size());
  return {KXLinkUnit::RxBuffer.data(), count};
}

// The descriptor to sleep on: only while ReceiveAvailable would really read.
// After a failed transfer it reads nothing, so bytes still waiting in the
// device must not wake every pass.
int ReadyDescriptor() {
  if (!ChannelOpen || KXLinkUnit::LastIoStatus != 0) return -1;
  return KXLinkUnit::Get_USB_Device_ReadyDescriptor();
}

// Marks a cycle as running for as long as it lives.
class CycleGuard {
 public:
  CycleGuard() { g_cycleRunning = true; }
  ~CycleGuard() { g_cycleRunning = false; }
  CycleGuard(const CycleGuard&) = delete;
  CycleGuard& operator=(const CycleGuard&) = delete;
};

}  // namespace

int32_t MeasureCount(int gateCode) {
  int32_t result = -1;
  ReplyDecoder reply;
  QueueByte(static_cast<uint8_t>(gateCode & 0xFF));
  SendQueued(1);

  Pacer& pacer = CurrentPacer();
  const timing::Nanos started = pacer.clock().now();
  const double startTime = ToDateTime(started);
  const timing::Nanos deadline = started + std::chrono::milliseconds(ReplyTimeoutMs);
  reply.ended = false;
  for (;;) {
    reply.feed(ReceivedBytes(ReceiveAvailable()));
    const bool timedOut =
        ElapsedAtLeast(ReplyTimeoutMs, startTime, ToDateTime(pacer.clock().now()));
    QCoreApplication::processEvents();
    if (timedOut || reply.ended) break;
    pacer.pause(ReadyDescriptor(), deadline);
  }
  if (reply.ended) result = reply.accumulator;
  return result;
}

void Timer2Timer(const CycleWidgets& w) {
  if (g_cycleRunning) return;
  const CycleGuard guard;

  w.Timer2->stop();
  int code = StartCode(w.N1sec1->isChecked(), w.N500ms1->isChecked(), w.N100ms1->isChecked(),
                       w.N10ms1->isChecked());
  const bool autoFlag = w.Auto1->isChecked();

  int32_t count = 0;
  bool timedOut = false;
  for (;;) {
    count = MeasureCount(code);
    timedOut = count < 0;
    if (count < AutoThreshold && autoFlag) ++code;
    QCoreApplication::processEvents();
    if (count >= AutoThreshold || code == AutoStopMark || !autoFlag || timedOut) break;
  }

  const GateShown gate = GateForFinalCode(code);
  w.Label2->setText(
      QString::fromUtf8(gate.label.data(), static_cast<qsizetype>(gate.label.size())));
  if (timedOut) {
    ShowFrequency(w.reading, 0, gate.seconds);
  } else {
    ShowFrequency(w.reading, count, gate.seconds);
    AdvanceSpinner(*w.reading.spinner);
  }
  ui::SetTimerEnabled(*w.Timer2, true);
}

bool CycleRunning() {
  return g_cycleRunning;
}

}  // namespace Freq_Cnt
