// The four parts of bench_meter: reading rate, CPU share, reply delay and
// resident memory.
#include <QAction>
#include <QCoreApplication>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/freq_cnt.h"
#include "app/meter.h"
#include "machine.h"
#include "measure/pacer.h"
#include "meter_parts.h"
#include "meter_rig.h"
#include "stats.h"

namespace bench {

namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr double kTopFrequency = 12'345'678.0;
constexpr double kCycleGapMs = 10.0;  // Timer2's interval

double Ms(Nanos t) {
  return std::chrono::duration<double, std::milli>(t).count();
}
double Us(Nanos t) {
  return std::chrono::duration<double, std::micro>(t).count();
}

// A gate setting of the menu, and the input frequency.
struct Setting {
  const char* name;
  QAction* TFreq_Cnt_Top::*item;
  double hz;
};

void Apply(bench::MeterRig& rig, const Setting& s) {
  (rig.window().*(s.item))->setChecked(true);
  rig.sim().setInputFrequency(s.hz);
}

// Runs one cycle with the setting now in force, so that what follows starts
// at the end of a cycle that used it.
bool Settle(bench::MeterRig& rig) {
  return rig.runFor(1, Nanos(0));
}

// ---------------------------------------------------------------------------
// 1. Reading rate and overhead per exchange

struct RateFigures {
  uint64_t readings = 0;
  double perSecond = 0, cycleMs = 0, floorMs = 0, exchangesPerReading = 0;
  double overheadMedUs = 0, overheadP99Us = 0, gapMedMs = 0, paintsPerReading = 0;
  size_t unanswered = 0;
};

RateFigures Summarise(const std::vector<bench::Cycle>& cycles, uint64_t readings, Nanos wall,
                      uint64_t paints) {
  RateFigures f;
  f.readings = readings;
  f.perSecond = static_cast<double>(readings) / std::chrono::duration<double>(wall).count();
  f.cycleMs = Ms(wall) / static_cast<double>(readings);
  f.paintsPerReading = static_cast<double>(paints) / static_cast<double>(readings);
  std::vector<double> gates, overheads, gaps;
  size_t exchanges = 0;
  for (size_t i = 0; i < cycles.size(); ++i) {
    Nanos gateSum{0};
    for (const bench::Exchange& e : cycles[i].exchanges) {
      gateSum += e.gate();
      if (e.available.count() == 0) ++f.unanswered;
      if (e.ended.count() != 0) overheads.push_back(Us(e.ended - e.sent - e.gate()));
    }
    exchanges += cycles[i].exchanges.size();
    gates.push_back(Ms(gateSum));
    if (i + 1 < cycles.size()) {
      gaps.push_back(Ms(cycles[i + 1].exchanges.front().sent - cycles[i].ended));
    }
  }
  f.floorMs = bench::Mean(gates) + kCycleGapMs;
  f.exchangesPerReading =
      static_cast<double>(exchanges) / static_cast<double>(std::max<size_t>(cycles.size(), 1));
  f.overheadMedUs = bench::Median(overheads);
  f.overheadP99Us = bench::Percentile(overheads, 99);
  f.gapMedMs = bench::Median(gaps);
  return f;
}

bool MeasureRow(bench::MeterRig& rig, const Plan& plan, const Setting& s, RateFigures& out) {
  Apply(rig, s);
  if (!Settle(rig)) return false;
  // The repaint that the change of setting brings is not counted to the row.
  QCoreApplication::processEvents();
  rig.log().clear();
  rig.log().setEnabled(true);
  const uint64_t firstCycle = rig.cyclesEnded();
  const Nanos from = rig.lastCycleEnd();
  const uint64_t paints = rig.paintCounter().paints();
  const bool ok = rig.runFor(plan.rowCycles, plan.rowTime);
  rig.log().setEnabled(false);
  if (!ok) return false;
  QCoreApplication::processEvents();  // the last reading's repaint

  out = Summarise(rig.log().cycles(), rig.cyclesEnded() - firstCycle, rig.lastCycleEnd() - from,
                  rig.paintCounter().paints() - paints);
  return true;
}

}  // namespace

bool RunRate(MeterRig& rig, const Plan& plan) {
  std::printf("== 1. Reading rate (event-loop wait, the meter's normal) ==  load %s\n",
              LoadAverage().c_str());
  std::printf(
      "cycle = wall time / readings; floor = gate time(s) of a reading + 10 ms between "
      "cycles.\noverhead/exchange = (exchange's last clock reading - gate code sent) - "
      "gate time;\ngap = end of a cycle to the next gate code sent (Timer2's 10 ms).\n");
  std::printf("%-22s %5s %8s %9s %9s %6s %5s %14s %7s %7s\n", "gate / input", "rdgs", "rdg/s",
              "cycle ms", "floor ms", "ratio", "exch", "ovh/exch us", "gap ms", "paints");
  std::printf("%-22s %5s %8s %9s %9s %6s %5s %14s %7s %7s\n", "", "", "", "", "", "", "/rdg",
              "med / p99", "med", "/rdg");
  bench::RecordingPacer pacer(rig.window().pacer());
  rig.window().setPacer(&pacer);
  rig.log().setPacer(&pacer);
  rig.trace(true);
  rig.countPaints(true);
  const Setting rows[] = {
      {"1 ms @ 12,345,678 Hz", &TFreq_Cnt_Top::N1ms1, kTopFrequency},
      {"10 ms @ 12,345,678 Hz", &TFreq_Cnt_Top::N10ms1, kTopFrequency},
      {"100 ms @ 12,345,678 Hz", &TFreq_Cnt_Top::N100ms1, kTopFrequency},
      {"500 ms @ 12,345,678 Hz", &TFreq_Cnt_Top::N500ms1, kTopFrequency},
      {"1 sec @ 12,345,678 Hz", &TFreq_Cnt_Top::N1sec1, kTopFrequency},
      {"Auto @ 500 Hz", &TFreq_Cnt_Top::Auto1, 500},
      {"Auto @ 5 kHz", &TFreq_Cnt_Top::Auto1, 5000},
      {"Auto @ 50 kHz", &TFreq_Cnt_Top::Auto1, 50000},
      {"Auto @ 12,345,678 Hz", &TFreq_Cnt_Top::Auto1, kTopFrequency},
  };
  bool ok = true;
  for (const Setting& s : rows) {
    RateFigures f;
    if (!MeasureRow(rig, plan, s, f)) {
      std::printf("%-22s  (no reading: the meter stalled)\n", s.name);
      ok = false;
      continue;
    }
    std::printf("%-22s %5llu %8.2f %9.2f %9.2f %6.3f %5.2f %6.0f /%6.0f %7.2f %7.2f%s\n", s.name,
                static_cast<unsigned long long>(f.readings), f.perSecond, f.cycleMs, f.floorMs,
                f.cycleMs / f.floorMs, f.exchangesPerReading, f.overheadMedUs, f.overheadP99Us,
                f.gapMedMs, f.paintsPerReading,
                f.unanswered != 0 ? "  (unanswered exchanges!)" : "");
    std::fflush(stdout);
  }
  rig.trace(false);
  rig.countPaints(false);
  rig.log().setPacer(nullptr);
  rig.window().setPacer(nullptr);
  std::printf("\n");
  return ok;
}

namespace {

// ---------------------------------------------------------------------------
// 2. CPU share, event-loop wait against spinning wait

struct CpuTotals {
  Nanos wall{0};
  bench::CpuTimes cpu;
  uint64_t readings = 0;
  std::vector<double> blockShares;  // CPU % of each block
  double share() const { return 100.0 * Ms(cpu.total) / Ms(wall); }
};

bool CpuBlock(bench::MeterRig& rig, Freq_Cnt::Pacer* pacer, Nanos length, CpuTotals& into) {
  rig.window().setPacer(pacer);
  if (!Settle(rig)) return false;
  const uint64_t firstCycle = rig.cyclesEnded();
  const Nanos from = bench::SteadyNow();
  const bench::CpuTimes cpu = bench::ReadCpu();
  if (!rig.runFor(0, length)) return false;
  const bench::CpuTimes after = bench::ReadCpu();
  into.wall += bench::SteadyNow() - from;
  into.cpu.total += after.total - cpu.total;
  into.cpu.user += after.user - cpu.user;
  into.cpu.system += after.system - cpu.system;
  into.readings += rig.cyclesEnded() - firstCycle;
  into.blockShares.push_back(100.0 * Ms(after.total - cpu.total) / Ms(bench::SteadyNow() - from));
  return true;
}

void PrintCpuRow(const char* setting, const char* wait, const CpuTotals& t) {
  const auto [low, high] = std::minmax_element(t.blockShares.begin(), t.blockShares.end());
  std::printf("%-22s %-11s %7.1f %8.2f %9.2f %7.2f %7.2f %10.0f %6.2f-%.2f\n", setting, wait,
              Ms(t.wall) / 1000.0, static_cast<double>(t.readings) / (Ms(t.wall) / 1000.0),
              t.share(), 100.0 * Ms(t.cpu.user) / Ms(t.wall), 100.0 * Ms(t.cpu.system) / Ms(t.wall),
              Us(t.cpu.total) / static_cast<double>(std::max<uint64_t>(t.readings, 1)),
              t.blockShares.empty() ? 0.0 : *low, t.blockShares.empty() ? 0.0 : *high);
}

}  // namespace

bool RunCpu(MeterRig& rig, const Plan& plan) {
  std::printf("== 2. CPU share of the process while measuring ==  load %s\n",
              LoadAverage().c_str());
  std::printf(
      "CLOCK_PROCESS_CPUTIME_ID over wall time (the simulated module runs in the same "
      "process);\nthe two waits alternate in %d block(s) of %.0f s each.\n",
      plan.cpuBlocks, Ms(plan.cpuBlock) / 1000.0);
  std::printf("%-22s %-11s %7s %8s %9s %7s %7s %10s %s\n", "gate / input", "wait", "wall s",
              "rdg/s", "CPU %", "user %", "sys %", "CPU us/rdg", "blocks %");
  rig.trace(false);
  Freq_Cnt::EventLoopPacer eventWait;
  Freq_Cnt::SpinPacer spinWait;
  // The 1 s gate shows the wait alone: one reading a second, the rest waiting.
  const Setting settings[] = {{"1 ms @ 12,345,678 Hz", &TFreq_Cnt_Top::N1ms1, kTopFrequency},
                              {"Auto @ 12,345,678 Hz", &TFreq_Cnt_Top::Auto1, kTopFrequency},
                              {"1 sec @ 12,345,678 Hz", &TFreq_Cnt_Top::N1sec1, kTopFrequency}};
  bool ok = true;
  for (const Setting& s : settings) {
    Apply(rig, s);
    CpuTotals event, spin;
    for (int b = 0; b < plan.cpuBlocks && ok; ++b) {
      ok = CpuBlock(rig, &eventWait, plan.cpuBlock, event) &&
           CpuBlock(rig, &spinWait, plan.cpuBlock, spin);
    }
    if (!ok) break;
    PrintCpuRow(s.name, "event loop", event);
    PrintCpuRow(s.name, "spinning", spin);
    std::printf("%-22s spinning / event loop = %.1fx; event-loop wait under 3 %% of a core: %s\n",
                "", spin.share() / event.share(), event.share() < 3.0 ? "yes" : "NO");
    std::fflush(stdout);
  }
  rig.window().setPacer(nullptr);
  std::printf("\n");
  return ok;
}

namespace {

// ---------------------------------------------------------------------------
// 3. Delay added to a reply

struct DelaySample {
  std::vector<double> delayUs;     // reply available -> exchange's last clock reading
  std::vector<double> overheadUs;  // exchange time - gate time
};

bool DelayBlock(bench::MeterRig& rig, bench::RecordingPacer& pacer, uint64_t exchanges,
                DelaySample& into) {
  rig.window().setPacer(&pacer);
  rig.log().setPacer(&pacer);
  if (!Settle(rig)) return false;
  rig.log().clear();
  rig.log().setEnabled(true);
  const bool ok = rig.runFor(exchanges, Nanos(0));
  rig.log().setEnabled(false);
  for (const bench::Cycle& c : rig.log().cycles()) {
    for (const bench::Exchange& e : c.exchanges) {
      if (e.available.count() == 0 || e.ended.count() == 0) continue;
      into.delayUs.push_back(Us(e.ended - e.available));
      into.overheadUs.push_back(Us(e.ended - e.sent - e.gate()));
    }
  }
  return ok;
}

void PrintDelayRow(const char* wait, const DelaySample& d) {
  std::printf("%-11s %6zu %9.0f %9.0f %9.0f %9.0f %12.0f\n", wait, d.delayUs.size(),
              bench::Median(d.delayUs), bench::Percentile(d.delayUs, 90),
              bench::Percentile(d.delayUs, 99), bench::Max(d.delayUs), bench::Median(d.overheadUs));
}

// How many delays fall into each band, for the shape of the tail.
void PrintDelayBands(const char* wait, const DelaySample& d) {
  const double bounds[] = {100, 200, 500, 1000, 2000};
  size_t counts[std::size(bounds) + 1] = {};
  for (const double us : d.delayUs) {
    size_t band = 0;
    while (band < std::size(bounds) && us >= bounds[band]) ++band;
    ++counts[band];
  }
  std::printf("%-11s %8zu %8zu %8zu %8zu %8zu %8zu\n", wait, counts[0], counts[1], counts[2],
              counts[3], counts[4], counts[5]);
}

}  // namespace

bool RunDelay(MeterRig& rig, const Plan& plan) {
  std::printf("== 3. Delay added to a reply, fixed 1 ms gate ==  load %s\n", LoadAverage().c_str());
  std::printf(
      "delay = reply available in the module (its trace) -> the exchange's last clock "
      "reading before it returns;\nthe two waits alternate in %d blocks of %llu "
      "exchanges.\n",
      plan.delayBlocks, static_cast<unsigned long long>(plan.delayBlock));
  std::printf("%-11s %6s %9s %9s %9s %9s %12s\n", "wait", "exch", "med us", "p90 us", "p99 us",
              "max us", "ovh/exch us");
  Apply(rig, {"", &TFreq_Cnt_Top::N1ms1, kTopFrequency});
  rig.trace(true);
  Freq_Cnt::EventLoopPacer eventWait;
  Freq_Cnt::SpinPacer spinWait;
  bench::RecordingPacer event(eventWait), spin(spinWait);
  DelaySample eventDelays, spinDelays;
  bool ok = true;
  for (int b = 0; b < plan.delayBlocks && ok; ++b) {
    ok = DelayBlock(rig, event, plan.delayBlock, eventDelays) &&
         DelayBlock(rig, spin, plan.delayBlock, spinDelays);
  }
  rig.trace(false);
  rig.log().setPacer(nullptr);
  rig.window().setPacer(nullptr);
  PrintDelayRow("event loop", eventDelays);
  PrintDelayRow("spinning", spinDelays);
  std::printf("%-11s %8s %8s %8s %8s %8s %8s\n", "delays us", "<100", "100-200", "200-500",
              "500-1000", "1000-2000", ">=2000");
  PrintDelayBands("event loop", eventDelays);
  PrintDelayBands("spinning", spinDelays);
  const double addedMed = bench::Median(eventDelays.delayUs) - bench::Median(spinDelays.delayUs);
  const double addedP99 =
      bench::Percentile(eventDelays.delayUs, 99) - bench::Percentile(spinDelays.delayUs, 99);
  std::printf(
      "added by the event-loop wait: median %.0f us, p99 %.0f us; no more than 500 us: "
      "%s\n\n",
      addedMed, addedP99, addedMed <= 500 && addedP99 <= 500 ? "yes" : "NO");
  std::fflush(stdout);
  return ok;
}

namespace {

// ---------------------------------------------------------------------------
// 4. Resident memory over a long run

// `minutes` counts from the start of the memory run; negative: before it.
void PrintMemoryPoint(const char* when, const MemoryPoint& p) {
  char minutes[32] = "-";
  if (p.minutes >= 0) std::snprintf(minutes, sizeof minutes, "%.2f", p.minutes);
  std::printf("%-26s %8s %10llu %12ld %10ld\n", when, minutes,
              static_cast<unsigned long long>(p.readings), p.memory.maxRssKb, p.memory.vmRssKb);
  std::fflush(stdout);
}

}  // namespace

bool RunMemory(MeterRig& rig, const Plan& plan, const MemoryPoint& first) {
  std::printf(
      "== 4. Resident memory, Auto @ 12,345,678 Hz, event-loop wait, %.2f min ==  load "
      "%s\n",
      Ms(plan.memoryRun) / 60000.0, LoadAverage().c_str());
  std::printf("readings: since the program started; minutes: since this run started\n");
  std::printf("%-26s %8s %10s %12s %10s\n", "when", "minutes", "readings", "ru_maxrss kB",
              "VmRSS kB");
  PrintMemoryPoint("after the first reading", first);
  rig.trace(false);
  rig.window().setPacer(nullptr);
  Apply(rig, {"", &TFreq_Cnt_Top::Auto1, kTopFrequency});
  const Nanos start = bench::SteadyNow();
  auto point = [&] {
    return MemoryPoint{Ms(bench::SteadyNow() - start) / 60000.0, rig.cyclesEnded(),
                       bench::ReadMemory()};
  };
  std::vector<MemoryPoint> points;
  points.reserve(16);
  QTimer sampler;
  const auto tenth = std::max<Nanos>(plan.memoryRun / 10, seconds(1));
  QObject::connect(&sampler, &QTimer::timeout, [&] {
    points.push_back(point());
    PrintMemoryPoint("  running", points.back());
  });
  sampler.start(std::chrono::duration_cast<milliseconds>(tenth));
  const bool ok = rig.runFor(0, plan.memoryRun);
  sampler.stop();
  const MemoryPoint end = point();
  PrintMemoryPoint("at the end", end);
  std::printf("growth since the first reading: ru_maxrss %+ld kB, VmRSS %+ld kB\n",
              end.memory.maxRssKb - first.memory.maxRssKb,
              end.memory.vmRssKb - first.memory.vmRssKb);
  if (!points.empty() && end.readings > points.front().readings) {
    const MemoryPoint& warm = points.front();
    const long grown = end.memory.vmRssKb - warm.memory.vmRssKb;
    std::printf(
        "growth after the first tenth (%.2f min, %llu readings on): VmRSS %+ld kB = %.2f "
        "bytes per reading\n",
        warm.minutes, static_cast<unsigned long long>(end.readings - warm.readings), grown,
        1024.0 * static_cast<double>(grown) / static_cast<double>(end.readings - warm.readings));
  }
  std::printf("\n");
  return ok;
}

}  // namespace bench
