// Starting a run as the meter starts: configure, then open channel A; and
// where a command's session faults go.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "console.h"
#include "engine/session.h"
#include "report/report.h"

namespace cli {

// The listener of a command's session: faults go to the console as one line
// each, and to `also` if set; while held, the texts are kept back instead
// (each distinct one once).
class SessionFaults final : public report::Listener {
 public:
  explicit SessionFaults(Console& console) : console_(console) {}
  void fault(const report::Fault& fault) override;
  void hold(bool holding) { holding_ = holding; }
  const std::vector<std::string>& held() const { return held_; }

  std::function<void(const report::Fault&)> also;

 private:
  Console& console_;
  bool holding_ = false;
  std::vector<std::string> held_;
};

// Connects the session. The faults met on the way are held back: a start
// that succeeds says nothing of the module names that missed, one that fails
// shows each distinct fault once. Empty on success, else the reason.
std::string StartSession(engine::Session& session, SessionFaults& faults,
                         const std::string& configurationFile, Console& console);

}  // namespace cli
