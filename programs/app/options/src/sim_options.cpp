#include "app/sim_options.h"

#include <QCommandLineParser>
#include <QStringList>

#include "cmdline/cmdline.h"

namespace app {
namespace {

QList<QCommandLineOption> AllOptions() {
  QList<QCommandLineOption> options = sim::SimCommandLineOptions();
  options << app::SerialOption() << cmdline::HelpOption() << cmdline::VersionOption();
  return options;
}

}  // namespace

QCommandLineOption SerialOption() {
  return {QStringLiteral("serial"),
          QStringLiteral("Measure the module with this serial number (as tarvo-freq scan shows "
                         "it; channel A's without its letter). Without it, the first module "
                         "found."),
          QStringLiteral("SERIAL")};
}

std::string SimUsage(const std::string& program) {
  return cmdline::HelpText(
             QString::fromStdString(program) + QStringLiteral(" [options]"),
             QStringLiteral(
                 "Runs the frequency meter against a simulated Tarvo-IC-II module.\n"
                 "The FPGA configuration file freq_cnt_top.rbf must be in the working directory."),
             AllOptions(),
             QStringLiteral("Qt's own options (-platform NAME, -display DISPLAY, -style NAME, ...) "
                            "are handed to Qt.\n"))
      .toStdString();
}

std::variant<SimOptions, OptionError> ParseSimOptions(const std::vector<std::string>& args) {
  QCommandLineParser parser;
  parser.addOptions(AllOptions());
  QStringList arguments{QStringLiteral("tarvo-freq-meter-sim")};
  for (const std::string& arg : args) arguments << QString::fromStdString(arg);
  arguments = cmdline::WithoutQtOptions(arguments);
  if (!parser.parse(arguments)) return OptionError{parser.errorText().toStdString()};
  if (!parser.positionalArguments().isEmpty()) {
    return OptionError{"unexpected argument '" +
                       parser.positionalArguments().first().toStdString() + "'"};
  }
  auto sim = sim::ReadSimOptions(parser);
  if (const auto* message = std::get_if<std::string>(&sim)) return OptionError{*message};
  SimOptions options;
  static_cast<sim::SimOptions&>(options) = std::get<sim::SimOptions>(sim);
  options.serial = parser.value(QStringLiteral("serial")).toStdString();
  options.help = parser.isSet(QStringLiteral("help"));
  options.version = parser.isSet(QStringLiteral("version"));
  return options;
}

}  // namespace app
