// bench_floor: the meter's cycle with nothing but what the cycle cannot do
// without. A 10 ms precise Timer2 is stopped on its tick, the real cycle runs
// at the 1 ms gate (RunCycle: the gate code sent, the event-loop wait on the
// channel's ready descriptor with its deadline timer, the reply decoded), and
// Timer2 is started again as the meter starts it, woken when it is due. No
// window, no painting. Prints one result line for bench_side.
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/connection.h"
#include "kxlink/backend.h"
#include "measure/exchange.h"
#include "measure/exchange_core.h"
#include "measure/on_time.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "timing/clock.h"

namespace {

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The 1 ms gate: none of the longer gates chosen.
const int kOneMsCode = Freq_Cnt::StartCode(false, false, false, false);

// Timer2's handler: the cycle of the meter without the window. Counts the
// readings and notes the time from each handler's return to the next tick.
class FloorCycle {
 public:
  FloorCycle(QTimer& timer2, Freq_Cnt::Module& module) : timer2_(timer2), module_(module) {}

  void onTick() {
    const double tick = SteadySeconds();
    if (ended_ > 0) afterCycleMs_.push_back(1000.0 * (tick - ended_));
    Freq_Cnt::SetTimerEnabled(timer2_, false);
    const Freq_Cnt::CycleResult result = Freq_Cnt::RunCycle(module_, pacer_, kOneMsCode, false);
    if (!result.timedOut) ++readings_;
    Freq_Cnt::SetTimerEnabled(timer2_, true);
    ended_ = SteadySeconds();
  }
  unsigned long readings() const { return readings_; }
  void clearGaps() { afterCycleMs_.clear(); }
  double medianAfterCycleMs() const {
    if (afterCycleMs_.empty()) return 0;
    std::vector<double> sorted = afterCycleMs_;
    std::sort(sorted.begin(), sorted.end());
    return sorted[(sorted.size() - 1) / 2];
  }

 private:
  QTimer& timer2_;
  Freq_Cnt::Module& module_;
  Freq_Cnt::EventLoopPacer pacer_;
  unsigned long readings_ = 0;
  double ended_ = 0;
  std::vector<double> afterCycleMs_;
};

}  // namespace

int main(int argc, char** argv) {
  double seconds = 10;
  double warmup = 1;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--seconds") seconds = std::strtod(argv[i + 1], nullptr);
    if (option == "--warmup") warmup = std::strtod(argv[i + 1], nullptr);
  }
  QCoreApplication application(argc, argv);

  QTemporaryDir workDir;
  QDir::setCurrent(workDir.path());
  QFile bitstream(QString::fromLatin1(engine::BitstreamFileName.data(),
                                      static_cast<qsizetype>(engine::BitstreamFileName.size())));
  if (!bitstream.open(QIODevice::WriteOnly) || bitstream.write("bitstream") < 0) return 1;
  bitstream.close();

  timing::SteadyClock clock;
  sim::SimModule module(clock);
  kxlink::SetBackend(&module);
  tarvoprg::SetBackend(&module);
  report::StderrListener faults("bench_floor");
  Freq_Cnt::Module meter(&faults);
  meter.DeviceName = engine::SecondDeviceName;
  if (!engine::ConfigureModule(meter, engine::BitstreamFileName) || !engine::OpenChannelA(meter)) {
    std::fprintf(stderr, "bench_floor: the simulated module did not open\n");
    return 1;
  }

  QTimer timer2;
  timer2.setInterval(10);
  timer2.setTimerType(Qt::PreciseTimer);
  FloorCycle cycle(timer2, meter);
  QObject::connect(&timer2, &QTimer::timeout, [&cycle] { cycle.onTick(); });

  // Warm up, then measure over whole seconds of cycles.
  unsigned long firstReading = 0;
  double wallFrom = 0, cpuFrom = 0;
  QTimer::singleShot(std::chrono::milliseconds(static_cast<long>(warmup * 1000)), [&] {
    firstReading = cycle.readings();
    cycle.clearGaps();
    wallFrom = SteadySeconds();
    cpuFrom = ProcessCpuSeconds();
  });
  QTimer::singleShot(std::chrono::milliseconds(static_cast<long>((warmup + seconds) * 1000)), [&] {
    const double wall = SteadySeconds() - wallFrom;
    const double cpu = ProcessCpuSeconds() - cpuFrom;
    std::printf("RESULT readings=%lu wall_s=%.6f cpu_s=%.6f after_cycle_ms=%.3f\n",
                cycle.readings() - firstReading, wall, cpu, cycle.medianAfterCycleMs());
    QCoreApplication::quit();
  });
  timer2.start();
  const int status = QCoreApplication::exec();
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
  return status;
}
