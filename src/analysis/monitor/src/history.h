// Every reading of a feed in bounded memory: the latest ones as they came (a
// ring), and a pyramid of aggregates over all of them. Level 0 aggregates
// buckets of Bucket readings, each level above merges pairs of the level
// below; every level keeps its latest LevelKeep aggregates. A stretch of
// readings is answered from the largest aggregates that fit inside it and the
// raw readings at its ends, so its cost grows with the number of levels, not
// with its length. Where the fine levels no longer reach back, the stretch
// takes whole coarse aggregates (those more than half inside it).
#pragma once

#include <cstdint>
#include <vector>

#include "aggregate.h"

namespace monitor::detail {

struct RawReading {
  double t = 0;
  double d = Aggregate::None;  // offset; NaN for a reading that is not ok
};

class History {
 public:
  static constexpr uint64_t RawKeep = uint64_t{1} << 20;
  static constexpr uint64_t Bucket = 16;
  static constexpr uint64_t LevelKeep = uint64_t{1} << 14;

  void Add(double t, double d);  // d NaN: a reading that is not ok
  uint64_t Size() const { return size_; }
  const Aggregate& All() const { return all_; }

  // The first reading later than t (to the grain still kept), or Size().
  uint64_t IndexAfter(double t) const;
  // The readings [i0, i1).
  Aggregate Sum(uint64_t i0, uint64_t i1) const;
  bool RawKept(uint64_t i) const { return i < size_ && i + RawKeep >= size_; }
  const RawReading& Raw(uint64_t i) const { return raw_[i % RawKeep]; }
  // The readings an aggregate of `level` covers.
  static uint64_t Span(std::size_t level) { return Bucket << level; }
  bool Kept(std::size_t level, uint64_t k) const;
  const Aggregate& Item(std::size_t level, uint64_t k) const;

 private:
  struct Level {
    std::vector<Aggregate> ring;
    uint64_t closed = 0;  // aggregates completed so far
  };
  void Close();
  void Push(std::size_t level, const Aggregate& a);
  uint64_t RawIndexAfter(uint64_t from, double t) const;
  // The largest kept aggregate starting at i inside [i, i1): its level, or -1.
  int AlignedLevel(uint64_t i, uint64_t i1) const;

  std::vector<RawReading> raw_;
  std::vector<Level> levels_;
  Aggregate open_;  // the level-0 bucket being filled
  Aggregate all_;
  uint64_t size_ = 0;
};

// Adds one raw reading to an aggregate.
void AddRaw(Aggregate& a, const RawReading& r);

}  // namespace monitor::detail
