// The monitor's command line: the modules to measure (--serial, repeatable),
// the simulated module (--sim and its options, as the other programs take
// them), --metrics, --help and --version. Qt Core only.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "sim/sim_options.h"

namespace monitor_app {

struct Options {
  std::vector<std::string> serials;  // one panel each; empty: the first module found
  std::optional<sim::SimOptions> sim;
  std::string metrics;  // --metrics ADDRESS:PORT ("": not served)
  bool help = false;
  bool version = false;
};

// Parses the arguments after the program name, Qt's own options left out.
// A message naming the option on failure.
std::variant<Options, std::string> ParseOptions(const std::vector<std::string>& args);
std::string Usage();

}  // namespace monitor_app
