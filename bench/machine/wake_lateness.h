// The machine's own delay in waking a process whose timer has expired.
#pragma once

#include <chrono>

namespace bench {

// The median lateness, in seconds, of `count` sleeps of `sleep` on a timerfd
// (which has no timer slack). No program that sleeps until a moment comes can
// wake sooner than this after it; on a virtual machine it grows with the
// length of the sleep, as an idle virtual CPU is halted.
double WakeLatenessSeconds(std::chrono::nanoseconds sleep, int count);

}  // namespace bench
