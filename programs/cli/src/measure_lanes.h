// Recording several modules at once in one process: one session, one log
// and one summary per module, all driven from one loop that waits on every
// module's descriptor, so that each module reads at its own full rate.
#pragma once

#include "console.h"
#include "measure_settings.h"
#include "metrics_feed.h"

namespace cli {

// Records the modules of `settings.serials` (two or more), each to
// LogPathFor(settings.output, serial), until each has reached the limits or
// SIGINT, SIGTERM or SIGHUP comes; each module's figures go to `metrics`.
// The exit status.
int RunLanes(const MeasureSettings& settings, Console& console, MetricsFeed& metrics);

}  // namespace cli
