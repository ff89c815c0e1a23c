// The count exchange and the measurement cycle as objects that a caller
// drives one pass at a time: whoever owns the wait (the blocking exchange of
// the window and the engine, or one loop that waits on several modules at
// once) calls pass() whenever the module's descriptor is readable or the
// moment of wake() has come.
#pragma once

#include <cstdint>
#include <optional>

#include "link/module.h"
#include "measure/exchange.h"
#include "measure/exchange_core.h"
#include "timing/clock.h"

namespace Freq_Cnt {

// What ends the wait before the next pass besides an event: the descriptor to
// sleep on (-1 for none) and the moment to wake at the latest.
struct Wake {
  int fd = -1;
  timing::Nanos at{0};
};

// One exchange in flight: the constructor sends the gate code (after the
// guard's drain), each pass collects what has arrived.
class ExchangeInFlight {
 public:
  ExchangeInFlight(Module& m, timing::Clock& clock, int gateCode, const ReplyGuard& guard);

  // Collects the bytes that have arrived and reads the clock; true when the
  // exchange is over (a reply ended, or the time-out passed).
  bool pass(timing::Clock& clock);
  // Where to wait before the next pass.
  Wake wake() const;
  // The count (or -1), the send and the last pass.
  ExchangeResult result() const;
  int gateCode() const { return gateCode_; }

 private:
  Module& m_;
  int gateCode_;
  ReplyGuard guard_;
  ReplyDecoder reply_;
  timing::Nanos beforeSend_{0};
  timing::Nanos sent_{0};
  timing::Nanos ended_{0};
  double startTime_ = 0;
  uint32_t dropped_ = 0;
};

// One measurement cycle in flight, without nesting or event processing of its
// own: the exchanges of the gate rule one after the other.
class CycleInFlight {
 public:
  CycleInFlight(Module& m, timing::Clock& clock, int startCode, bool autoFlag,
                const ReplyGuard& guard);

  // One pass of the exchange under way; when it is over, either the next
  // exchange of the cycle starts or the cycle ends. True when it has ended.
  bool pass(timing::Clock& clock);
  Wake wake() const { return exchange_->wake(); }
  const CycleResult& result() const { return result_; }

 private:
  Module& m_;
  bool autoFlag_;
  ReplyGuard guard_;
  std::optional<ExchangeInFlight> exchange_;
  CycleResult result_;
};

// The wait for a reply the module still owes. Each gate code sent is owed one
// reply, the replies come in the order of the codes and carry nothing that
// names their code: a reply that comes after its exchange has ended (a
// time-out, a reply dropped as too soon, a wait given up) would be taken as the
// answer to the next gate code. So the code whose exchange ended without its
// reply is remembered, and nothing new is sent until its reply has come (any
// byte tagged as the last of a reply) or until LatestReply has passed after
// its gate, by when it cannot come any more. Whatever arrives meanwhile is
// read and dropped. A late reply rejected by the guard, or one taken, was the
// exchange's own: nothing is owed after it, as only one code is ever owed.
class OwedReplyWait {
 public:
  // The exchange at `gateCode`, sent at `sent`, ended without its reply.
  void owe(int gateCode, timing::Nanos sent);
  // The module's gateware was configured anew (or the module lost): it owes
  // nothing from before.
  void forgive() { until_.reset(); }
  bool owed() const { return until_.has_value(); }
  // Reads and drops what has arrived; true once nothing is owed any more.
  bool pass(Module& m, timing::Clock& clock);
  Wake wake(const Module& m) const;

 private:
  std::optional<timing::Nanos> until_;
  timing::Nanos lastPass_{0};
};

}  // namespace Freq_Cnt
