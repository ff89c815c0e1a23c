// The whole meter wired to a simulated module on the real steady clock, and
// the instruments the benchmark reads it with: a pass-through pacer that notes
// when the exchange last looked at the clock, a log of exchanges and cycles
// built from the module's trace, and a count of paint events.
#pragma once

#include <QEventLoop>
#include <QObject>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/freq_cnt.h"
#include "measure/pacer.h"
#include "sim/sim_module.h"
#include "timing/clock.h"

namespace bench {

using timing::Nanos;

// The steady clock, remembering the last time it was read.
class RecordingClock final : public timing::Clock {
 public:
  Nanos now() const override {
    last_ = steady_.now();
    return last_;
  }
  Nanos last() const { return last_; }

 private:
  timing::SteadyClock steady_;
  mutable Nanos last_{0};
};

// Passes every wait on to another pacer; the exchange reads the time from a
// RecordingClock, so the last reading before an exchange returns is known.
class RecordingPacer final : public Freq_Cnt::Pacer {
 public:
  explicit RecordingPacer(Freq_Cnt::Pacer& inner) : inner_(inner) {}
  timing::Clock& clock() override { return clock_; }
  void pause(int fd, Nanos deadline) override { inner_.pause(fd, deadline); }
  Nanos lastRead() const { return clock_.last(); }

 private:
  Freq_Cnt::Pacer& inner_;
  RecordingClock clock_;
};

// One count exchange, on the monotonic clock.
struct Exchange {
  int code = 0;
  Nanos sent{0};       // the gate code reached the module
  Nanos available{0};  // the reply became readable (zero: none seen)
  Nanos ended{0};      // the exchange's last clock reading, just before it returns
  Nanos gate() const;  // the gate time of the code
};

// One measurement cycle: its exchanges and the moment its handler returned.
struct Cycle {
  std::vector<Exchange> exchanges;
  Nanos ended{0};
};

// Builds exchanges and cycles from the module's trace lines.
class ExchangeLog {
 public:
  void setPacer(const RecordingPacer* pacer) { pacer_ = pacer; }
  void setEnabled(bool on);
  void clear();
  void onTrace(const std::string& line);
  void onCycleEnd(Nanos at);
  const std::vector<Cycle>& cycles() const { return cycles_; }

 private:
  void closeExchange();
  const RecordingPacer* pacer_ = nullptr;
  bool enabled_ = false;
  std::optional<Exchange> open_;
  Cycle current_;
  std::vector<Cycle> cycles_;
};

// Counts paint events delivered to any widget of the application.
class PaintCounter final : public QObject {
  Q_OBJECT
 public:
  uint64_t paints() const { return paints_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  uint64_t paints_ = 0;
};

// The meter as the program runs it: a scratch working directory holding the
// configuration file, the simulated module as both libraries' backend, the
// main window created, connected and shown.
class MeterRig final : public QObject {
  Q_OBJECT
 public:
  MeterRig();
  ~MeterRig() override;

  TFreq_Cnt_Top& window() { return *window_; }
  sim::SimModule& sim() { return *sim_; }
  ExchangeLog& log() { return log_; }
  PaintCounter& paintCounter() { return paints_; }

  // Sends the trace to the log (true) or switches the trace off.
  void trace(bool on);
  // Counts paint events (true), or lets events pass unwatched.
  void countPaints(bool on);
  // Cycles ended so far, and when the last one ended.
  uint64_t cyclesEnded() const { return cyclesEnded_; }
  Nanos lastCycleEnd() const { return lastCycleEnd_; }
  // Runs the event loop until `done` holds at the end of a cycle; false when
  // no cycle ended within `patience` (a box waiting for an answer, say).
  bool runUntil(const std::function<bool()>& done, Nanos patience);
  // Runs at least `cycles` further cycles and at least `duration`, counted
  // from the end of the last cycle.
  bool runFor(uint64_t cycles, Nanos duration);

 private:
  void onCycleEnd();
  void onPatienceOver();

  QTemporaryDir workDir_;
  QString previousDir_;
  timing::SteadyClock clock_;
  std::unique_ptr<sim::SimModule> sim_;
  std::unique_ptr<TFreq_Cnt_Top> window_;
  ExchangeLog log_;
  PaintCounter paints_;
  uint64_t cyclesEnded_ = 0;
  Nanos lastCycleEnd_{0};
  QEventLoop* loop_ = nullptr;
  std::function<bool()> done_;
  bool stalled_ = false;
};

// Resident memory of the process, in kB.
struct Memory {
  long maxRssKb = 0;  // getrusage ru_maxrss
  long vmRssKb = 0;   // /proc/self/status VmRSS
};
Memory ReadMemory();

// CPU time of the process (user + system), and its two parts.
struct CpuTimes {
  Nanos total{0};
  Nanos user{0};
  Nanos system{0};
};
CpuTimes ReadCpu();

Nanos SteadyNow();

}  // namespace bench
