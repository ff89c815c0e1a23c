#include "sim/sim_options.h"

#include <QString>
#include <cmath>
#include <cstdio>

#include "cmdline/cmdline.h"
#include "sim/sim_bus.h"
#include "sim/sim_module.h"
#include "timing/clock.h"

namespace sim {
namespace {

// Highest input the simulated counter accepts: beyond it every gate saturates.
constexpr double kMaxFrequency = 1e12;
constexpr uint32_t kMaxModules = 16;
// Each further module's input is this much above the one before it.
constexpr double kModuleFrequencyStep = 1e6;

const QString kModules = QStringLiteral("modules");
const QString kFrequency = QStringLiteral("frequency");
const QString kModuleName = QStringLiteral("module-name");
const QString kNoModule = QStringLiteral("no-module");
const QString kJitter = QStringLiteral("jitter");
const QString kTrace = QStringLiteral("trace");
const QString kUnplugAfter = QStringLiteral("unplug-after");
const QString kReplugAfter = QStringLiteral("replug-after");
const QString kLoseReplies = QStringLiteral("lose-replies");
const QString kLateReplies = QStringLiteral("late-replies");

std::optional<double> ParseFrequency(const QString& text) {
  bool ok = false;
  const double value = text.toDouble(&ok);
  if (!ok || !std::isfinite(value) || value < 0 || value > kMaxFrequency) return std::nullopt;
  return value;
}

std::optional<uint32_t> ParseEvery(const QString& text) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value == 0) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::optional<uint32_t> ParseModules(const QString& text) {
  bool ok = false;
  const uint value = text.toUInt(&ok);
  if (!ok || value < 1 || value > kMaxModules) return std::nullopt;
  return static_cast<uint32_t>(value);
}

std::string Invalid(const QString& option, const QString& value, const char* want) {
  return "invalid value '" + value.toStdString() + "' for --" + option.toStdString() + ": " + want;
}

// Sets one module up; `tracePrefix` starts each of its trace lines.
void ApplyToModule(const SimOptions& options, SimModule& module, const timing::Clock& clock,
                   double frequency, uint32_t jitterSeed, const std::string& tracePrefix) {
  module.setModuleName(options.moduleName);
  module.setAttached(!options.noModule);
  module.setInputFrequency(frequency);
  module.setJitter(options.jitter, jitterSeed);
  if (options.trace) {
    module.setTrace([tracePrefix](const std::string& line) {
      std::fprintf(stderr, "%s%s\n", tracePrefix.c_str(), line.c_str());
    });
  }
  if (options.unplugAfter) {
    module.scheduleUnplug(clock.now() + *options.unplugAfter, options.replugAfter);
  }
  module.loseEveryNthReply(options.loseReplies);
  module.delayEveryNthReply(options.lateReplies);
}

}  // namespace

QList<QCommandLineOption> SimCommandLineOptions() {
  return {
      {kModules,
       QStringLiteral("Number of simulated modules, 1 to 16. They share the name; module k "
                      "(from 1) has serial number TV2C0001, TV2C0002, ... in turn and an input "
                      "of --frequency + (k-1) MHz. Every other option applies to each module on "
                      "its own (--jitter seeded with k; with N > 1, --trace lines start with "
                      "the serial number)."),
       QStringLiteral("N"), QStringLiteral("1")},
      {kFrequency, QStringLiteral("Frequency of the simulated input, in hertz."),
       QStringLiteral("HZ"), QStringLiteral("12345678")},
      {kModuleName, QStringLiteral("Product name the simulated module reports."),
       QStringLiteral("NAME"), QStringLiteral("Tarvo-IC-II")},
      {kNoModule, QStringLiteral("Start with no module attached.")},
      {kJitter, QStringLiteral("Add +-1 count of jitter to every reading.")},
      {kTrace,
       QStringLiteral("Print each gate code, reply and scheduled fault on standard error.")},
      {kUnplugAfter, QStringLiteral("Pull the module out this long after the start (e.g. 10s)."),
       QStringLiteral("TIME")},
      {kReplugAfter, QStringLiteral("Plug it in again this long after the unplug."),
       QStringLiteral("TIME")},
      {kLoseReplies, QStringLiteral("Every N-th reply of the module never comes."),
       QStringLiteral("N")},
      {kLateReplies, QStringLiteral("Every N-th reply comes after the 5 s time-out."),
       QStringLiteral("N")},
  };
}

std::variant<SimOptions, std::string> ReadSimOptions(const QCommandLineParser& parser) {
  SimOptions options;
  if (parser.isSet(kModules)) {
    const QString text = parser.value(kModules);
    const auto modules = ParseModules(text);
    if (!modules) return Invalid(kModules, text, "give a whole number from 1 to 16");
    options.modules = *modules;
  }
  if (parser.isSet(kFrequency)) {
    const QString text = parser.value(kFrequency);
    const auto hz = ParseFrequency(text);
    if (!hz) return Invalid(kFrequency, text, "give a number of hertz from 0 to 1e12");
    options.frequency = *hz;
  }
  if (parser.isSet(kModuleName)) {
    options.moduleName = parser.value(kModuleName).toStdString();
    if (options.moduleName.empty()) return std::string("the module name must not be empty");
  }
  options.noModule = parser.isSet(kNoModule);
  options.jitter = parser.isSet(kJitter);
  options.trace = parser.isSet(kTrace);
  for (const auto& [name, slot] : {std::pair{kUnplugAfter, &options.unplugAfter},
                                   std::pair{kReplugAfter, &options.replugAfter}}) {
    if (!parser.isSet(name)) continue;
    const QString text = parser.value(name);
    *slot = cmdline::ParseDuration(text);
    if (!*slot) return Invalid(name, text, "give a time such as 10s, 500ms or 2m");
  }
  if (options.replugAfter && !options.unplugAfter) {
    return std::string("--replug-after needs --unplug-after");
  }
  for (const auto& [name, slot] : {std::pair{kLoseReplies, &options.loseReplies},
                                   std::pair{kLateReplies, &options.lateReplies}}) {
    if (!parser.isSet(name)) continue;
    const QString text = parser.value(name);
    const auto every = ParseEvery(text);
    if (!every) return Invalid(name, text, "give a whole number from 1 up");
    *slot = *every;
  }
  return options;
}

void ApplySimOptions(const SimOptions& options, SimModule& module, const timing::Clock& clock) {
  ApplyToModule(options, module, clock, options.frequency, 1, "");
}

void ApplySimOptions(const SimOptions& options, SimBus& bus, const timing::Clock& clock) {
  for (uint32_t k = 1; k <= options.modules; ++k) {
    SimModule& module = bus.add();
    const std::string prefix = options.modules > 1 ? module.moduleSerial() + " " : "";
    ApplyToModule(options, module, clock, options.frequency + (k - 1) * kModuleFrequencyStep, k,
                  prefix);
  }
}

}  // namespace sim
