// tarvo-freq serve: the module as a network instrument, SCPI over TCP.
#include <QCommandLineParser>
#include <chrono>

#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "engine/session.h"
#include "module.h"
#include "scpi/serve.h"
#include "startup.h"

namespace cli {
namespace {

// The SCPI instrument's counter: one reading of the session at a time. Faults
// met during a reading go to standard error and into the reading's error
// text; a lost module is reconnected by the session's policy when the next
// reading is asked for.
class EngineCounter final : public scpi::Counter {
 public:
  EngineCounter(engine::Session& session, SessionFaults& faults, Console& console)
      : session_(session), console_(console) {
    faults.also = [this](const report::Fault& fault) {
      if (errors_.empty() && report::ShowsBox(fault)) errors_ = report::OneLine(fault.text);
    };
  }

  scpi::CounterReading read(bool autoGate, int gateCode) override;
  std::string serialNumber() const override { return session_.serialNumber(); }

 private:
  bool reconnect();

  engine::Session& session_;
  Console& console_;
  std::string errors_;  // the first fault of the reading under way
};

bool EngineCounter::reconnect() {
  if (session_.reconnectIfDue() != engine::Reconnect::Back) return false;
  console_.note("the module is back; measuring again");
  return true;
}

scpi::CounterReading EngineCounter::read(bool autoGate, int gateCode) {
  scpi::CounterReading out;
  const auto gate = autoGate ? std::optional(engine::Gate::Auto) : engine::FixedGate(gateCode);
  if (!gate) {
    out.status = scpi::CounterReading::Status::Timeout;
    out.error = "no such gate";
    return out;
  }
  if (!session_.channelOpen() && !reconnect()) {
    out.status = scpi::CounterReading::Status::Lost;
    out.error = "the module is not connected";
    return out;
  }
  errors_.clear();
  const engine::Reading r = session_.read(*gate);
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

QList<QCommandLineOption> ServeOptions() {
  QList<QCommandLineOption> options = {
      {QStringLiteral("listen"),
       QStringLiteral("Address and port to serve on; port 0 takes a free one. Any address but "
                      "the loopback one lets the network in: the instrument has no access "
                      "control."),
       QStringLiteral("ADDRESS:PORT"), QString::fromLatin1(scpi::DefaultListen.data())},
      {QStringLiteral("rbf"), QStringLiteral("The FPGA configuration file."),
       QStringLiteral("PATH"), QStringLiteral("freq_cnt_top.rbf")},
  };
  options << ModuleOptions();
  return options;
}

}  // namespace

int RunServe(const QStringList& arguments) {
  const QString& program = arguments.constFirst();
  QCommandLineParser parser;
  if (const auto exit = ParseCommand(
          parser, arguments, ServeOptions(), QStringLiteral("tarvo-freq serve [options]"),
          QStringLiteral("Serves the module as a network instrument: SCPI commands over a TCP "
                         "socket, one per line (e.g. *IDN?, MEAS:FREQ?, SENS:FREQ:GATE:TIME "
                         "0.1, READ?, SYST:ERR?). Without a module it waits for one; readings "
                         "answer 9.91E+37 and queue error 101 meanwhile. Runs until SIGINT or "
                         "SIGTERM."))) {
    return *exit;
  }
  scpi::ServeOptions options;
  options.listen = parser.value(QStringLiteral("listen")).toStdString();
  if (!scpi::ParseListenAddress(options.listen)) {
    return UsageError(program,
                      "invalid address '" + options.listen + "' for --listen (e.g. 127.0.0.1:5025)");
  }

  Console console(program.toStdString(), false);
  int exitStatus = kExitOk;
  const auto backends = ModuleBackends::InstallForCommand(parser, program, console, exitStatus);
  if (!backends) return exitStatus;
  const std::string rbf = parser.value(QStringLiteral("rbf")).toStdString();
  SessionFaults faults(console);
  engine::Session session(rbf, &faults);
  const StartResult started = StartSession(session, faults);
  if (started.failure == engine::StartFailure::NoModule) {
    // A service may start before the module is plugged in: readings fail
    // with error 101 until it comes, as after an unplug.
    console.note("no Tarvo-IC-II module yet; waiting for one");
  } else if (started.failure != engine::StartFailure::None) {
    ShowStartFailure(console, StartFailureText(started.failure, rbf), started);
    return kExitCannotStart;
  }
  EngineCounter counter(session, faults, console);
  return scpi::RunServeCommand(counter, options);
}

}  // namespace cli
