// tarvo-freq calibrate: the module's timebase against a known reference,
// stored per serial number; --show lists what is stored, --remove drops one.
#include <QCommandLineParser>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include "calibrate_run.h"
#include "commands.h"
#include "engine/calibration.h"
#include "engine/calibration_store.h"
#include "engine/reading.h"
#include "engine/run_summary.h"
#include "frontend/command_line.h"
#include "frontend/devices.h"
#include "frontend/options.h"
#include "numeric/parse.h"
#include "numeric/text.h"
#include "run_options.h"
#include "stability/noise.h"
#include "startup.h"

namespace cli {
namespace {

const char* const kDescription =
    "Measures a known reference fed to the module's input (a GPS-disciplined or\n"
    "rubidium oscillator) and stores how far the module's timebase is off, with\n"
    "the uncertainty the run itself gives, under the module's serial number. From\n"
    "then on measure, serve and the monitor correct that module's readings (the\n"
    "meter window shows them raw).";

const char* const kExitStatus =
    "Exit status:\n"
    "  0  stored (or shown, or removed)\n"
    "  1  nothing stored: could not start, the input is not the reference, too few\n"
    "     readings, --uncertainty not reached, stopped by the user, or the file\n"
    "     could not be written; --remove: no such calibration\n"
    "  2  bad usage\n"
    "  3  the module was lost\n";

QList<QCommandLineOption> CalibrateOptions() {
  QList<QCommandLineOption> options = {
      {QStringLiteral("reference"),
       QStringLiteral("The reference's frequency, e.g. 10MHz, 10 MHz or 12345678 (hertz)."),
       QStringLiteral("FREQ")},
      frontend::SerialOption(
          QStringLiteral("Calibrate the module with this serial number (as scan shows it, with or "
                         "without the channel's letter); the first module found without it.")),
      GateOption(false),
      DurationOption(QStringLiteral("Default 10min; with --uncertainty, the longest the run may "
                                    "take (without it: until reached).")),
      {QStringLiteral("uncertainty"),
       QStringLiteral("Measure until the uncertainty is this small (e.g. 1e-9 or 0.001ppm); "
                      "nothing is stored when --duration ends the run first."),
       QStringLiteral("U")},
      {QStringLiteral("system"),
       QString::fromStdString("Store in (or remove from) the system-wide file " +
                              engine::SystemCalibrationPaths().front() +
                              " instead of the user's.")},
      {QStringLiteral("show"), QStringLiteral("List the stored calibrations and end.")},
      {QStringLiteral("remove"),
       QStringLiteral("Remove the calibration of the module SERIAL and end."),
       QStringLiteral("SERIAL")},
      frontend::RbfOption(),
      {{QStringLiteral("q"), QStringLiteral("quiet")},
       QStringLiteral("No progress line on standard error.")},
  };
  options << frontend::ProgrammerOption() << frontend::SimOptions();
  return options;
}

std::variant<CalibrateSettings, std::string> ReadSettings(const QCommandLineParser& parser) {
  CalibrateSettings s;
  std::string error;
  if (!parser.isSet(QStringLiteral("reference"))) {
    return std::string("--reference FREQ is needed: the frequency of the reference on the input");
  }
  s.reference = parser.value(QStringLiteral("reference")).toStdString();
  const numeric::ParsedFrequency hz = numeric::ParseFrequency(s.reference);
  if (!hz.ok() || !(hz.hz > 0)) {
    return "invalid value '" + s.reference +
           "' for --reference: give a frequency such as 10MHz or 12345678";
  }
  s.referenceHz = hz.hz;
  const auto gate = ReadGate(parser, false, error);
  if (!gate) return error;
  s.gate = *gate;
  if (parser.isSet(QStringLiteral("duration"))) {
    const auto duration = ReadTime(parser, "duration", error);
    if (!duration) return error;
    if (duration->count() == 0) return std::string("--duration must be longer than 0");
    s.duration = *duration;
    s.durationGiven = true;
  } else if (parser.isSet(QStringLiteral("uncertainty"))) {
    s.duration = std::chrono::hours(24 * 366);  // until reached
  }
  if (parser.isSet(QStringLiteral("uncertainty"))) {
    const std::string text = parser.value(QStringLiteral("uncertainty")).toStdString();
    s.uncertainty = numeric::ParseFraction(text);
    if (!s.uncertainty || !(*s.uncertainty > 0) || *s.uncertainty >= 1e-3) {
      return "invalid value '" + text +
             "' for --uncertainty: give a fraction above 0, e.g. 1e-9 or 0.001ppm";
    }
  }
  if (error = frontend::ReadSerial(parser, s.serial); !error.empty()) return error;
  if (error = frontend::ReadRbf(parser, s.rbf); !error.empty()) return error;
  s.system = parser.isSet(QStringLiteral("system"));
  s.quiet = parser.isSet(QStringLiteral("quiet"));
  return s;
}

std::string Padded(const std::string& text, std::size_t width) {
  return text + std::string(width > text.size() ? width - text.size() : 0, ' ');
}

std::string Ppm(double fraction) {
  return numeric::Fixed(fraction * 1e6, 6);
}

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int Show(Console& console) {
  std::vector<std::string> problems;
  const auto paths = engine::CalibrationPaths();
  const auto store = engine::CalibrationStore::Load(paths, problems);
  for (const std::string& p : problems) console.note(p);
  if (store.entries().empty()) {
    std::string where;
    for (const std::string& p : paths) where += (where.empty() ? "" : ", ") + p;
    std::printf("no calibrations stored (looked in %s)\n", where.c_str());
    return kExitOk;
  }
  const std::vector<std::size_t> widths = {10, 14, 13, 12, 12, 7, 10};
  const std::vector<std::string> head = {"SERIAL",    "TIMEBASE PPM", "UNCERT. PPM", "DATE",
                                         "REFERENCE", "GATE",         "DURATION"};
  std::string table;
  for (std::size_t i = 0; i < head.size(); ++i) table += Padded(head[i], widths[i]);
  table += "FILE\n";
  const int64_t now = NowMicros();
  for (const auto& e : store.entries()) {
    const engine::Calibration& c = e.calibration;
    const std::vector<std::string> cells = {c.serial,
                                            numeric::Signed(Ppm(c.offset)),
                                            Ppm(c.uncertainty),
                                            engine::DateText(c.utcMicros),
                                            c.reference,
                                            c.gate,
                                            engine::FormatClock(c.durationSeconds)};
    for (std::size_t i = 0; i < cells.size(); ++i) table += Padded(cells[i], widths[i] - 1) + ' ';
    table += e.path + (engine::IsStale(c, now) ? "  (over a year old)\n" : "\n");
  }
  std::fputs(table.c_str(), stdout);
  return kExitOk;
}

int Remove(Console& console, const std::string& serial, bool system) {
  const std::string path =
      system ? engine::SystemCalibrationPaths().front() : engine::UserCalibrationPath();
  bool removed = false;
  std::string error;
  if (!engine::RemoveCalibration(path, serial, removed, error)) {
    console.note(error);
    return kExitCannotStart;
  }
  if (!removed) {
    console.note(serial + " has no calibration in " + path);
    return kExitCannotStart;
  }
  std::printf("removed the calibration of %s from %s\n", serial.c_str(), path.c_str());
  return kExitOk;
}

// What the run came to: stored, or why not.
int Conclude(const CalibrateSettings& s, const CalibrateResult& r, Console& console) {
  if (r.end == CalibrateResult::End::ModuleLost) {
    console.note("the module was lost: nothing stored");
    return kExitModuleLost;
  }
  if (r.end == CalibrateResult::End::Stopped) {
    console.note("stopped before the end: nothing stored");
    return kExitCannotStart;
  }
  if (!r.estimate) {
    console.note("too few readings: at least " + std::to_string(calibration::kMinReadings) +
                 " ok readings are needed" +
                 (r.failed > 0 ? " (" + std::to_string(r.failed) + " were no count)" : "") +
                 "; nothing stored");
    return kExitCannotStart;
  }
  const calibration::Estimate& e = *r.estimate;
  if (std::abs(e.offset) > calibration::kMaxOffset) {
    const double mean = s.referenceHz / (1 + e.offset);
    console.note("the input reads " + engine::FormatFrequency(mean) + ", " +
                 numeric::Signed(numeric::Fixed((mean / s.referenceHz - 1) * 1e6, 1)) +
                 " ppm from " + s.reference + ": is the input really " + s.reference +
                 "? nothing stored");
    return kExitCannotStart;
  }
  if (s.uncertainty && e.uncertainty > *s.uncertainty) {
    console.note("the uncertainty reached " + numeric::General(e.uncertainty, 2) + " in " +
                 engine::FormatClock(r.seconds) + ", not " + numeric::General(*s.uncertainty, 2) +
                 ": nothing stored (a longer --duration or gate would reach it)");
    return kExitCannotStart;
  }
  engine::Calibration c;
  c.serial = r.serial;
  c.offset = e.offset;
  c.uncertainty = e.uncertainty;
  c.utcMicros = NowMicros();
  c.reference = s.reference;
  c.referenceHz = s.referenceHz;
  c.gate = std::string(engine::GateName(s.gate));
  c.durationSeconds = r.seconds;
  c.readings = e.readings;
  const std::string path =
      s.system ? engine::SystemCalibrationPaths().front() : engine::UserCalibrationPath();
  std::string error;
  if (!engine::StoreCalibration(path, c, error)) {
    console.note(error + "; nothing stored");
    return kExitCannotStart;
  }
  std::printf(
      "%s: timebase %s ppm \u00b1 %s ppm (%s readings at %s in %s; noise %s at %s s, deviation "
      "%s, resolution %s)\nstored in %s\n",
      c.serial.c_str(), engine::PpmText(e.offset).c_str(), Ppm(e.uncertainty).c_str(),
      std::to_string(e.readings).c_str(), c.gate.c_str(), engine::FormatClock(r.seconds).c_str(),
      stability::NoiseName(e.alpha), numeric::General(e.tau, 3).c_str(),
      numeric::General(e.deviation, 2).c_str(), numeric::General(e.resolution, 2).c_str(),
      path.c_str());
  if (r.failed > 0) console.note(std::to_string(r.failed) + " readings were no count");
  return kExitOk;
}

}  // namespace

int RunCalibrate(const QStringList& arguments) {
  const QString& program = arguments.constFirst();
  frontend::CommandLine line(program, CalibrateOptions(),
                             {QStringLiteral("tarvo-freq calibrate --reference FREQ [options]"),
                              QString::fromLatin1(kDescription), QString::fromLatin1(kExitStatus)});
  if (const auto exit = line.parse(arguments)) return *exit;
  const QCommandLineParser& parser = line.parser();
  Console console(program.toStdString(),
                  !parser.isSet(QStringLiteral("quiet")) && Console::StandardErrorIsTerminal());
  if (parser.isSet(QStringLiteral("show"))) return Show(console);
  if (parser.isSet(QStringLiteral("remove"))) {
    const QString serial = parser.value(QStringLiteral("remove"));
    if (const std::string bad = frontend::CheckSerial(serial); !bad.empty()) {
      return line.usageError(bad);
    }
    return Remove(console, serial.toStdString(), parser.isSet(QStringLiteral("system")));
  }
  const auto read = ReadSettings(parser);
  if (const auto* message = std::get_if<std::string>(&read)) return line.usageError(*message);
  CalibrateSettings settings = std::get<CalibrateSettings>(read);
  std::optional<sim::SimOptions> sim;
  frontend::ProgrammerChoice programmer;
  for (const std::string& problem :
       {frontend::ReadSim(parser, sim), frontend::ReadProgrammer(parser, programmer)}) {
    if (!problem.empty()) return line.usageError(problem);
  }
  const auto backends = InstallBackends(sim, programmer, console);
  if (!backends) return kExitCannotStart;
  settings.serial = frontend::ModulesNamed({settings.serial}).front();
  if (!settings.serial.empty()) {
    if (const std::string missing = frontend::MissingSerial({settings.serial}); !missing.empty()) {
      console.note("cannot start: " + missing);
      return kExitCannotStart;
    }
  }
  const CalibrateResult result = RunCalibration(settings, console);
  if (result.end == CalibrateResult::End::CannotStart) return kExitCannotStart;
  return Conclude(settings, result, console);
}

}  // namespace cli
