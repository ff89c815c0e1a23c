// Command line of the meter that runs against the simulated module.
#pragma once

#include <string>
#include <variant>
#include <vector>

namespace app {

struct SimOptions {
  double frequency = 12345678.0;
  std::string moduleName = "Tarvo-IC-II";
  bool noModule = false;
  bool jitter = false;
  bool trace = false;
  bool help = false;
};

struct OptionError {
  std::string message;
};

// Parses the arguments after the program name.
std::variant<SimOptions, OptionError> ParseSimOptions(const std::vector<std::string>& args);
std::string SimUsage(const std::string& program);

}  // namespace app
