#include "startup.h"

#include <algorithm>
#include <utility>

#include "engine/file_check.h"

namespace cli {

void SessionFaults::fault(const report::Fault& fault) {
  if (holding_) {
    if (!report::ShowsBox(fault)) return;
    const std::string line = report::OneLine(fault.text);
    if (std::find(held_.begin(), held_.end(), line) == held_.end()) held_.push_back(line);
    return;
  }
  if (label_.empty()) {
    console_.fault(fault);
  } else if (report::ShowsBox(fault)) {
    console_.note(label_ + ": " + report::OneLine(fault.text));
  }
  if (also) also(fault);
}

StartResult StartSession(engine::Session& session, SessionFaults& faults) {
  faults.hold(true);
  StartResult result;
  result.failure = session.start();
  faults.hold(false);
  std::vector<std::string> held = faults.takeHeld();
  if (result.failure == engine::StartFailure::NoModule ||
      result.failure == engine::StartFailure::ChannelNotFound) {
    result.faults = std::move(held);
  }
  return result;
}

std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile,
                             const std::string& serial) {
  switch (failure) {
    case engine::StartFailure::None:
      return {};
    case engine::StartFailure::NoConfigurationFile: {
      std::string problem = engine::FileProblem(configurationFile);
      if (problem.empty()) problem = "cannot be read";
      return "cannot start: the FPGA configuration file '" + configurationFile + "' " + problem +
             " (see --rbf)";
    }
    case engine::StartFailure::NoModule:
      if (!serial.empty()) {
        return "cannot start: the Tarvo-IC-II module " + serial +
               " was not found, or it could not be configured";
      }
      return "cannot start: no Tarvo-IC-II module was found, or it could not be configured";
    case engine::StartFailure::ChannelNotFound:
      return "cannot start: channel A of the module was not found or could not be opened";
  }
  return {};
}

void ShowStartFailure(Console& console, const std::string& reason, const StartResult& result) {
  console.note(reason);
  for (const auto& text : result.faults) console.note(text);
}

}  // namespace cli
