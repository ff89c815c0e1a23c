// tarvo-freq export: a recorded log (CSV or JSON lines) as InfluxDB line
// protocol, to a server or to standard output, with the tags and timestamps
// the live export gives its points (the same formatter, the same log
// reader), so that a database is refilled from the complete local record.
// A point of the same series and time overwrites the one already there:
// sending a log again doubles nothing. --resend sends a spool folder.
#include <QCommandLineParser>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "commands.h"
#include "console.h"
#include "core/host_name.h"
#include "engine/log_header.h"
#include "engine/log_reader.h"
#include "frontend/command_line.h"
#include "frontend/options.h"
#include "influx/influx_target.h"
#include "influx/line_protocol.h"
#include "influx/spool.h"
#include "influx_feed.h"

namespace cli {
namespace {

const QString kResend = QStringLiteral("resend");

QList<QCommandLineOption> ExportOptions() {
  QList<QCommandLineOption> options{
      {QStringLiteral("format"),
       QStringLiteral("Write the points to standard output instead: influx (line protocol)."),
       QStringLiteral("FORMAT")},
      {QStringLiteral("serial"),
       QStringLiteral("The serial tag of the points: the module's serial number the log was "
                      "recorded from (as measure tags its points)."),
       QStringLiteral("SERIAL")},
      {QStringLiteral("module"), QStringLiteral("The module tag."), QStringLiteral("NAME"),
       QStringLiteral("Tarvo-IC-II")},
      {QStringLiteral("gate"),
       QStringLiteral("The gate tag: the --gate of the run (default: the gate setting the "
                      "log records; for a log without one, its one gate, or auto when its gate "
                      "changes)."),
       QStringLiteral("GATE")},
      {QStringLiteral("host"),
       QStringLiteral("The host tag (default: the one the log records, as measure --host-tag "
                      "gave it; for a log without one, this machine's name as measure gives it)."),
       QStringLiteral("NAME")},
      {kResend,
       QStringLiteral("Send the spool folder DIR that a run left (to the server it records, "
                      "or to --influx) instead of a log."),
       QStringLiteral("DIR")},
  };
  options << InfluxOptions();
  return options;
}

const char* const kDescription =
    "Sends recorded logs (CSV or JSON lines, in the order given) to an InfluxDB\n"
    "server as the live export does: the same tags and the same timestamps, so a\n"
    "point already there is overwritten, never doubled. With --format influx the\n"
    "points go to standard output. --resend sends a spool folder a run left.";

const char* const kExitStatus =
    "Exit status:\n"
    "  0  every point reached the server (or standard output)\n"
    "  1  a log could not be read, or the server refused the start check\n"
    "  2  bad usage\n"
    "  5  points did not all reach the server (the summary says how many, where)\n";

// The gate tag of the logs: their one fixed gate, or auto.
std::optional<std::string> GateOf(const QStringList& logs, std::string& error) {
  std::map<int, bool> codes;
  engine::ReadOptions options;
  options.minReadings = 0;
  options.onRow = [&codes](const engine::Reading& r, std::optional<double>) {
    codes[r.gateCode] = true;
  };
  for (const QString& name : logs) {
    std::ifstream in(name.toStdString(), std::ios::binary);
    const engine::LogResult read = engine::ReadLog(in, options);
    if (!read.ok()) {
      error = name.toStdString() + ": " + read.error;
      return std::nullopt;
    }
  }
  if (codes.size() != 1) return std::string("auto");
  const auto gate = engine::FixedGate(codes.begin()->first);
  return std::string(gate ? engine::GateName(*gate) : "auto");
}

// The tags of a log's points as the live points of its runs carried them:
// each run's header lines state its PC clock, its host tag and its gate
// setting (the clock line begins a run's lines, so an appended run takes
// none of the run's before it). What a log does not state, and a host or gate
// given on the command line, is taken from `given`.
class LogTags {
 public:
  LogTags(influx::PointTags given, bool hostGiven, bool gateGiven)
      : given_(std::move(given)), hostGiven_(hostGiven), gateGiven_(gateGiven), tags_(given_) {}
  // Back to `given` for the next log.
  void nextLog() { tags_ = given_; }
  // True when `line` changed the tags.
  bool take(std::string_view line) {
    if (const auto sync = engine::ParseClockHeaderLine(line)) {
      tags_ = given_;
      tags_.clockSync = timing::ClockSyncWord(*sync);
      tags_.clockErrorMicros = sync->known ? std::to_string(sync->estimatedErrorMicros) : "";
      return true;
    }
    if (const auto host = engine::ParseHostHeaderLine(line); host && !hostGiven_) {
      tags_.host = *host;
      return true;
    }
    if (const auto gate = engine::ParseGateHeaderLine(line); gate && !gateGiven_) {
      tags_.gate = std::string(engine::GateName(*gate));
      return true;
    }
    return false;
  }
  const influx::PointTags& tags() const { return tags_; }

 private:
  influx::PointTags given_;
  bool hostGiven_;
  bool gateGiven_;
  influx::PointTags tags_;
};

// Reads each log and hands its points to `put`; false (and a note) when a
// log cannot be read. The warnings of a log (a last line cut short) are shown.
bool EachPoint(const QStringList& logs, LogTags& tags, Console& console,
               const std::function<void(const std::string&)>& put) {
  // As influx::PointWriter, with the offset of each run's calibration (a log
  // may hold runs appended with another): the live points carry it.
  std::string key;
  influx::PointClock clock;
  engine::ReadOptions options;
  options.minReadings = 0;
  options.onRow = [&](const engine::Reading& r, std::optional<double> offset) {
    std::string line = key;
    influx::AppendFields(line, r, clock.stamp(r.utcMicros), offset);
    put(line);
  };
  options.onRunLine = [&](std::string_view line) {
    if (tags.take(line)) key = influx::SeriesKey(tags.tags());
  };
  for (const QString& name : logs) {
    const std::string path = name.toStdString();
    if (const std::string why = engine::CheckLogPath(path); !why.empty()) {
      console.note("cannot read '" + path + "': " + why);
      return false;
    }
    tags.nextLog();
    key = influx::SeriesKey(tags.tags());
    std::ifstream in(path, std::ios::binary);
    if (!in) {
      console.note("cannot open '" + path + "'");
      return false;
    }
    const engine::LogResult read = engine::ReadLog(in, options);
    for (const std::string& warning : read.warnings) console.note(path + ": " + warning);
    if (!read.ok()) {
      console.note(path + ": " + read.error);
      return false;
    }
  }
  return true;
}

int Resend(const QCommandLineParser& parser, std::optional<InfluxSettings> settings,
           Console& console) {
  const std::string folder = parser.value(kResend).toStdString();
  const auto target = influx::Spool::TargetOf(folder);
  if (!target) {
    console.note("cannot start: '" + folder + "' is no spool folder (it has no target file)");
    return kExitCannotStart;
  }
  if (!settings) {
    auto parsed = influx::ParseInfluxUrl(influx::WriteUrlOf(*target));
    if (const auto* error = std::get_if<std::string>(&parsed)) {
      console.note("cannot start: the spool folder's target: " + *error);
      return kExitCannotStart;
    }
    settings.emplace();
    settings->target = std::get<influx::InfluxTarget>(parsed);
    settings->spoolFolder = std::filesystem::path(folder).parent_path().string();
  }
  uint64_t lines = 0;
  {
    std::string error;
    const auto spool = influx::Spool::Adopt(folder, error);
    if (!spool) {
      console.note(
          "cannot start: " +
          (error.empty() ? "the spool folder '" + folder + "' is in use by another run" : error));
      return kExitCannotStart;
    }
    lines = spool->lines();
  }  // let go, for the sender to take it up
  const std::vector<std::string> backlog{folder};
  const auto feed = InfluxFeed::Start(*settings, console, &backlog);
  if (!feed) return kExitCannotStart;
  const std::string summary = feed->finish(-1, std::chrono::minutes(10));
  console.block(summary);
  return feed->counts().resent == lines && feed->complete() ? kExitOk : kExitExportIncomplete;
}

}  // namespace

int RunExport(const QStringList& arguments) {
  frontend::CommandLine line(
      arguments.constFirst(), ExportOptions(),
      {QStringLiteral("tarvo-freq export LOG... (--influx URL | --format influx) [options]\n"
                      "       tarvo-freq export --resend DIR [options]"),
       QString::fromLatin1(kDescription), QString::fromLatin1(kExitStatus)},
      frontend::CommandLine::kArguments);
  if (const auto exit = line.parse(arguments)) return *exit;
  const QCommandLineParser& parser = line.parser();
  auto influx = ReadInfluxSettings(parser);
  if (const auto* message = std::get_if<std::string>(&influx)) return line.usageError(*message);
  std::optional<InfluxSettings> settings = std::get<std::optional<InfluxSettings>>(influx);
  const QStringList logs = parser.positionalArguments();
  const bool toStdout = parser.isSet(QStringLiteral("format"));
  if (toStdout && parser.value(QStringLiteral("format")) != QLatin1String("influx")) {
    return line.usageError("invalid value '" +
                           parser.value(QStringLiteral("format")).toStdString() +
                           "' for --format: give influx");
  }
  Console console(arguments.constFirst().toStdString(), false);
  if (parser.isSet(kResend)) {
    if (!logs.isEmpty() || toStdout) {
      return line.usageError("--resend takes no log and no --format (it sends a spool folder)");
    }
    return Resend(parser, settings, console);
  }
  if (logs.isEmpty()) return line.usageError("give the log(s) to export");
  if (toStdout == settings.has_value()) {
    return line.usageError("give either --influx URL or --format influx");
  }
  if (parser.isSet(QStringLiteral("serial"))) {
    if (const std::string error = frontend::CheckSerial(parser.value(QStringLiteral("serial")));
        !error.empty()) {
      return line.usageError(error);
    }
  }
  if (parser.isSet(QStringLiteral("gate")) &&
      !engine::ParseGate(parser.value(QStringLiteral("gate")).toStdString())) {
    return line.usageError("invalid value '" + parser.value(QStringLiteral("gate")).toStdString() +
                           "' for --gate: give auto, 1s, 500ms, 100ms, 10ms or 1ms");
  }

  influx::PointTags tags;
  tags.serial = parser.value(QStringLiteral("serial")).toStdString();
  tags.module = parser.value(QStringLiteral("module")).toStdString();
  // A log's own host and gate lines come before the defaults: measure's host
  // for this machine, the gate its rows show.
  const bool hostGiven = parser.isSet(QStringLiteral("host"));
  const bool gateGiven = parser.isSet(QStringLiteral("gate"));
  tags.host = hostGiven ? parser.value(QStringLiteral("host")).toStdString() : core::FullHostName();
  std::string error;
  const auto gate = gateGiven ? std::optional(parser.value(QStringLiteral("gate")).toStdString())
                              : GateOf(logs, error);
  if (!gate) {
    console.note(error);
    return kExitCannotStart;
  }
  tags.gate = *gate;
  if (tags.serial.empty()) {
    console.note("warning: no --serial: the points carry no serial tag (measure's have one)");
  }

  LogTags runTags(tags, hostGiven, gateGiven);
  if (toStdout) {
    const bool read = EachPoint(logs, runTags, console, [](const std::string& point) {
      std::fwrite(point.data(), 1, point.size(), stdout);
    });
    return read && std::fflush(stdout) == 0 ? kExitOk : kExitCannotStart;
  }
  const std::vector<std::string> none;
  const auto feed = InfluxFeed::Start(*settings, console, &none);
  if (!feed) return kExitCannotStart;
  uint64_t points = 0;
  const bool read = EachPoint(logs, runTags, console, [&](const std::string& point) {
    if (++points % 1000 == 0) feed->waitForRoom();
    feed->push(point);
  });
  console.block(feed->finish());
  if (!read) return kExitCannotStart;
  return feed->complete() ? kExitOk : kExitExportIncomplete;
}

}  // namespace cli
