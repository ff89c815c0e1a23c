// tarvo-freq serve: the module as a network instrument, SCPI over TCP.
#include <QCommandLineParser>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <memory>
#include <variant>
#include <vector>

#include "commands.h"
#include "console.h"
#include "engine/acquisition.h"
#include "engine/calibration.h"
#include "engine/session.h"
#include "frontend/calibrations.h"
#include "frontend/command_line.h"
#include "frontend/devices.h"
#include "frontend/options.h"
#include "frontend/service.h"
#include "metrics_feed.h"
#include "net/address.h"
#include "scpi/serve.h"
#include "startup.h"
#include "timing/clock_sync.h"

namespace cli {
namespace {

constexpr std::chrono::milliseconds kPollEvery{250};

// The SCPI instrument's counter: one module of the acquisition, read only
// when asked, in the session's own wait (the clients are served meanwhile).
// Faults met during a reading go to standard error and into the reading's
// error text; a lost module comes back by the acquisition's policy, its
// attempt off this thread, while the readings asked for meanwhile say so.
// Between readings the module is polled (poll()), so that its state is
// current while no client asks.
class EngineCounter final : public scpi::Counter {
 public:
  EngineCounter(engine::Acquisition& run, std::size_t module, SessionFaults& faults,
                const frontend::RunCalibrations& calibrations)
      : run_(run), module_(module), calibrations_(calibrations) {
    faults.also = [this](const report::Fault& fault) {
      if (errors_.empty() && report::ShowsBox(fault)) errors_ = report::OneLine(fault.text);
    };
  }

  scpi::CounterReading read(bool autoGate, int gateCode) override;
  std::string serialNumber() const override { return run_.session(module_).serialNumber(); }
  scpi::CounterCalibration calibration() const override;
  // Looks at the module unless a reading of it is under way (a reading runs
  // the event loop while it waits, and the poll's timer may fire then).
  void poll() {
    if (!reading_) run_.poll(module_);
  }

 private:
  engine::Acquisition& run_;
  std::size_t module_;
  const frontend::RunCalibrations& calibrations_;
  std::string errors_;  // the first fault of the reading under way
  bool reading_ = false;
};

scpi::CounterReading EngineCounter::read(bool autoGate, int gateCode) {
  scpi::CounterReading out;
  const auto gate = autoGate ? std::optional(engine::Gate::Auto) : engine::FixedGate(gateCode);
  if (!gate) {
    out.status = scpi::CounterReading::Status::Timeout;
    out.error = "no such gate";
    return out;
  }
  errors_.clear();
  reading_ = true;
  const std::optional<engine::Reading> taken = run_.readNow(module_, *gate);
  reading_ = false;
  if (!taken) {
    out.status = scpi::CounterReading::Status::Lost;
    out.error = "the module is not connected";
    return out;
  }
  const engine::Reading& r = *taken;
  out.gateCode = r.gateCode;
  out.gateSeconds = r.gateSeconds;
  out.error = errors_;
  switch (r.status) {
    case engine::ReadingStatus::Ok:
      out.status = scpi::CounterReading::Status::Ok;
      out.count = r.count;
      out.frequencyHz = r.frequencyHz;
      break;
    case engine::ReadingStatus::Timeout:
      out.status = scpi::CounterReading::Status::Timeout;
      break;
    case engine::ReadingStatus::Overflow:
      out.status = scpi::CounterReading::Status::Overflow;
      out.count = r.count;
      break;
    case engine::ReadingStatus::Gap:
      out.status = scpi::CounterReading::Status::Lost;
      break;
  }
  return out;
}

// The module's calibration from the files read at the start: the session
// corrects its readings by the same one.
scpi::CounterCalibration EngineCounter::calibration() const {
  scpi::CounterCalibration out;
  const auto c = calibrations_.find(serialNumber());
  if (!c) return out;
  out = {true, calibrations_.applied(), c->offset, c->uncertainty, engine::DateText(c->utcMicros)};
  return out;
}

QList<QCommandLineOption> ServeOptions() {
  QList<QCommandLineOption> options = {
      {QStringLiteral("listen"),
       QStringLiteral("Address and port to serve on; port 0 takes a free one. Any address but "
                      "the loopback one lets the network in: the instrument has no access "
                      "control. With several --serial, give it once per module, or once: the "
                      "modules then take the port and the ports after it, in --serial order."),
       QStringLiteral("ADDRESS:PORT"), QString::fromLatin1(scpi::DefaultListen.data())},
      frontend::SerialOption(
          QStringLiteral("Serve the module with this serial number (as scan shows it). Give it "
                         "once per module to serve several, each on its own port. A module that "
                         "is not there yet is waited for.")),
      frontend::RbfOption(),
      frontend::MetricsOption(),
      frontend::NoCalibrationOption(),
  };
  options << frontend::ProgrammerOption() << frontend::SimOptions();
  return options;
}

// One module served: its faults, its session and the counter the
// instrument reads.
struct Station {
  Station(Console& console, const std::string& rbf, const std::string& serialNumber)
      : serial(serialNumber), faults(console, serialNumber), session(rbf, &faults, serialNumber) {}
  std::string serial;
  SessionFaults faults;
  engine::Session session;
  std::unique_ptr<EngineCounter> counter;
};

// The address of each module: one --listen for each, or one for all, its
// port counting up (a port of 0 takes a free one for each).
std::variant<std::vector<std::string>, std::string> Addresses(const QStringList& listen,
                                                              std::size_t modules) {
  std::vector<std::string> out;
  for (const QString& text : listen) {
    if (!net::ParseListenAddress(text.toStdString())) {
      return "invalid address '" + text.toStdString() + "' for --listen (e.g. 127.0.0.1:5025)";
    }
    out.push_back(text.toStdString());
  }
  if (out.size() == modules) return out;
  if (out.size() != 1) return std::string("give --listen once, or once for each --serial");
  const std::string first = out.front();
  const auto address = net::ParseListenAddress(first);
  const std::string host = first.substr(0, first.rfind(':'));
  for (std::size_t i = 1; i < modules; ++i) {
    const unsigned port = address->port == 0 ? 0u : address->port + static_cast<unsigned>(i);
    if (port > 65535)
      return "no port after " + first + " for the " + std::to_string(i + 1) + ". module";
    out.push_back(host + ":" + std::to_string(port));
  }
  return out;
}

}  // namespace

int RunServe(const QStringList& arguments) {
  const QString& program = arguments.constFirst();
  frontend::CommandLine line(
      program, ServeOptions(),
      {QStringLiteral("tarvo-freq serve [options]"),
       QStringLiteral("Serves the module as a network instrument: SCPI commands over a TCP "
                      "socket, one per line (e.g. *IDN?, MEAS:FREQ?, SENS:FREQ:GATE:TIME "
                      "0.1, READ?, SYST:ERR?, CAL:TIM?). Without a module it waits for one; "
                      "readings answer 9.91E+37 and queue error 101 meanwhile. Runs until "
                      "SIGINT or SIGTERM."),
       {}},
      frontend::CommandLine::kConfigFile);
  line.setRepeatable({QStringLiteral("serial"), QStringLiteral("fault"), QStringLiteral("listen")});
  if (const auto exit = line.parse(arguments)) return *exit;
  const QCommandLineParser& parser = line.parser();
  std::vector<std::string> serials;
  std::string metricsAddress;
  std::string rbf;
  std::optional<sim::SimOptions> sim;
  frontend::ProgrammerChoice programmer;
  for (const std::string& problem :
       {frontend::ReadSerials(parser, serials), frontend::ReadRbf(parser, rbf),
        frontend::ReadMetrics(parser, metricsAddress), frontend::ReadSim(parser, sim),
        frontend::ReadProgrammer(parser, programmer)}) {
    if (!problem.empty()) return line.usageError(problem);
  }
  if (serials.empty()) serials.push_back({});
  const auto addresses = Addresses(parser.values(QStringLiteral("listen")), serials.size());
  if (const auto* message = std::get_if<std::string>(&addresses)) {
    return line.usageError(*message);
  }
  if (line.checking()) return line.printSettings();

  Console console(program.toStdString(), false);
  const auto backends = InstallBackends(sim, programmer, console);
  if (!backends) return kExitCannotStart;
  if (const std::string twice = frontend::NameModules(serials); !twice.empty()) {
    return line.usageError(twice);
  }
  MetricsFeed metrics;
  if (!metrics.serve(metricsAddress, console)) return kExitCannotStart;
  frontend::RunCalibrations calibrations = frontend::RunCalibrations::Load(parser);
  for (const std::string& problem : calibrations.problems()) console.note(problem);
  metrics.clock(timing::ReadClockSync(timing::SystemKernelClock()));
  engine::Acquisition run;
  std::vector<std::unique_ptr<Station>> stations;
  std::vector<scpi::Served> served;
  std::vector<std::size_t> waited;  // not there at the start
  for (std::size_t i = 0; i < serials.size(); ++i) {
    auto station = std::make_unique<Station>(console, rbf, serials[i]);
    calibrations.attach(station->session);
    const StartResult started = StartSession(station->session, station->faults);
    if (started.failure == engine::StartFailure::NoModule) {
      // A service may start before the module is plugged in: readings fail
      // with error 101 until it comes, as after an unplug.
      console.note(WaitingNote(serials[i]));
      waited.push_back(i);
    } else if (started.failure != engine::StartFailure::None) {
      ShowStartFailure(console, StartFailureText(started.failure, rbf, serials[i]), started);
      return kExitCannotStart;
    }
    metrics.addModule(station->session, serials[i]);
    const std::size_t module =
        run.add(station->session, engine::Gate::Auto, engine::Acquisition::Waiting::Session);
    station->counter = std::make_unique<EngineCounter>(run, module, station->faults, calibrations);
    if (started.failure == engine::StartFailure::None) {
      const std::string stale = calibrations.staleWarning(
          station->session.serialNumber(), std::chrono::duration_cast<std::chrono::microseconds>(
                                               std::chrono::system_clock::now().time_since_epoch())
                                               .count());
      if (!stale.empty()) console.note(stale);
    }
    scpi::Served one;
    one.counter = station->counter.get();
    one.options.listen = std::get<std::vector<std::string>>(addresses)[i];
    served.push_back(one);
    stations.push_back(std::move(station));
  }
  // Each module's notes name it, as its faults do (one found without
  // --serial: none).
  ModuleNotes notes(console, serials, false, rbf);
  for (const std::size_t i : waited) notes.waitingFor(i);
  run.addOutput(metrics);
  run.addOutput(notes);
  // Ready once the event loop turns, which it does only when every listener
  // is open; the watchdog is fed from the same loop.
  frontend::ServiceNotifier notifier;
  QTimer watchdog;
  QTimer::singleShot(0, &watchdog, [&] {
    std::string status = "serving";
    for (const scpi::Served& one : served) status += " " + one.options.listen;
    notifier.ready(status);
  });
  if (notifier.watchdog().count() > 0) {
    QObject::connect(&watchdog, &QTimer::timeout, [&notifier] { notifier.alive(); });
    watchdog.start(std::chrono::duration_cast<std::chrono::milliseconds>(notifier.watchdog() / 4));
  }
  // Every module is looked at a few times a second whether a client asks or
  // not: an unplug, a module that comes, and its return show on the metrics
  // page and in *IDN? at once.
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &poll, [&stations] {
    for (const auto& station : stations) station->counter->poll();
  });
  poll.start(kPollEvery);
  return scpi::RunServeCommand(served);
}

}  // namespace cli
