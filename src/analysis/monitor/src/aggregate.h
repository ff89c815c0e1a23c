// Streaming sums of a stretch of readings: the running statistics of the ok
// readings' times and frequencies together (count, first and last times,
// extremes, means and co-moments, which give the standard deviation and the
// least-squares drift), and the count and times of the bad ones. Two
// aggregates merge into the aggregate of both, so a pyramid of them answers
// any stretch without the readings. Frequencies are offsets from a reference
// near the readings, which keeps mHz at 10 MHz in a double.
#pragma once

#include <cstdint>
#include <limits>

#include "numeric/running_stats.h"

namespace monitor::detail {

struct Aggregate {
  static constexpr double None = std::numeric_limits<double>::quiet_NaN();

  numeric::RunningPairStats ok;            // x: elapsed seconds, y: offset, of the ok readings
  uint32_t bad = 0;                        // time-outs, overflows, gaps and holes in time
  double badFirst = None, badLast = None;  // elapsed seconds of the first and last bad one

  void AddOk(double t, double d) { ok.add(t, d); }
  void AddBad(double t);
  void Merge(const Aggregate& o);
  bool Empty() const { return ok.count() == 0 && bad == 0; }
  // Elapsed seconds of the first and last ok reading (None without any).
  double OkFirst() const { return ok.count() > 0 ? ok.x().min() : None; }
  double OkLast() const { return ok.count() > 0 ? ok.x().max() : None; }
  double First() const;  // elapsed seconds of the first reading of any status
  double Last() const;
};

}  // namespace monitor::detail
