// The lines a log begins with besides the CSV header: what the run says of
// itself before its first reading. The PC clock's synchronisation when the
// run started, the run's host tag and its gate setting: comments in CSV,
// metadata objects in JSON lines (the log reader passes over both); the line
// protocol carries them as tags instead. A run appended to a log writes its
// own lines again, the clock line first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "engine/reading.h"
#include "timing/clock_sync.h"

namespace engine {

// "# clock synchronised=yes esterror_us=1234 maxerror_us=50000\n" or
// {"metadata":"clock","synchronised":true,"esterror_us":1234,"maxerror_us":50000}
// ("unknown" / null and no figures when the kernel did not say); "" for the
// line protocol.
std::string ClockHeaderLine(LogFormat format, const timing::ClockSync& sync);
// The clock state a line ClockHeaderLine wrote states; nothing for any other
// line.
std::optional<timing::ClockSync> ParseClockHeaderLine(std::string_view line);

// The host tag of the run (measure's --host-tag, or the machine's full
// name), so that a log exported later carries the tag its live points had:
// "# host name=lab-pc.example.org\n" or
// {"metadata":"host","name":"lab-pc.example.org"}; "" for the line protocol
// (its points carry the tag) and for an empty name.
std::string HostHeaderLine(LogFormat format, const std::string& host);
// The host a line HostHeaderLine wrote names; nothing for any other line.
std::optional<std::string> ParseHostHeaderLine(std::string_view line);

// The run's --gate (its points' gate tag), which its rows do not tell when it
// is auto and the rule stays at one gate: "# gate setting=auto\n" or
// {"metadata":"gate","setting":"auto"}; "" for the line protocol.
std::string GateHeaderLine(LogFormat format, Gate gate);
// The gate setting a line GateHeaderLine wrote states; nothing for any other
// line.
std::optional<Gate> ParseGateHeaderLine(std::string_view line);

}  // namespace engine
