#include "measure_run.h"

#include <signal.h>

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "cmdline/signal_watcher.h"
#include "commands.h"
#include "core/host_name.h"
#include "engine/acquisition.h"
#include "engine/log_header.h"
#include "engine/session.h"
#include "frontend/calibrations.h"
#include "frontend/service.h"
#include "measure_outputs.h"
#include "startup.h"
#include "timing/clock_sync.h"

namespace cli {
namespace {

// One module of the run: its faults and its session.
struct Module {
  Module(const MeasureSettings& s, const std::string& serialNumber, Console& console, bool labelled)
      : serial(serialNumber),
        faults(console, labelled ? serialNumber : std::string()),
        session(s.rbf, &faults, serial) {}
  std::string serial;
  SessionFaults faults;
  engine::Session session;
};

// Calls `arrived` for each module that is measuring again (or for the
// first time).
class ArrivalLines final : public engine::Output {
 public:
  explicit ArrivalLines(std::function<void(std::size_t)> arrived) : arrived_(std::move(arrived)) {}
  void take(std::size_t, const engine::Reading&) override {}
  void back(std::size_t module) override { arrived_(module); }

 private:
  std::function<void(std::size_t)> arrived_;
};

int64_t UtcMicrosNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::unique_ptr<engine::LogSeries> OpenLog(const MeasureSettings& s, const std::string& serial,
                                           const std::string& host, std::string& message) {
  engine::LogSeries::Options files;
  files.pattern = s.output;
  files.fields = {serial, host};
  files.mode = s.mode;
  files.format = s.format;
  files.rotation = s.rotation;
  files.keepDays = s.keepDays;
  return engine::LogSeries::Open(files, UtcMicrosNow(), message);
}

engine::AcquisitionLimits LimitsOf(const MeasureSettings& s) {
  engine::AcquisitionLimits limits;
  limits.samples = s.samples;
  limits.duration = s.duration;
  limits.interval = s.interval;
  limits.reconnect = s.reconnect;
  return limits;
}

// A calibrated module's log says so before its readings (and whether
// --no-calibration left them raw); a calibration over a year old is warned
// of once.
bool WriteCalibrationLine(engine::LogSeries& log, engine::LogFormat format,
                          const engine::Session& session, frontend::RunCalibrations& calibrations,
                          Console& console) {
  const auto calibration = calibrations.find(session.serialNumber());
  if (!calibration) return true;
  if (const std::string stale = calibrations.staleWarning(session.serialNumber(), UtcMicrosNow());
      !stale.empty()) {
    console.note(stale);
  }
  std::string error;
  if (!log.addRunLines(engine::LogHeaderLine(format, calibration, calibrations.applied()), error)) {
    console.note(error);
    return false;
  }
  return true;
}

}  // namespace

int RunMeasurement(const MeasureSettings& s, Console& console, MetricsFeed& metrics) {
  const std::vector<std::string> serials =
      s.serials.empty() ? std::vector<std::string>{std::string()} : s.serials;
  const bool several = serials.size() > 1;
  const engine::AcquisitionLimits limits = LimitsOf(s);
  engine::Acquisition run(limits);
  cmdline::SignalWatcher stopSignals({SIGINT, SIGTERM, SIGHUP});
  std::unique_ptr<InfluxFeed> influx;
  int stops = 0;
  QObject::connect(&stopSignals, &cmdline::SignalWatcher::received, &stopSignals, [&] {
    if (++stops == 1) {
      console.note(several ? "stopping after the readings in flight (again to abandon them)"
                           : "stopping after the reading in flight (again to abandon it)");
      run.stop();
    } else {
      run.abandon();
      if (influx) influx->cutShort();  // and no wait for the server at the end
    }
  });
  // A signal that came is handed on by the event loop.
  run.wakeOn(stopSignals.descriptor(), [] { QCoreApplication::processEvents(); });

  frontend::RunCalibrations calibrations = frontend::RunCalibrations::Load(s.calibration);
  for (const std::string& problem : calibrations.problems()) console.note(problem);
  // The PC clock as the run starts: its logs, points and metrics say it.
  const timing::ClockSync clock = timing::ReadClockSync(timing::SystemKernelClock());
  metrics.clock(clock);
  const RunTags tags{s.hostTag.empty() ? core::FullHostName() : s.hostTag, clock};
  LogOutput logs(console, several);
  std::vector<std::unique_ptr<Module>> modules;
  std::vector<SummaryOutput::Label> labels;
  // A module found without --serial has its log opened once its serial
  // number is known, if the -o pattern names it: after the start, or when a
  // module waited for has come.
  const bool serialInPattern = s.output.find("{serial}") != std::string::npos;
  for (const std::string& serial : serials) {
    std::unique_ptr<engine::LogSeries> log;
    if (!serial.empty() || !serialInPattern) {
      std::string message;
      if (!(log = OpenLog(s, serial, tags.host, message))) {
        console.note(message);
        return kExitCannotStart;
      }
    }
    if (several) labels.push_back({serial, log.get()});
    logs.addLog(std::move(log), serial);
    modules.push_back(std::make_unique<Module>(s, serial, console, several));
  }
  // What the run says of itself before its readings: its clock, its host tag,
  // its gate setting (the tags its live points carry).
  const std::string runLines = engine::ClockHeaderLine(s.format, clock) +
                               engine::HostHeaderLine(s.format, tags.host) +
                               engine::GateHeaderLine(s.format, s.gate);
  // The log of a module found without --serial, with its serial number.
  const auto openLater = [&](std::size_t i) {
    if (logs.opened(i)) return true;
    std::string message;
    auto log = OpenLog(s, modules[i]->session.serialNumber(), tags.host, message);
    if (!log) {
      console.note(message);
      return false;
    }
    logs.setLog(i, std::move(log));
    return true;
  };
  if (s.influx && !(influx = InfluxFeed::Start(*s.influx, console))) {
    logs.discardUnused();
    return kExitCannotStart;
  }
  std::vector<std::size_t> waited;
  for (std::size_t i = 0; i < modules.size(); ++i) {
    Module& m = *modules[i];
    m.session.setPacer(&run.pacer());
    calibrations.attach(m.session);
    const StartResult started = StartSession(m.session, m.faults);
    if (started.failure == engine::StartFailure::NoModule && s.wait) {
      // Taken up by the reconnect policy when it comes, as a lost module.
      console.note(WaitingNote(m.serial));
      waited.push_back(i);
    } else if (started.failure != engine::StartFailure::None) {
      ShowStartFailure(console, StartFailureText(started.failure, s.rbf, m.serial), started);
      logs.discardUnused();
      return kExitCannotStart;
    } else if (!openLater(i)) {
      logs.discardUnused();
      return kExitCannotStart;
    }
    metrics.addModule(m.session, m.serial);
    run.add(m.session, s.gate);
    if (waited.empty() || waited.back() != i) {
      logs.setLines(i, ReadingLines(s.format, s.gate, m.session, influx.get(), tags));
    }
    if (!logs.opened(i)) continue;  // opened when the module comes
    std::string error;
    if (!logs.begin(i, runLines, error)) {
      console.note(error);
      return kExitWriteFailed;
    }
    if (!WriteCalibrationLine(logs.log(i), s.format, m.session, calibrations, console)) {
      return kExitWriteFailed;
    }
  }

  // In this order: a failed write is not counted, and the closing summary
  // comes before the feed's.
  SummaryOutput summaries(console, run, s.stats, labels);
  StatusOutput status(console, run, summaries, limits, serials, influx.get());
  // A single module's notes have no label; a lost one ends a run of several
  // with a note (a single one, with the fault's own).
  ModuleNotes notes(console, several ? serials : std::vector<std::string>{},
                    several && !s.reconnect, s.rbf);
  for (const std::size_t i : waited) notes.waitingFor(i);
  // A module waited for has its lines (the tags of its serial number and
  // name, its calibration line) once it has come, before its first reading.
  ArrivalLines arrivals([&](std::size_t i) {
    if (std::find(waited.begin(), waited.end(), i) == waited.end()) return;
    waited.erase(std::find(waited.begin(), waited.end(), i));
    logs.setLines(i, ReadingLines(s.format, s.gate, modules[i]->session, influx.get(), tags));
    if (!logs.opened(i)) {
      // A log that cannot be begun ends the run at the module's first reading.
      std::string error;
      if (!openLater(i)) {
        logs.fail();
        return;
      }
      if (!logs.begin(i, runLines, error)) {
        console.note(error);
        logs.fail();
        return;
      }
    }
    // A line that cannot be written fails the module's next reading's too.
    WriteCalibrationLine(logs.log(i), s.format, modules[i]->session, calibrations, console);
  });
  // The notes first: a module that has come is said to be here before
  // anything its log's opening has to say.
  run.addOutput(notes);
  run.addOutput(arrivals);
  run.addOutput(logs);
  run.addOutput(summaries);
  run.addOutput(metrics);
  run.addOutput(status);
  std::unique_ptr<InfluxOutput> feed;
  if (influx) {
    feed = std::make_unique<InfluxOutput>(*influx, console, stopSignals.descriptor());
    run.addOutput(*feed);
  }
  // Started: the logs are open, the server took the probe, the modules are
  // measuring or waited for.
  frontend::ServiceNotifier notifier;
  frontend::ServiceOutput service(notifier, serials, waited);
  run.addOutput(service);
  notifier.ready(service.statusLine());
  const engine::Acquisition::End end = run.exec();
  if (s.stats && !several) console.block(summaries.stabilityReport(0));
  switch (end) {
    case engine::Acquisition::End::OutputFailed:
      return kExitWriteFailed;
    case engine::Acquisition::End::ModuleLost:
      return kExitModuleLost;
    default:
      return influx && !influx->complete() ? kExitExportIncomplete : kExitOk;
  }
}

}  // namespace cli
