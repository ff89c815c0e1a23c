// Command line of the meter that runs against the simulated module, and the
// option both meter programs share.
#pragma once

#include <QCommandLineOption>
#include <string>
#include <variant>
#include <vector>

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

// Parses the arguments after the program name.
std::variant<SimOptions, OptionError> ParseSimOptions(const std::vector<std::string>& args);
std::string SimUsage(const std::string& program);

// --serial SERIAL, the module the window measures (both meter programs).
QCommandLineOption SerialOption();

}  // namespace app
