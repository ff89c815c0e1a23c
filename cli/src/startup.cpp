#include "startup.h"

#include <algorithm>

namespace cli {

void SessionFaults::fault(const report::Fault& fault) {
  if (holding_) {
    if (!report::ShowsBox(fault)) return;
    const std::string line = report::OneLine(fault.text);
    if (std::find(held_.begin(), held_.end(), line) == held_.end()) held_.push_back(line);
    return;
  }
  console_.fault(fault);
  if (also) also(fault);
}

std::string StartSession(engine::Session& session, SessionFaults& faults,
                         const std::string& configurationFile, Console& console) {
  faults.hold(true);
  const engine::StartFailure failure = session.start();
  faults.hold(false);
  const std::string serial = session.module().WantedSerial;
  switch (failure) {
    case engine::StartFailure::None:
      return {};
    case engine::StartFailure::NoConfigurationFile:
      return "cannot start: the FPGA configuration file '" + configurationFile +
             "' is not there (see --rbf)";
    case engine::StartFailure::NoModule:
      for (const auto& text : faults.held()) console.note(text);
      if (!serial.empty()) {
        return "cannot start: no Tarvo-IC-II module with serial number " + serial +
               " was found, or it could not be configured";
      }
      return "cannot start: no Tarvo-IC-II module was found, or it could not be configured";
    case engine::StartFailure::ChannelNotFound:
      for (const auto& text : faults.held()) console.note(text);
      return "cannot start: channel A of the module was not found or could not be opened";
  }
  return {};
}

}  // namespace cli
