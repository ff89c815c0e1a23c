// Starting a run as the meter starts: configure, then open channel A.
#pragma once

#include <string>
#include <vector>

#include "console.h"
#include "engine/session.h"

namespace cli {

struct StartResult {
  engine::StartFailure failure = engine::StartFailure::None;
  // Each distinct fault the lower layers reported on the way, for a module
  // that was not found or whose channel did not open; held back, since a
  // start that succeeds says nothing of the module names that missed.
  std::vector<std::string> faults;
};

// Connects the session.
StartResult StartSession(engine::Session& session, Console& console);

// Why a start failed: "cannot start: ..." (empty for none).
std::string StartFailureText(engine::StartFailure failure, const std::string& configurationFile);

// Shows `reason` first, then the faults met on the way.
void ShowStartFailure(Console& console, const std::string& reason, const StartResult& result);

}  // namespace cli
