#include "side_probe.h"

#include <QAction>
#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <vector>

#include "app/environment.h"
#include "app/freq_cnt.h"
#include "app/meter.h"
#include "link/transport.h"
#include "meter_rig.h"
#include "stats.h"

namespace bench {

namespace {

double Ms(Nanos t) {
  return std::chrono::duration<double, std::milli>(t).count();
}

// Notes when each of Timer2's ticks arrives (before the cycle runs) and, from
// the rig, when the cycle's handler returned: the time from a handler's return
// to the next tick is Timer2's 10 ms plus whatever ran after the handler.
class TickWatch final : public QObject {
 public:
  TickWatch(MeterRig& rig) : rig_(rig) { rig.window().Timer2->installEventFilter(this); }
  ~TickWatch() override { rig_.window().Timer2->removeEventFilter(this); }
  void clear() { afterCycleMs_.clear(); }
  const std::vector<double>& afterCycleMs() const { return afterCycleMs_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Timer && rig_.cyclesEnded() > 0) {
      afterCycleMs_.push_back(Ms(SteadyNow() - rig_.lastCycleEnd()));
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  MeterRig& rig_;
  std::vector<double> afterCycleMs_;
};

}  // namespace

int RunMeterProbe(int argc, char** argv, double seconds, double warmup) {
  app::PrepareEnvironment();
  QApplication application(argc, argv);
  app::SetUpApplication(application);
  application.setQuitOnLastWindowClosed(false);

  MeterRig rig;
  if (!rig.runFor(1, Nanos(0)) || !rig.window().module().ChannelOpen) {
    std::fprintf(stderr, "bench_side: the meter did not start measuring\n");
    return 1;
  }
  rig.window().N1ms1->setChecked(true);
  rig.sim().setInputFrequency(12'345'678.0);
  const auto toNanos = [](double s) {
    return std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(s));
  };
  if (!rig.runFor(1, toNanos(warmup))) return 1;

  // The measured stretch runs on a plain event loop, as bench_floor's does:
  // readings counted on Timer2's ticks, the end set by a single-shot timer
  // (runFor would restart a patience timer on every cycle).
  TickWatch ticks(rig);
  uint64_t readings = 0;
  const auto counter =
      QObject::connect(rig.window().Timer2, &QTimer::timeout, [&readings] { ++readings; });
  QEventLoop loop;
  const Nanos from = SteadyNow();
  const CpuTimes cpu = ReadCpu();
  QTimer::singleShot(std::chrono::duration_cast<std::chrono::milliseconds>(toNanos(seconds)), &loop,
                     &QEventLoop::quit);
  loop.exec();
  const CpuTimes after = ReadCpu();
  const Nanos to = SteadyNow();
  QObject::disconnect(counter);
  const double wallS = Ms(to - from) / 1000.0;
  std::printf("RESULT readings=%llu wall_s=%.6f cpu_s=%.6f after_cycle_ms=%.3f platform=%s\n",
              static_cast<unsigned long long>(readings), wallS,
              Ms(after.total - cpu.total) / 1000.0, Median(ticks.afterCycleMs()),
              QGuiApplication::platformName().toLocal8Bit().constData());
  std::fflush(stdout);
  return 0;
}

}  // namespace bench
