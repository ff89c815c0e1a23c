// The count exchange with the gateware and the measurement cycle, on the
// driver wrapper and the transport; waits through the pacer.
#include "measure/exchange.h"

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <span>

#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "measure/exchange_core.h"
#include "measure/pacer.h"

namespace Freq_Cnt {

namespace {

// The bytes the last ReceiveAvailable placed at the start of the receive
// buffer, never more than the buffer holds.
std::span<const uint8_t> ReceivedBytes(const Module& m, uint32_t n) {
  const auto count = std::min<std::size_t>(n, m.RxBuffer.size());
  return {m.RxBuffer.data(), count};
}

// How long the wait between two passes lasts when the driver gives no
// readiness descriptor for a channel that can be read: a short poll, so that a
// reply is taken about as soon as it comes rather than at the time-out.
constexpr timing::Nanos kPollWithoutDescriptor = std::chrono::milliseconds(1);

// What ends the wait between two passes besides an event: the descriptor to
// sleep on (-1 for none) and the moment to wake at the latest.
struct Wake {
  int fd = -1;
  timing::Nanos at{0};
};

// The device's readiness descriptor while ReceiveAvailable would really read,
// or a short poll when the driver has none. After a failed transfer, or with
// the channel closed, it reads nothing, so bytes still waiting in the device
// must not wake every pass: then only the deadline ends the wait.
Wake NextWake(const Module& m, timing::Nanos now, timing::Nanos deadline) {
  if (!m.ChannelOpen || m.LastIoStatus != 0) return {-1, deadline};
  const int fd = KXLinkUnit::Get_USB_Device_ReadyDescriptor(m);
  if (fd >= 0) return {fd, deadline};
  return {-1, std::min(deadline, now + kPollWithoutDescriptor)};
}

// Reads and drops what waits in the receive queue; a queue larger than the
// receive buffer takes several reads.
void Drain(Module& m) {
  constexpr int kMostReads = 8;
  for (int i = 0; i < kMostReads && ReceiveAvailable(m) > 0; ++i) {
  }
}

// Applies the guard's timing rule to a reply that has just ended, `took`
// after the moment before the gate code was written: true when it is to be
// dropped (too soon to be the answer). The module's crystal may run a little
// fast against the computer's clock: a thousandth of the gate is allowed.
bool TooSoon(const ReplyGuard& guard, int gateCode, timing::Nanos took) {
  if (!guard.checkTiming) return false;
  const auto gate = std::chrono::duration<double>(GateForFinalCode(gateCode).seconds * 0.999);
  return took < std::chrono::duration_cast<timing::Nanos>(gate);
}

bool TooLate(const ReplyGuard& guard, int gateCode, timing::Nanos took) {
  if (!guard.checkTiming) return false;
  const auto gate = std::chrono::duration<double>(GateForFinalCode(gateCode).seconds);
  return took > std::chrono::duration_cast<timing::Nanos>(gate) + guard.lateMargin;
}

// Marks a cycle as running on a module for as long as it lives.
class CycleGuard {
 public:
  explicit CycleGuard(Module& m) : m_(m) { m_.CycleRunning = true; }
  ~CycleGuard() { m_.CycleRunning = false; }
  CycleGuard(const CycleGuard&) = delete;
  CycleGuard& operator=(const CycleGuard&) = delete;

 private:
  Module& m_;
};

}  // namespace

ExchangeResult MeasureExchange(Module& m, Pacer& pacer, int gateCode, const GiveUp& giveUp,
                               const ReplyGuard& guard) {
  ExchangeResult result;
  ReplyDecoder reply;
  if (guard.drainFirst) Drain(m);
  // Only a guarded exchange reads the clock before the send: the meter's own
  // exchange keeps its pattern of clock readings.
  const timing::Nanos beforeSend = guard.checkTiming ? pacer.clock().now() : timing::Nanos(0);
  QueueByte(m, static_cast<uint8_t>(gateCode & 0xFF));
  SendQueued(m, 1);

  result.sent = pacer.clock().now();
  const double startTime = ToDateTime(result.sent);
  const timing::Nanos deadline = result.sent + std::chrono::milliseconds(ReplyTimeoutMs);
  reply.ended = false;
  for (;;) {
    reply.feed(ReceivedBytes(m, ReceiveAvailable(m)));
    result.ended = pacer.clock().now();
    if (reply.ended && TooSoon(guard, gateCode, result.ended - beforeSend)) {
      reply = ReplyDecoder{};
      ++result.dropped;
    }
    const bool timedOut = ElapsedAtLeast(ReplyTimeoutMs, startTime, ToDateTime(result.ended));
    QCoreApplication::processEvents();
    if (timedOut || reply.ended) break;
    if (giveUp && giveUp()) break;
    const Wake wake = NextWake(m, result.ended, deadline);
    pacer.pause(wake.fd, wake.at);
  }
  if (reply.ended) {
    result.late = TooLate(guard, gateCode, result.ended - result.sent);
    if (!result.late) result.count = reply.accumulator;
  }
  return result;
}

int32_t MeasureCount(Module& m, Pacer& pacer, int gateCode) {
  return MeasureExchange(m, pacer, gateCode).count;
}

CycleResult RunCycle(Module& m, Pacer& pacer, int startCode, bool autoFlag,
                     const GiveUp& giveUp, const ReplyGuard& guard) {
  CycleResult result;
  result.finalCode = startCode;
  result.lastCode = startCode;
  if (m.CycleRunning) return result;
  const CycleGuard running(m);

  int code = startCode;
  for (;;) {
    const ExchangeResult exchange = MeasureExchange(m, pacer, code, giveUp, guard);
    const CycleStep step = NextCycleStep(code, exchange.count, autoFlag);
    result.count = exchange.count;
    result.late = exchange.late;
    result.lastCode = code;
    result.sent = exchange.sent;
    result.ended = exchange.ended;
    code = step.code;
    QCoreApplication::processEvents();
    if (step.done) break;
  }
  result.finalCode = code;
  result.timedOut = result.count < 0;
  return result;
}

bool CycleRunning(const Module& m) {
  return m.CycleRunning;
}

}  // namespace Freq_Cnt
