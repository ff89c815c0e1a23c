#include "app/sim_options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace app {
namespace {

// Highest input the simulated counter accepts: beyond it every gate saturates.
constexpr double kMaxFrequency = 1e12;

bool ParseFrequency(const std::string& text, double& out) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  const double value = std::strtod(text.c_str(), &end);
  if (errno != 0 || end != text.c_str() + text.size()) return false;
  if (!std::isfinite(value) || value < 0 || value > kMaxFrequency) return false;
  out = value;
  return true;
}

}  // namespace

std::string SimUsage(const std::string& program) {
  return "Usage: " + program +
         " [options]\n"
         "Runs the frequency meter against a simulated Tarvo-IC-II module.\n"
         "The FPGA configuration file freq_cnt_top.rbf must be in the working directory.\n"
         "\n"
         "  --frequency HZ       frequency of the simulated input (default 12345678)\n"
         "  --module-name NAME   product name the module reports (default Tarvo-IC-II)\n"
         "  --no-module          start with no module attached\n"
         "  --jitter             add +-1 count of jitter to every reading\n"
         "  --trace              print each gate code and reply on standard error\n"
         "  --help               show this help\n";
}

std::variant<SimOptions, OptionError> ParseSimOptions(const std::vector<std::string>& args) {
  SimOptions options;
  for (size_t i = 0; i < args.size(); ++i) {
    std::string arg = args[i];
    std::string value;
    bool hasInlineValue = false;
    if (const auto eq = arg.find('='); arg.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = arg.substr(eq + 1);
      arg = arg.substr(0, eq);
      hasInlineValue = true;
    }
    const bool takesValue = arg == "--frequency" || arg == "--module-name";
    if (takesValue && !hasInlineValue) {
      if (i + 1 >= args.size()) return OptionError{"option " + arg + " needs a value"};
      value = args[++i];
    } else if (!takesValue && hasInlineValue) {
      return OptionError{"option " + arg + " takes no value"};
    }
    if (arg == "--frequency") {
      if (!ParseFrequency(value, options.frequency)) {
        return OptionError{"invalid frequency '" + value +
                           "': give a number of hertz from 0 to 1e12"};
      }
    } else if (arg == "--module-name") {
      if (value.empty()) return OptionError{"the module name must not be empty"};
      options.moduleName = value;
    } else if (arg == "--no-module") {
      options.noModule = true;
    } else if (arg == "--jitter") {
      options.jitter = true;
    } else if (arg == "--trace") {
      options.trace = true;
    } else if (arg == "--help" || arg == "-h") {
      options.help = true;
    } else {
      return OptionError{"unknown option '" + args[i] + "'"};
    }
  }
  return options;
}

}  // namespace app
