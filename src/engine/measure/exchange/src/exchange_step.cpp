// The exchange and the cycle one pass at a time, on the driver wrapper and the
// transport.
#include "measure/exchange_step.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "link/kxlink_unit.h"
#include "link/transport.h"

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

// Reads and drops what waits in the receive queue; a queue larger than the
// receive buffer takes several reads.
void Drain(Module& m) {
  constexpr int kMostReads = 8;
  for (int i = 0; i < kMostReads && ReceiveAvailable(m) > 0; ++i) {
  }
}

timing::Nanos GateTime(int gateCode, double share) {
  const auto gate = std::chrono::duration<double>(GateForFinalCode(gateCode).seconds * share);
  return std::chrono::duration_cast<timing::Nanos>(gate);
}

// A reply that ended `took` after the moment before the gate code was written
// is too soon to be the answer: the gateware counts for the whole gate first.
// The module's crystal may run a little fast against the computer's clock: a
// thousandth of the gate is allowed.
bool TooSoon(const ReplyGuard& guard, int gateCode, timing::Nanos took) {
  return guard.checkTiming && took < GateTime(gateCode, 0.999);
}

bool TooLate(const ReplyGuard& guard, int gateCode, timing::Nanos took) {
  return guard.checkTiming && took > GateTime(gateCode, 1.0) + guard.lateMargin;
}

// The device's readiness descriptor while ReceiveAvailable would really read,
// or a short poll after `lastPass` when the driver has none. After a failed
// transfer, or with the channel closed, it reads nothing, so bytes still
// waiting in the device must not wake every pass: then only the deadline ends
// the wait.
Wake WakeFor(const Module& m, timing::Nanos deadline, timing::Nanos lastPass) {
  if (!m.ChannelOpen || m.LastIoStatus != 0) return {-1, deadline};
  const int fd = KXLinkUnit::Get_USB_Device_ReadyDescriptor(m);
  if (fd >= 0) return {fd, deadline};
  return {-1, std::min(deadline, lastPass + kPollWithoutDescriptor)};
}

}  // namespace

ExchangeInFlight::ExchangeInFlight(Module& m, timing::Clock& clock, int gateCode,
                                   const ReplyGuard& guard)
    : m_(m), gateCode_(gateCode), guard_(guard) {
  if (guard_.drainFirst) Drain(m_);
  // Only a guarded exchange reads the clock before the send: the meter's own
  // exchange keeps its pattern of clock readings.
  if (guard_.checkTiming) beforeSend_ = clock.now();
  QueueByte(m_, static_cast<uint8_t>(gateCode & 0xFF));
  SendQueued(m_, 1);
  sent_ = clock.now();
  ended_ = sent_;
  startTime_ = ToDateTime(sent_);
}

bool ExchangeInFlight::pass(timing::Clock& clock) {
  reply_.feed(ReceivedBytes(m_, ReceiveAvailable(m_)));
  ended_ = clock.now();
  if (reply_.ended && TooSoon(guard_, gateCode_, ended_ - beforeSend_)) {
    reply_ = ReplyDecoder{};
    ++dropped_;
  }
  const bool timedOut = ElapsedAtLeast(ReplyTimeoutMs, startTime_, ToDateTime(ended_));
  return timedOut || reply_.ended;
}

// The device's readiness descriptor while ReceiveAvailable would really read,
// or a short poll when the driver has none. After a failed transfer, or with
// the channel closed, it reads nothing, so bytes still waiting in the device
// must not wake every pass: then only the deadline ends the wait.
Wake ExchangeInFlight::wake() const {
  return WakeFor(m_, sent_ + std::chrono::milliseconds(ReplyTimeoutMs), ended_);
}

ExchangeResult ExchangeInFlight::result() const {
  ExchangeResult result;
  result.sent = sent_;
  result.ended = ended_;
  result.dropped = dropped_;
  if (reply_.ended) {
    result.late = TooLate(guard_, gateCode_, ended_ - sent_);
    if (!result.late) result.count = reply_.accumulator;
  }
  return result;
}

CycleInFlight::CycleInFlight(Module& m, timing::Clock& clock, int startCode, bool autoFlag,
                             const ReplyGuard& guard)
    : m_(m), autoFlag_(autoFlag), guard_(guard) {
  exchange_.emplace(m, clock, startCode, guard);
  result_.finalCode = startCode;
  result_.lastCode = startCode;
}

bool CycleInFlight::pass(timing::Clock& clock) {
  if (!exchange_->pass(clock)) return false;
  const CycleStep step =
      TakeExchange(result_, exchange_->gateCode(), exchange_->result(), autoFlag_);
  if (step.done) return true;
  exchange_.emplace(m_, clock, step.code, guard_);
  return false;
}

void OwedReplyWait::owe(int gateCode, timing::Nanos sent) {
  until_ = sent + GateTime(gateCode, 1.0) + LatestReply;
}

bool OwedReplyWait::pass(Module& m, timing::Clock& clock) {
  if (!until_) return true;
  bool replyEnded = false;
  for (const uint8_t byte : ReceivedBytes(m, ReceiveAvailable(m))) {
    replyEnded = replyEnded || EndsReply(byte);
  }
  lastPass_ = clock.now();
  if (replyEnded || lastPass_ >= *until_) until_.reset();
  return !until_;
}

Wake OwedReplyWait::wake(const Module& m) const {
  return WakeFor(m, until_.value_or(lastPass_), lastPass_);
}

}  // namespace Freq_Cnt
