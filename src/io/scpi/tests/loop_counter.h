// A counter that waits like the engine does: every read runs a nested event
// loop until it is released, either by a single-shot timer (the gate time, or
// no time at all) or by the test. It counts how many reads run at once.
#pragma once

#include <QObject>
#include <vector>

#include "scpi/counter.h"

class QEventLoop;

namespace scpitest {

class LoopCounter : public QObject, public scpi::Counter {
  Q_OBJECT

 public:
  enum class Wait {
    NextTurn,  // a zero-time timer: the event loop turns once
    GateTime,  // as long as the gates of the reading take
    Release,   // until release()
  };

  explicit LoopCounter(double hz = 12345678, Wait wait = Wait::NextTurn) : hz_(hz), wait_(wait) {}

  scpi::CounterReading read(bool autoGate, int gateCode) override;
  std::string serialNumber() const override { return "TV123456"; }

  void setWait(Wait wait) { wait_ = wait; }
  // Ends the read that waits for it.
  void release();

  int active() const { return active_; }
  int maxActive() const { return maxActive_; }
  const std::vector<int>& gateCodes() const { return gateCodes_; }  // of every read asked

 signals:
  void readStarted();

 private:
  double hz_;
  Wait wait_;
  QEventLoop* loop_ = nullptr;
  int active_ = 0;
  int maxActive_ = 0;
  std::vector<int> gateCodes_;
};

}  // namespace scpitest
