// Internal to the soak: the run itself, whose steps are in two files:
// soak_faults.cpp injects the faults and does what a user and the cable do,
// soak_cycles.cpp runs the cycles, checks them and brings the meter back to
// a fault-free cycle that must show the right reading.
#pragma once

#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <thread>

#include "app/freq_cnt.h"
#include "meter_fixture.h"
#include "soak_harness.h"
#include "testsupport/dialog_recorder.h"
#include "timing/clock.h"

namespace soak {

inline constexpr timing::Nanos kCycleGap = std::chrono::milliseconds(10);  // Timer2's interval
inline constexpr int kMaxBoxDepth = 3;  // how deeply nested a box the soak still acts under

// The memory the run holds now (bytes): the resident set, or under
// AddressSanitizer the live heap; and which of the two it is.
int64_t MemoryInUse();
const char* MemoryKind();

// Watches the main thread from the side: a cycle that never ends is a hang,
// which no check on the main thread could report.
class Watchdog {
 public:
  explicit Watchdog(uint64_t seed) : seed_(seed), thread_([this] { watch(); }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  void beat(uint64_t step) {
    step_ = step;
    ++beats_;
  }

 private:
  void watch();
  const uint64_t seed_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> beats_{0};
  std::atomic<uint64_t> step_{0};
  std::thread thread_;
};

// One run: the meter, the simulated module on a manual clock, the random
// choices of its seed, and what it counted so far.
class Harness {
 public:
  explicit Harness(const Options& options);
  Result run();

 private:
  // Random choices
  bool coin(double p) { return std::bernoulli_distribution(p)(rng_); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint32_t randomStatus();
  double randomFrequency();

  // Steps
  void episode();
  void faultStep();
  void injectFaults(bool midCycle);
  void postNestedAction();
  void changeMenu();
  void changeBus();
  void unplug();
  void replug();
  void tick();
  void runCycle(bool topLevel);
  void pressConnect();
  void letTimer1Tick();
  bool recover();
  void flushChannel();
  bool channelAlive();
  bool channelHeld();
  void closeLostHandles();
  void probe();
  void onBox(const testsupport::RecordedDialog& box);

  // Checks
  void checkTopLevel();
  void fail(const QString& what);
  bool connectShown() const { return !window_->Button1->isHidden(); }
  Freq_Cnt::Module& mod() const { return window_->module(); }
  void note(std::string line);

  Options options_;
  Result result_;
  std::mt19937_64 rng_;
  testsupport::MeterFixture fixture_;
  CountingPacer pacer_;
  testsupport::DialogRecorder recorder_;
  std::unique_ptr<TFreq_Cnt_Top> window_;
  Watchdog watchdog_;
  uint64_t step_ = 0;
  uint64_t cycleStarts_ = 0;
  int boxDepth_ = 0;
  int postedPending_ = 0;
  bool inProbe_ = false;
  KX_HANDLE sweptUpTo_ = 0;
  bool recovering_ = false;  // no new faults from here to the end of the fault-free cycle
  std::deque<std::string> recent_;
};

}  // namespace soak
