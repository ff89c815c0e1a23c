// A recorded log as readings again, so that a log is browsed with the same
// views as a live run. Plain C++, no Qt.
#pragma once

#include <vector>

#include "engine/log_reader.h"
#include "engine/reading.h"

namespace engine {

// The ok readings of each run in order, and after a run that a time-out, an
// overflow or a gap ended, one reading of that status, so that the views
// break there. A run that restarted the elapsed time (an appended log) is
// moved on to follow the one before, after a gap. Each reading has the gate
// code, gate time and resolution its log gives; a plain list, which has none,
// reads as at the 1 s gate, and without times one second apart.
std::vector<Reading> ReadingsOf(const Log& log);

}  // namespace engine
