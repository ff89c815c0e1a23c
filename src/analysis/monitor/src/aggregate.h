// Streaming sums of a stretch of readings: counts, first and last times,
// extremes, and the means and co-moments of frequency and time that give the
// standard deviation and the least-squares drift. Two aggregates merge into
// the aggregate of both (Chan's pairwise update), so a pyramid of them answers
// any stretch without the readings. Frequencies are offsets from a reference
// near the readings, which keeps mHz at 10 MHz in a double.
#pragma once

#include <cstdint>
#include <limits>

namespace monitor::detail {

struct Aggregate {
  static constexpr double None = std::numeric_limits<double>::quiet_NaN();

  uint32_t count = 0;                      // ok readings
  uint32_t bad = 0;                        // time-outs, overflows, gaps and holes in time
  double okFirst = None, okLast = None;    // elapsed seconds of the first and last ok reading
  double badFirst = None, badLast = None;  // and of the first and last bad one
  double min = 0, max = 0;                 // of the offsets
  double meanT = 0, meanD = 0;             // means of time and offset
  double m2 = 0;                           // sum of squared deviations of the offset
  double ctt = 0, ctd = 0;                 // co-moments: time with time, time with offset

  void AddOk(double t, double d);
  void AddBad(double t);
  void Merge(const Aggregate& o);
  bool Empty() const { return count == 0 && bad == 0; }
  double First() const;  // elapsed seconds of the first reading of any status
  double Last() const;
};

}  // namespace monitor::detail
