// Starting a run as the meter starts: configure, then open channel A; and
// where a command's session faults go.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "engine/acquisition.h"
#include "engine/session.h"
#include "frontend/backends.h"
#include "report/report.h"
#include "sim/sim_options.h"

namespace cli {

// The listener of a command's session: faults go to the console as one line
// each (after "`label`: " when there is a label), and to `also` if set; while
// held, the texts are kept back instead (each distinct one once).
class SessionFaults final : public report::Listener {
 public:
  explicit SessionFaults(Console& console, std::string label = {})
      : console_(console), label_(std::move(label)) {}
  void fault(const report::Fault& fault) override;
  void hold(bool holding) { holding_ = holding; }
  // The texts held back, and from now on none.
  std::vector<std::string> takeHeld() { return std::exchange(held_, {}); }

  std::function<void(const report::Fault&)> also;

 private:
  Console& console_;
  std::string label_;
  bool holding_ = false;
  std::vector<std::string> held_;
};

// The notes of the modules' comings and goings, said here only: "the module
// is back; measuring again", and with `lostEndsTheRun` "the module was lost"
// (the run then ends). A lost module that cannot come back for its FPGA
// configuration file (`configurationFile`, missing or unreadable) is told
// of once, and again only when what is wrong with the file changes. With
// labels (one per module), each note begins with the module's (an empty
// one: none, a module found without --serial).
class ModuleNotes final : public engine::Output {
 public:
  ModuleNotes(Console& console, std::vector<std::string> labels, bool lostEndsTheRun,
              std::string configurationFile)
      : console_(console),
        labels_(std::move(labels)),
        lostEnds_(lostEndsTheRun),
        file_(std::move(configurationFile)) {}
  void take(std::size_t, const engine::Reading&) override {}
  void back(std::size_t module) override;
  void lost(std::size_t module) override;
  void stillLost(std::size_t module, engine::StartFailure why) override;
  // The module was not there at the start: its first coming is "the module
  // is here; measuring".
  void waitingFor(std::size_t module) { waited_.push_back(module); }

 private:
  void note(std::size_t module, const std::string& text);
  Console& console_;
  std::vector<std::string> labels_;
  std::vector<std::size_t> waited_;
  bool lostEnds_;
  std::string file_;
  // What was said of each module's configuration file since it was last
  // measuring ("" or none: nothing).
  std::map<std::size_t, std::string> said_;
};

// The note of a module that is not there at the start and is waited for
// (`serial`: "" for the first one found).
std::string WaitingNote(const std::string& serial);

struct StartResult {
  engine::StartFailure failure = engine::StartFailure::None;
  // Each distinct fault the lower layers reported on the way, for a module
  // that was not found or whose channel did not open; held back, since a
  // start that succeeds says nothing of the module names that missed.
  std::vector<std::string> faults;
};

// Connects the session, whose listener is `faults`.
StartResult StartSession(engine::Session& session, SessionFaults& faults);

// The backends for a command that configures the module: the simulated one
// (`sim`), or a real one with the maker's library. Null, with the reason on
// `console` ("cannot start: ..."), when that library cannot be loaded.
std::unique_ptr<frontend::Backends> InstallBackends(const std::optional<sim::SimOptions>& sim,
                                                    const frontend::ProgrammerChoice& programmer,
                                                    Console& console);

// Why a start failed: "cannot start: ..." (empty for none), the programs'
// text with --rbf named as the way to another configuration file. `serial`:
// the serial number the module was chosen by ("" for the first one found).
std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile,
                             const std::string& serial = {});

// Shows `reason` first, then the faults met on the way.
void ShowStartFailure(Console& console, const std::string& reason, const StartResult& result);

}  // namespace cli
