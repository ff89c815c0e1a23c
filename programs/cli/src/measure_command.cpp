// tarvo-freq measure: configure the module, open channel A and record
// readings until a limit is reached or the user stops the run.
#include <QCommandLineParser>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <optional>
#include <variant>

#include "cmdline/cmdline.h"
#include "cmdline/signal_watcher.h"
#include "commands.h"
#include "console.h"
#include "devices.h"
#include "engine/log_writer.h"
#include "engine/run_keeper.h"
#include "engine/run_summary.h"
#include "engine/session.h"
#include "frontend/command_line.h"
#include "frontend/options.h"
#include "influx_feed.h"
#include "measure/pacer.h"
#include "measure_lanes.h"
#include "measure_settings.h"
#include "metrics_feed.h"
#include "stability/analysis.h"
#include "startup.h"

namespace cli {
namespace {

using std::chrono::nanoseconds;

using Settings = MeasureSettings;

QList<QCommandLineOption> MeasureOptions() {
  return {
      {QStringLiteral("gate"),
       QStringLiteral("Gate time: auto (start at 1 ms, lengthen until 1000 counts or 1 s), 1s, "
                      "500ms, 100ms, 10ms or 1ms."),
       QStringLiteral("GATE"), QStringLiteral("auto")},
      {QStringLiteral("samples"), QStringLiteral("Stop after N readings."), QStringLiteral("N")},
      {QStringLiteral("duration"), QStringLiteral("Stop after this time, e.g. 90s, 10m, 2h."),
       QStringLiteral("TIME")},
      {QStringLiteral("interval"),
       QStringLiteral("Shortest time from one reading's start to the next; 0 reads back to back."),
       QStringLiteral("TIME"), QStringLiteral("0")},
      frontend::RbfOption(),
      {{QStringLiteral("o"), QStringLiteral("output")},
       QStringLiteral("Write the readings to FILE instead of standard output."),
       QStringLiteral("FILE")},
      {QStringLiteral("format"),
       QStringLiteral("Log format: csv, jsonl or influx (InfluxDB line protocol)."),
       QStringLiteral("FORMAT"), QStringLiteral("csv")},
      {QStringLiteral("overwrite"), QStringLiteral("Replace an existing output file.")},
      {QStringLiteral("append"), QStringLiteral("Continue an existing log (no second header).")},
      {{QStringLiteral("q"), QStringLiteral("quiet")},
       QStringLiteral("No status line on standard error.")},
      {QStringLiteral("no-reconnect"),
       QStringLiteral("End the run (exit status 3) when the module is lost, instead of "
                      "reconnecting once a second.")},
      frontend::SerialOption(QStringLiteral(
          "Measure the module with this serial number (as scan shows it; channel A's "
          "without its letter). Give it once per module to record several at once, "
          "each into its own log: -o must then hold {serial}, e.g. -o 'run-{serial}.csv'.")),
      {QStringLiteral("stats"),
       QStringLiteral("At the end, also print the stability summary and the Allan deviations "
                      "of the longest stretch of ok readings (keeps 16 bytes per reading).")},
      frontend::MetricsOption(),
  };
}

std::string Text(const QCommandLineParser& parser, const char* option) {
  return parser.value(QString::fromLatin1(option)).toStdString();
}

std::optional<nanoseconds> Time(const QCommandLineParser& parser, const char* option,
                                std::string& error) {
  const auto time = cmdline::ParseDuration(parser.value(QString::fromLatin1(option)));
  if (!time) {
    error = "invalid value '" + Text(parser, option) + "' for --" + option +
            ": give e.g. 90s, 10m, 2h or 250ms";
  }
  return time;
}

std::variant<Settings, std::string> ReadSettings(const QCommandLineParser& parser) {
  Settings s;
  std::string error;
  const auto gate = engine::ParseGate(Text(parser, "gate"));
  if (!gate) {
    return "invalid value '" + Text(parser, "gate") +
           "' for --gate: give auto, 1s, 500ms, 100ms, 10ms or 1ms";
  }
  s.gate = *gate;
  if (parser.isSet(QStringLiteral("samples"))) {
    bool ok = false;
    const qulonglong n = parser.value(QStringLiteral("samples")).toULongLong(&ok);
    if (!ok || n == 0) {
      return "invalid value '" + Text(parser, "samples") +
             "' for --samples: give a whole number above 0";
    }
    s.samples = n;
  }
  if (parser.isSet(QStringLiteral("duration"))) {
    s.duration = Time(parser, "duration", error);
    if (!s.duration) return error;
    if (s.duration->count() == 0) return std::string("--duration must be longer than 0");
  }
  const auto interval = Time(parser, "interval", error);
  if (!interval) return error;
  s.interval = *interval;
  if (error = frontend::ReadRbf(parser, s.rbf); !error.empty()) return error;
  if (parser.isSet(QStringLiteral("output"))) s.output = Text(parser, "output");
  const auto format = engine::ParseLogFormat(Text(parser, "format"));
  if (!format) {
    return "invalid value '" + Text(parser, "format") + "' for --format: give csv, jsonl or influx";
  }
  s.format = *format;
  auto influx = ReadInfluxSettings(parser);
  if (const auto* message = std::get_if<std::string>(&influx)) return *message;
  s.influx = std::get<std::optional<InfluxSettings>>(influx);
  const bool overwrite = parser.isSet(QStringLiteral("overwrite"));
  const bool append = parser.isSet(QStringLiteral("append"));
  if (overwrite && append) return std::string("--overwrite and --append exclude each other");
  if ((overwrite || append) && s.output == "-") {
    return std::string(overwrite ? "--overwrite" : "--append") + " needs -o FILE";
  }
  s.mode = overwrite ? engine::LogWriter::Mode::Overwrite
                     : (append ? engine::LogWriter::Mode::Append : engine::LogWriter::Mode::New);
  s.quiet = parser.isSet(QStringLiteral("quiet"));
  s.reconnect = !parser.isSet(QStringLiteral("no-reconnect"));
  s.stats = parser.isSet(QStringLiteral("stats"));
  if (error = frontend::ReadSerials(parser, s.serials); !error.empty()) return error;
  if (error = frontend::ReadMetrics(parser, s.metrics); !error.empty()) return error;
  if (s.serials.size() > 1 && s.output.find("{serial}") == std::string::npos) {
    return std::string(
        "several --serial need -o with {serial} in it (one log per module), "
        "e.g. -o 'run-{serial}.csv'");
  }
  return s;
}

// One recording run: the loop of readings, waits, reconnects and limits.
class Run {
 public:
  Run(const Settings& settings, engine::Session& session, engine::LogWriter& log, Console& console,
      cmdline::SignalWatcher& stopSignals, MetricsFeed& metrics, ReadingLines& lines,
      InfluxFeed* influx);

  // The exit status.
  int exec();

 private:
  double now() const { return session_.runSeconds(); }
  bool limitReached() const;
  std::optional<double> remaining() const;
  void waitUntil(double seconds);
  bool tryReconnect();
  bool record(const engine::Reading& reading);
  void showStatus();

  const Settings& s_;
  engine::Session& session_;
  engine::LogWriter& log_;
  Console& console_;
  cmdline::SignalWatcher& signals_;
  MetricsFeed& metrics_;
  ReadingLines& lines_;
  InfluxFeed* influx_;
  int stops_ = 0;  // SIGINT, SIGTERM and SIGHUP received
  RunSummary summary_;
  RunKeeper kept_;
  double nextStart_ = 0;
};

Run::Run(const Settings& settings, engine::Session& session, engine::LogWriter& log,
         Console& console, cmdline::SignalWatcher& stopSignals, MetricsFeed& metrics,
         ReadingLines& lines, InfluxFeed* influx)
    : s_(settings),
      session_(session),
      log_(log),
      console_(console),
      signals_(stopSignals),
      metrics_(metrics),
      lines_(lines),
      influx_(influx) {
  QObject::connect(&signals_, &cmdline::SignalWatcher::received, &signals_, [this] {
    if (++stops_ == 1) console_.note("stopping after the reading in flight (again to abandon it)");
  });
}

bool Run::limitReached() const {
  if (s_.samples && summary_.readings() >= *s_.samples) return true;
  return s_.duration && now() >= std::chrono::duration<double>(*s_.duration).count();
}

std::optional<double> Run::remaining() const {
  if (!s_.duration) return std::nullopt;
  return std::max(0.0, std::chrono::duration<double>(*s_.duration).count() - now());
}

void Run::waitUntil(double seconds) {
  if (const auto left = remaining()) seconds = std::min(seconds, now() + *left);
  const double wait = seconds - now();
  if (wait <= 0 || stops_ > 0) return;
  QEventLoop loop;
  QTimer timer;
  timer.setSingleShot(true);
  timer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
  QObject::connect(&signals_, &cmdline::SignalWatcher::received, &loop, &QEventLoop::quit);
  timer.start(static_cast<int>(std::ceil(wait * 1000)));
  loop.exec();
}

bool Run::tryReconnect() {
  switch (session_.reconnectIfDue()) {
    case engine::Reconnect::Back:
      console_.note("the module is back; measuring again");
      metrics_.state(0, session_);
      return true;
    case engine::Reconnect::NotDue:
      waitUntil(session_.nextReconnectSeconds());
      return false;
    case engine::Reconnect::StillLost:
      return false;
  }
  return false;
}

bool Run::record(const engine::Reading& reading) {
  if (log_.isTerminal()) console_.clearStatus();
  std::string error;
  if (!log_.write(lines_.line(reading), error)) {
    console_.note(error);
    return false;
  }
  summary_.add(reading);
  if (s_.stats) kept_.add(reading);
  metrics_.reading(0, session_, reading);
  return true;
}

void Run::showStatus() {
  if (console_.statusDue()) {
    console_.status(StatusLine(summary_, now(), {s_.samples, remaining()}, console_.columns()));
  }
}

int Run::exec() {
  std::string error;
  if (log_.headerNeeded() && !log_.write(std::string(engine::CsvHeader()) + "\n", error)) {
    console_.note(error);
    return kExitWriteFailed;
  }
  int status = kExitOk;
  const auto abandon = [this] { return stops_ >= 2; };
  while (stops_ == 0 && !limitReached()) {
    if (influx_ && !influx_->check()) {
      status = kExitWriteFailed;
      break;
    }
    showStatus();
    if (!session_.channelOpen()) {
      tryReconnect();
      continue;
    }
    if (now() < nextStart_) {
      waitUntil(nextStart_);
      continue;
    }
    nextStart_ = now() + std::chrono::duration<double>(s_.interval).count();
    const engine::Reading reading = session_.read(s_.gate, abandon);
    if (abandon()) break;  // given up half way: not a measurement
    if (!record(reading)) {
      status = kExitWriteFailed;
      break;
    }
    if (reading.status == engine::ReadingStatus::Gap && !s_.reconnect) {
      status = kExitModuleLost;
      break;
    }
  }
  console_.block(SummaryText(summary_, now()));
  if (influx_) console_.block(influx_->finish());
  if (s_.stats) {
    const RunKeeper::Stretch& run = kept_.longest();
    console_.block(
        stability::FormatStabilityReport(run.frequencies, run.elapsedSeconds, run.gateSeconds));
  }
  return status;
}

}  // namespace

QList<QCommandLineOption> MeasureCommandOptions() {
  QList<QCommandLineOption> options = MeasureOptions();
  options << InfluxOptions() << frontend::SimOptions();
  return options;
}

int RunMeasure(const QStringList& arguments, const frontend::Help* programHelp) {
  const QString& program = arguments.constFirst();
  frontend::CommandLine line(
      program, MeasureCommandOptions(),
      programHelp ? *programHelp
                  : frontend::Help{QStringLiteral("tarvo-freq [measure] [options]"),
                                   QStringLiteral("Records readings until a limit is reached or "
                                                  "the run is stopped (the default command)."),
                                   {}},
      programHelp ? frontend::CommandLine::kVersion : 0);
  if (const auto exit = line.parse(arguments)) return *exit;
  const auto read = ReadSettings(line.parser());
  if (const auto* message = std::get_if<std::string>(&read)) return line.usageError(*message);
  const Settings& settings = std::get<Settings>(read);
  std::optional<sim::SimOptions> sim;
  if (const std::string problem = frontend::ReadSim(line.parser(), sim); !problem.empty()) {
    return line.usageError(problem);
  }

  Console console(program.toStdString(), !settings.quiet && Console::StandardErrorIsTerminal());
  const auto backends = InstallBackends(sim, console);
  if (!backends) return kExitCannotStart;
  if (const std::string missing = MissingSerial(settings.serials); !missing.empty()) {
    console.note("cannot start: " + missing);
    return kExitCannotStart;
  }
  MetricsFeed metrics;
  if (!metrics.serve(settings.metrics, console)) return kExitCannotStart;
  if (settings.serials.size() > 1) return RunLanes(settings, console, metrics);
  const std::string serial = settings.serials.empty() ? std::string() : settings.serials.front();
  std::string message;
  const auto log = engine::LogWriter::Open(LogPathFor(settings.output, serial), settings.mode,
                                           settings.format, message);
  if (!log) {
    console.note(message);
    return kExitCannotStart;
  }
  std::unique_ptr<InfluxFeed> influx;
  if (settings.influx && !(influx = InfluxFeed::Start(*settings.influx, console))) {
    log->discardIfUnused();
    return kExitCannotStart;
  }

  SessionFaults faults(console);
  engine::Session session(settings.rbf, &faults, serial);
  cmdline::SignalWatcher stopSignals({SIGINT, SIGTERM, SIGHUP});
  // Nothing else is served while a reply is awaited: a plain poll on the
  // device and on the signals does, at a fraction of the event loop's cost.
  Freq_Cnt::PollPacer pacer({stopSignals.descriptor()});
  session.setPacer(&pacer);
  const StartResult started = StartSession(session, faults);
  if (started.failure != engine::StartFailure::None) {
    ShowStartFailure(console, StartFailureText(started.failure, settings.rbf, serial), started);
    log->discardIfUnused();
    return kExitCannotStart;
  }
  metrics.addModule(session, serial);
  ReadingLines lines(settings.format, settings.gate, session, influx.get());
  Run run(settings, session, *log, console, stopSignals, metrics, lines, influx.get());
  return run.exec();
}

}  // namespace cli
