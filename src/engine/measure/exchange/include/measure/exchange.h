// The count exchange with the gateware and the measurement cycle, without a
// window: what the meter's Timer2 cycle, the command-line recorder and the
// network instrument all run.
#pragma once

#include <cstdint>
#include <functional>

#include "link/module.h"
#include "measure/exchange_core.h"
#include "measure/pacer.h"
#include "timing/clock.h"

namespace Freq_Cnt {

// Asked once per pass of a reply wait: true ends the wait at once, without a
// count (the exchange then gives -1).
using GiveUp = std::function<bool()>;

// How a front end other than the window guards its readings against replies
// that do not answer its gate code: a reply that came after an earlier
// request's time-out, or one that stayed in the queue. The window keeps the
// meter's exchange as it is and uses none of it.
struct ReplyGuard {
  // Reads and drops whatever waits in the receive queue before the gate code
  // goes out.
  bool drainFirst = false;
  // A reply complete sooner than its gate time after the send cannot be the
  // answer (the gateware counts for the whole gate first): it is dropped and
  // the wait goes on. One complete later than gate time + `lateMargin` is
  // rejected: the exchange gives no count.
  bool checkTiming = false;
  timing::Nanos lateMargin{0};
};

// The margin a guarded reply may come after its gate time. The driver
// delivers a reply within its latency timer (set to 1 ms) and a USB frame or
// two. Against the simulated module on the steady clock a reply was taken at
// most 4.3 ms after its gate (20,000 readings at 1 ms with the machine's load
// average at 7 to 12; 0.04 ms typical). A tenth of a second is twenty times
// that, and it keeps a reply that is not the answer from being taken on
// timing alone for all but that tenth of a second.
inline constexpr timing::Nanos LateReplyMargin = std::chrono::milliseconds(100);
// How long after its gate ended a reply can still come: past it a reply that
// has not come is lost for good. The replies of the simulated module's late
// fault come 6 s after their gate by default; the time-out is 5 s. A session
// that ended an exchange without its reply sends no further gate code until
// that reply has come or this long after its gate (see OwedReplyWait).
inline constexpr timing::Nanos LatestReply = std::chrono::seconds(10);
inline constexpr ReplyGuard GuardedReplies{true, true, LateReplyMargin};

struct ExchangeResult {
  int32_t count = -1;      // the decoded count, or -1 when no reply ended
  timing::Nanos sent{0};   // when the gate code had been sent (pacer clock)
  timing::Nanos ended{0};  // the clock at the last poll of the receive queue
  bool late = false;       // a reply came, but too long after its gate time
  uint32_t dropped = 0;    // replies dropped for coming sooner than the gate time
};

// One exchange: queues and sends the gate code, then collects the reply until
// a byte tagged as the last one ends it, the time-out passes, or `giveUp` says
// so. Pending events are processed after every poll of the receive queue;
// time passes through `pacer`.
ExchangeResult MeasureExchange(Module& m, Pacer& pacer, int gateCode, const GiveUp& giveUp = {},
                               const ReplyGuard& guard = {});

// One exchange: the count, or -1 when no reply ended within the time-out.
int32_t MeasureCount(Module& m, Pacer& pacer, int gateCode);

struct CycleResult {
  int32_t count = -1;  // the last exchange's count, -1 after a time-out
  int finalCode = 0;   // the gate code the reading is shown with
  int lastCode = 0;    // the gate code of the last exchange made
  bool timedOut = true;
  bool late = false;      // the last exchange's reply came too late (guarded only)
  timing::Nanos sent{0};  // the last exchange's send and end
  timing::Nanos ended{0};
};

// Takes an exchange made at `code` into the cycle's result and gives the
// cycle's next step (its code is then the final code so far).
CycleStep TakeExchange(CycleResult& result, int code, const ExchangeResult& exchange,
                       bool autoFlag);

// One measurement cycle: a single exchange at `startCode`, or with `autoFlag`
// the rising series from `startCode` until the count is large enough. Pending
// events are processed after every exchange. A cycle never runs inside
// another on the same module: a nested call makes no exchange and reports a
// time-out.
CycleResult RunCycle(Module& m, Pacer& pacer, int startCode, bool autoFlag,
                     const GiveUp& giveUp = {}, const ReplyGuard& guard = {});

// True while a cycle is running on the module (its event handlers may be
// nested inside it).
bool CycleRunning(const Module& m);

}  // namespace Freq_Cnt
