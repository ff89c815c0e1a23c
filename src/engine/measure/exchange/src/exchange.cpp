// The count exchange with the gateware and the measurement cycle, on the
// driver wrapper and the transport; waits through the pacer.
#include "measure/exchange.h"

#include <QCoreApplication>

#include "measure/exchange_core.h"
#include "measure/exchange_step.h"
#include "measure/pacer.h"

namespace Freq_Cnt {

namespace {

// Marks a cycle as running on a module for as long as it lives.
class CycleGuard {
 public:
  // The flag is not a count: the destructor clears it outright, so a guard may be made only while
  // no cycle runs on the module.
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
  ExchangeInFlight exchange(m, pacer.clock(), gateCode, guard);
  for (;;) {
    const bool over = exchange.pass(pacer.clock());
    QCoreApplication::processEvents();
    if (over) break;
    // Asked only after a pass that did not finish the exchange, so a reply completed in that pass
    // still counts; giving up leaves the count at -1.
    if (giveUp && giveUp()) break;
    // Worked out after the events, as a handler may have changed the state of the module's
    // channel.
    const Wake wake = exchange.wake();
    pacer.pause(wake.fd, wake.at);
  }
  return exchange.result();
}

CycleStep TakeExchange(CycleResult& result, int code, const ExchangeResult& exchange,
                       bool autoFlag) {
  const CycleStep step = NextCycleStep(code, exchange.count, autoFlag);
  result.count = exchange.count;
  result.late = exchange.late;
  result.lastCode = code;
  result.sent = exchange.sent;
  result.ended = exchange.ended;
  // Can be one past the code just used: with autoFlag, a count of 400 at code 180 gives 181 here,
  // while lastCode stays 180.
  result.finalCode = step.code;
  result.timedOut = result.count < 0;
  return step;
}

int32_t MeasureCount(Module& m, Pacer& pacer, int gateCode) {
  return MeasureExchange(m, pacer, gateCode).count;
}

CycleResult RunCycle(Module& m, Pacer& pacer, int startCode, bool autoFlag, const GiveUp& giveUp,
                     const ReplyGuard& guard) {
  CycleResult result;
  result.finalCode = startCode;
  result.lastCode = startCode;
  // Must come before the guard: a nested call that made one would clear the outer cycle's flag on
  // return. The result's defaults already read as a time-out.
  if (m.CycleRunning) return result;
  const CycleGuard running(m);

  int code = startCode;
  for (;;) {
    const ExchangeResult exchange = MeasureExchange(m, pacer, code, giveUp, guard);
    const CycleStep step = TakeExchange(result, code, exchange, autoFlag);
    code = step.code;
    QCoreApplication::processEvents();
    if (step.done) break;
  }
  return result;
}

bool CycleRunning(const Module& m) {
  return m.CycleRunning;
}

}  // namespace Freq_Cnt
