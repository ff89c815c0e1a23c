// The count exchange without a device: reply decoding, the millisecond test,
// and the gate tables of the measurement cycle.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "timing/clock.h"

namespace Freq_Cnt {

inline constexpr int32_t ReplyTimeoutMs = 5000;
inline constexpr int32_t AutoThreshold = 1000;
inline constexpr int GateCode1ms = 176;
inline constexpr int GateCode1s = 180;
inline constexpr int AutoStopMark = 181;

// The module's gates, shortest first: the gate code the gateware takes, the
// gate time, the window's label and the name the programs take. The one
// table of the program.
struct GateInfo {
  int code;
  double seconds;
  std::string_view label;
  std::string_view name;
};
inline constexpr std::array<GateInfo, 5> Gates = {{
    {176, 0.001, "1 ms", "1ms"},
    {177, 0.01, "10 ms", "10ms"},
    {178, 0.1, "100 ms", "100ms"},
    {179, 0.5, "500 ms", "500ms"},
    {180, 1.0, "1 sec", "1s"},
}};
// The gate of a gate code (nullptr for any other code).
const GateInfo* GateByCode(int code);

// The frequency a count gives over a gate: count / gate seconds. At every gate
// of the table and for every 32-bit count this is the same double as the exact
// count x (1 / gate seconds), a whole number of hertz per count.
constexpr double FrequencyHz(double count, double gateSeconds) {
  return count / gateSeconds;
}

// True for a byte tagged as the last of a reply.
bool EndsReply(uint8_t byte);

// The accumulator of one exchange: fed with each read's bytes in turn.
struct ReplyDecoder {
  int32_t accumulator = 0;
  bool ended = false;  // the last byte fed had tag 11
  void feed(std::span<const uint8_t> bytes);
};

// True when at least `milliseconds` lie between two date-times (days).
bool ElapsedAtLeast(int32_t milliseconds, double earlier, double later);
// A monotonic time as a date-time (days since the clock's origin).
double ToDateTime(timing::Nanos t);

// The first gate code of a cycle from the menu's check marks.
int StartCode(bool n1sec, bool n500ms, bool n100ms, bool n10ms);
struct GateShown {
  std::string_view label;  // gate label text
  double seconds;          // gate time passed to the formatter
};
GateShown GateForFinalCode(int code);

// One step of a measurement cycle: after an exchange at `code` gave `count`
// (-1 for a time-out), the code of the next exchange and whether the cycle
// ends here. With the auto flag a count below the threshold (a time-out's -1
// too) moves on to the next longer gate; the cycle ends at a count of the
// threshold or more, after the longest gate, without the auto flag, or on a
// time-out. `code` is then the final code, the one the reading is shown with.
struct CycleStep {
  int code;
  bool done;
};
CycleStep NextCycleStep(int code, int32_t count, bool autoFlag);

}  // namespace Freq_Cnt
