/*
 * Turns the start, loss and return of modules into console notes. StartSession brackets
 * `session.start()` with the listener's hold, so faults raised meanwhile collect in the listener,
 * and the failure then decides whether they go into the result. ShowStartFailure prints those
 * under the reason. After the start, ModuleNotes remembers what it last said of each module, so
 * repeated attempts to reconnect stay quiet.
 */
#include "startup.h"

#include <algorithm>
#include <utility>

#include "frontend/start_failure.h"

namespace cli {

void SessionFaults::fault(const report::Fault& fault) {
  if (holding_) {
    // While held, a fault that shows no box is dropped, and `also` is not called for the others
    // either.
    if (!report::ShowsBox(fault)) return;
    const std::string line = report::OneLine(fault.text);
    if (std::find(held_.begin(), held_.end(), line) == held_.end()) held_.push_back(line);
    return;
  }
  if (label_.empty()) {
    console_.fault(fault);
  } else if (report::ShowsBox(fault)) {
    // With a label, a fault that shows no box stays off the console but still reaches `also`
    // below.
    console_.note(label_ + ": " + report::OneLine(fault.text));
  }
  if (also) also(fault);
}

void ModuleNotes::note(std::size_t module, const std::string& text) {
  const bool labelled = module < labels_.size() && !labels_[module].empty();
  console_.note(labelled ? labels_[module] + ": " + text : text);
}

void ModuleNotes::back(std::size_t module) {
  // Forgets the last complaint, so a new loss with the same file trouble is told again.
  said_.erase(module);
  const auto waited = std::find(waited_.begin(), waited_.end(), module);
  if (waited == waited_.end()) {
    note(module, "the module is back; measuring again");
    return;
  }
  // Once erased, a later return of this module is told as "back".
  waited_.erase(waited);
  note(module, "the module is here; measuring");
}

std::string WaitingNote(const std::string& serial) {
  return serial.empty() ? std::string("no Tarvo-IC-II module yet; waiting for one")
                        : "no Tarvo-IC-II module " + serial + " yet; waiting for it";
}

void ModuleNotes::lost(std::size_t module) {
  if (lostEnds_) note(module, "the module was lost");
}

void ModuleNotes::stillLost(std::size_t module, engine::StartFailure why) {
  // Any other reason (the module not there) is what "lost" says already.
  const std::string text =
      why == engine::StartFailure::NoConfigurationFile
          ? "cannot reconnect: " + frontend::StartFailureText(why, file_, {}, "--rbf") +
                "; still trying"
          : std::string();
  std::string& said = said_[module];
  if (!text.empty() && text != said) note(module, text);
  // Stored even when empty: missing file, then module absent, then missing file again gives the
  // note twice.
  said = text;
}

StartResult StartSession(engine::Session& session, SessionFaults& faults) {
  faults.hold(true);
  StartResult result;
  result.failure = session.start();
  faults.hold(false);
  // Taken on success too, so that no text of this start is left for the next one.
  std::vector<std::string> held = faults.takeHeld();
  if (result.failure == engine::StartFailure::NoModule ||
      result.failure == engine::StartFailure::ChannelNotFound) {
    result.faults = std::move(held);
  }
  return result;
}

std::unique_ptr<frontend::Backends> InstallBackends(const std::optional<sim::SimOptions>& sim,
                                                    const frontend::ProgrammerChoice& programmer,
                                                    Console& console) {
  std::string problem;
  auto backends = frontend::Backends::Install(sim, frontend::Backends::Programmer::kNeeded, problem,
                                              programmer);
  if (!backends) console.note("cannot start: " + frontend::ProgrammerMissingText(problem));
  return backends;
}

std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile,
                             const std::string& serial) {
  if (failure == engine::StartFailure::None) return {};
  return "cannot start: " + frontend::StartFailureText(failure, configurationFile, serial, "--rbf");
}

void ShowStartFailure(Console& console, const std::string& reason, const StartResult& result) {
  console.note(reason);
  for (const auto& text : result.faults) console.note(text);
}

}  // namespace cli
