// Readings as the engine gives them, for the feed's tests.
#pragma once

#include <cstdint>

#include "engine/reading.h"

namespace monitor_test {

inline engine::Reading At(uint64_t seq, double t, double f,
                          engine::ReadingStatus status = engine::ReadingStatus::Ok,
                          double gateSeconds = 0.001) {
  engine::Reading r;
  r.sequence = seq;
  r.elapsedSeconds = t;
  r.gateSeconds = gateSeconds;
  // Gate codes 176 .. 180: 1 ms, 10 ms, 100 ms, 500 ms, 1 s.
  r.gateCode = gateSeconds < 0.005  ? 176
               : gateSeconds < 0.05 ? 177
               : gateSeconds < 0.3  ? 178
               : gateSeconds < 0.8  ? 179
                                    : 180;
  r.resolutionHz = 1 / gateSeconds;
  r.frequencyHz = status == engine::ReadingStatus::Ok ? f : 0.0;
  r.status = status;
  return r;
}

}  // namespace monitor_test
