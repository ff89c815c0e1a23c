#include "loop_counter.h"

#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cmath>

#include "fake_counter.h"
#include "scpi/instrument.h"

namespace scpitest {

scpi::CounterReading LoopCounter::read(bool autoGate, int gateCode) {
  ++active_;
  maxActive_ = std::max(maxActive_, active_);
  gateCodes_.push_back(gateCode);
  scpi::CounterReading reading = SimulatedReading(hz_, autoGate, gateCode);
  QEventLoop loop;
  QEventLoop* const outer = loop_;
  loop_ = &loop;
  emit readStarted();
  if (wait_ != Wait::Release) {
    double seconds = 0;
    if (wait_ == Wait::GateTime) {
      for (int code = autoGate ? scpi::FirstGateCode : reading.gateCode; code <= reading.gateCode;
           ++code) {
        seconds += scpi::GateSeconds(code);
      }
    }
    QTimer::singleShot(static_cast<int>(std::lround(seconds * 1000)), &loop, &QEventLoop::quit);
  }
  loop.exec();
  loop_ = outer;
  --active_;
  return reading;
}

void LoopCounter::release() {
  if (loop_ != nullptr) loop_->quit();
}

}  // namespace scpitest
