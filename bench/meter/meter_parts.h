// The four parts of bench_meter, each run on the one meter that main() sets up.
#pragma once

#include <cstdint>

#include "meter_rig.h"

namespace bench {

// How long each part runs.
struct Plan {
  Nanos rowTime;        // each row of the rate table
  uint64_t rowCycles;   // and at least this many readings
  Nanos cpuBlock;       // one block of the CPU comparison
  int cpuBlocks;        // blocks per wait and setting, alternating
  uint64_t delayBlock;  // exchanges per block of the delay comparison
  int delayBlocks;      // blocks per wait, alternating
  Nanos memoryRun;
};

// Resident memory after some readings; `minutes` counts from the start of the
// memory run, negative: before it.
struct MemoryPoint {
  double minutes;
  uint64_t readings;
  Memory memory;
};

// 1. Reading rate and overhead per exchange, every gate and Auto.
bool RunRate(MeterRig& rig, const Plan& plan);
// 2. CPU share, event-loop wait against spinning wait.
bool RunCpu(MeterRig& rig, const Plan& plan);
// 3. Delay added to a reply.
bool RunDelay(MeterRig& rig, const Plan& plan);
// 4. Resident memory over a long run, from `first` on.
bool RunMemory(MeterRig& rig, const Plan& plan, const MemoryPoint& first);

}  // namespace bench
