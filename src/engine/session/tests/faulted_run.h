// Sessions driven through a seeded random schedule of reply faults on a
// manual clock, each reading checked against what the simulated module owed
// for the gate code it was taken with: the property test of the session and
// the long soak both run it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace engine::faulted {

struct FaultedRunOptions {
  uint64_t seed = 1;
  // Run until the module has received at least this many gate codes while
  // configured (each owed one reply).
  uint64_t exchanges = 1000;
};

struct FaultedRunResult {
  uint64_t exchanges = 0;
  uint64_t readings = 0;
  uint64_t ok = 0;
  uint64_t timeouts = 0;
  uint64_t overflows = 0;
  uint64_t gaps = 0;
  uint64_t faultsInjected = 0;
  // Ok readings whose count is not the one owed for their own gate code (or
  // with no gate code of theirs sent at their gate start), and the first few.
  uint64_t mislabelled = 0;
  std::vector<std::string> firstMislabelled;
};

// The schedule, for each reading: a gate from the menu (Auto, or any fixed
// gate), a new input frequency, and now and then a fault for the next reply,
// injected before the reading or between its passes: late by 0 to 9.9 s
// (past the 5 s time-out, within Freq_Cnt::LatestReply), lost, early, split,
// a burst of lost or late replies over a whole reading, or an unplug in the
// middle of it with a replug 0.2 to 3 s later. Readings are taken with
// read() or with begin()/pass() in turn; a lost module is reconnected as the
// front ends do.
FaultedRunResult RunFaulted(const FaultedRunOptions& options);

// One line: the figures of a run.
std::string Summary(const FaultedRunResult& result);

}  // namespace engine::faulted
