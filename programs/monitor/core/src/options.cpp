#include "monitor_app/options.h"

#include <QCommandLineParser>
#include <QStringList>

#include "cmdline/cmdline.h"
#include "metrics/serve.h"

namespace monitor_app {
namespace {

const QString kSim = QStringLiteral("sim");
const QString kSerial = QStringLiteral("serial");

QList<QCommandLineOption> AllOptions() {
  QList<QCommandLineOption> options{
      {kSerial,
       QStringLiteral("Measure the module with this serial number (as tarvo-freq scan shows it). "
                      "Give it again for more modules: one tab each. Without it, the first "
                      "module found."),
       QStringLiteral("SERIAL")},
      {kSim, QStringLiteral("Use a simulated module instead of a real one (options below).")}};
  options << metrics::MetricsOption();
  options << sim::SimCommandLineOptions();
  options << cmdline::HelpOption() << cmdline::VersionOption();
  return options;
}

}  // namespace

std::string Usage() {
  return cmdline::HelpText(
             QStringLiteral("tarvo-freq-monitor [options]"),
             QStringLiteral(
                 "Shows the readings of a Tarvo-IC-II module as they come: the frequency at full "
                 "resolution, its trend, histogram, statistics and Allan deviation, and records "
                 "them to a log that tarvo-freq analyze reads. File > Open browses a recorded "
                 "log with the same views.\n"
                 "The FPGA configuration file freq_cnt_top.rbf is taken from the working "
                 "directory, else from where it was last chosen; when it is in neither place, "
                 "the monitor asks for it."),
             AllOptions(),
             QStringLiteral("Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) "
                            "are handed to Qt.\n"))
      .toStdString();
}

std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args) {
  QCommandLineParser parser;
  parser.addOptions(AllOptions());
  QStringList arguments{QStringLiteral("tarvo-freq-monitor")};
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  arguments = cmdline::WithoutQtOptions(arguments);
  if (!parser.parse(arguments)) return cmdline::MessageText(parser.errorText()).toStdString();
  if (!parser.positionalArguments().isEmpty()) {
    std::string message = "unexpected argument '";
    message += parser.positionalArguments().first().toStdString();
    message += "'";
    return message;
  }
  Options options;
  options.help = parser.isSet(QStringLiteral("help"));
  options.version = parser.isSet(QStringLiteral("version"));
  for (const QString& serial : parser.values(kSerial)) {
    if (serial.isEmpty()) return std::string("--serial needs a serial number");
    options.serials.push_back(serial.toStdString());
  }
  if (options.serials.empty()) options.serials.emplace_back();
  std::string error;
  if (!metrics::ReadMetricsOption(parser, options.metrics, error)) return error;
  if (!parser.isSet(kSim)) {
    for (const QCommandLineOption& option : sim::SimCommandLineOptions()) {
      if (parser.isSet(option.names().constFirst())) {
        std::string message = "--";
        message += option.names().constFirst().toStdString();
        message += " needs --sim";
        return message;
      }
    }
    return options;
  }
  auto sim = sim::ReadSimOptions(parser);
  if (const auto* message = std::get_if<std::string>(&sim)) return *message;
  options.sim = std::get<sim::SimOptions>(sim);
  return options;
}

}  // namespace monitor_app
