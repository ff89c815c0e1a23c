// The whole meter under a seeded random mix of every fault the simulated module
// can inject: driver statuses on every operation, short writes, broken and late
// replies, oversized queue counts, long and unterminated texts, unplugging,
// jitter, gate changes and reconnects. Time runs on a manual clock, so time-outs
// cost nothing; the error boxes are answered at once.
#pragma once

#include <QString>
#include <chrono>
#include <cstdint>
#include <map>
#include <string>

#include "measure/pacer.h"
#include "soak_options.h"
#include "timing/clock.h"

namespace soak {

struct Result {
  uint64_t exchanges = 0;
  uint64_t cycles = 0;
  std::map<std::string, uint64_t> faults;    // fault kind -> times injected
  std::map<std::string, uint64_t> outcomes;  // readings, time-outs, reconnects, probes
  std::map<std::string, uint64_t> boxes;     // box text prefix -> times shown
  // Memory in use after the first tenth of the exchanges and at the end (bytes):
  // the resident set, or under AddressSanitizer the live heap, which leaves out
  // the sanitizer's quarantine of freed blocks.
  std::string memoryKind;
  int64_t memoryAtTenth = -1;
  int64_t memoryAtEnd = -1;
  int64_t maxRssKiB = 0;
  QString failure;  // the first check that did not hold, empty if all held
};

// Runs the meter in this process's QApplication until `exchanges` exchanges have
// been made or a check fails.
Result Run(const Options& options);

// A text for the printed summary.
QString Summary(const Options& options, const Result& result);

// The pacer of the soak: the manual pacer, counting the exchanges it serves.
// An exchange reads the clock once when it starts and once in each pass, and
// pauses between passes, so a read that follows a pass without a pause is the
// start of the next exchange.
class CountingPacer final : public Freq_Cnt::Pacer {
 public:
  explicit CountingPacer(timing::ManualClock& clock) : clock_(clock), inner_(clock) {}
  timing::Clock& clock() override;
  void pause(int fd, timing::Nanos deadline) override;
  uint64_t exchanges() const { return exchanges_; }

 private:
  enum class State { Idle, Started, Passed, Paused };
  timing::ManualClock& clock_;
  Freq_Cnt::ManualPacer inner_;
  State state_ = State::Idle;
  uint64_t exchanges_ = 0;
};

// The six frames as testsupport::DisplayedDigits reads them, for a count shown
// at a gate time.
QString ExpectedDigits(int32_t count, double gateSeconds);

// The category of a box text for the summary: the routine name of a driver
// status box, "<name> A Not Found", the first line of the configuration boxes.
std::string BoxCategory(const QString& text);

}  // namespace soak
