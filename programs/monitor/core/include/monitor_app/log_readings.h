// A recorded log as the readings the monitor's views take, so that a log is
// browsed with the same views as a live run. Plain C++, no Qt.
#pragma once

#include <vector>

#include "engine/log_reader.h"
#include "engine/reading.h"

namespace monitor_app {

// The ok readings of each run in order, and after a run that a time-out, an
// overflow or a gap ended, one reading of that status, so that the views
// break there. A run that restarted the elapsed time (an appended log) is
// moved on to follow the one before, after a gap. A plain list without times
// is spaced one second apart.
std::vector<engine::Reading> ReadingsOf(const engine::Log& log);

}  // namespace monitor_app
