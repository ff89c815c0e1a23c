// Starting a run as the meter starts: configure, then open channel A; and
// where a command's session faults go.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "console.h"
#include "engine/session.h"
#include "report/report.h"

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

struct StartResult {
  engine::StartFailure failure = engine::StartFailure::None;
  // Each distinct fault the lower layers reported on the way, for a module
  // that was not found or whose channel did not open; held back, since a
  // start that succeeds says nothing of the module names that missed.
  std::vector<std::string> faults;
};

// Connects the session, whose listener is `faults`.
StartResult StartSession(engine::Session& session, SessionFaults& faults);

// Why a start failed: "cannot start: ..." (empty for none). `serial`: the
// serial number the module was chosen by ("" for the first one found).
std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile,
                             const std::string& serial = {});

// Shows `reason` first, then the faults met on the way.
void ShowStartFailure(Console& console, const std::string& reason, const StartResult& result);

}  // namespace cli
