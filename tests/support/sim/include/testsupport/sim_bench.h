// A simulated module on the kxlink backend, driven by a manual clock that the
// reply wait moves straight to the module's next reply (or to its deadline).
#pragma once

#include <chrono>

#include "kxlink/backend.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "measure/pacer.h"
#include "report/report.h"
#include "sim/sim_module.h"
#include "timing/clock.h"

namespace measuretest {

using namespace std::chrono_literals;

// Installs the simulated module for one test, with a module object whose
// faults a spy keeps and the manual pacer.
struct SimBench {
  timing::ManualClock clock;
  sim::SimModule sim{clock};
  Freq_Cnt::ManualPacer pacer{clock};
  report::FaultSpy faults;
  Freq_Cnt::Module module{&faults};

  SimBench() {
    kxlink::SetBackend(&sim);
    sim.setFpgaConfigured(true);
  }
  ~SimBench() { kxlink::SetBackend(nullptr); }
  SimBench(const SimBench&) = delete;
  SimBench& operator=(const SimBench&) = delete;

  // Opens channel A the way the connection sequence does.
  bool open() {
    return Freq_Cnt::OpenChannelByDescription(module, "Tarvo-IC-II") && module.ChannelOpen;
  }
  int32_t measureCount(int gateCode) { return Freq_Cnt::MeasureCount(module, pacer, gateCode); }
  // Time on the manual clock since `from`.
  timing::Nanos since(timing::Nanos from) const { return clock.now() - from; }
};

}  // namespace measuretest
