// Command line of the meter that runs against the simulated module, and the
// option both meter programs share.
#pragma once

#include <QCommandLineOption>
#include <string>
#include <variant>
#include <vector>

#include "frontend/command_line.h"
#include "sim/sim_options.h"

namespace app {

struct SimOptions : sim::SimOptions {
  std::string serial;  // --serial: the module the window measures
  bool help = false;
  bool version = false;
};

struct OptionError {
  std::string message;
};

// Parses the arguments after the program name (Qt's own options among
// them), as the kit checks them; a usage error's message in OptionError.
std::variant<SimOptions, OptionError> ParseSimOptions(const std::vector<std::string>& args);
std::string SimUsage(const std::string& program);

// --serial SERIAL, the module the window measures (both meter programs).
QCommandLineOption SerialOption();
// The help of a meter program `program` around its options: what it does
// (`description`) and where Qt's own options go.
frontend::Help MeterHelp(const QString& program, const QString& description);
// A meter takes --version and leaves Qt's own options to Qt.
inline constexpr int kMeterFlags =
    frontend::CommandLine::kVersion | frontend::CommandLine::kQtOptions;

}  // namespace app
