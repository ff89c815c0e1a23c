// A histogram that merges: at most Bins bins of width 2^e Hz on a grid that
// starts at offset 0, so that two sketches line up once the finer one has
// merged pairs of its bins. A value outside the bins widens them (pairs
// merge) until every value fits. Offsets are from the feed's reference.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace monitor::detail {

class Sketch {
 public:
  static constexpr int64_t Bins = 512;

  void Add(double offset);
  void Merge(const Sketch& other);
  uint64_t Count() const { return count_; }
  double Width() const { return width_; }
  // Occupied bins, lowest first: grid index (value / Width(), rounded down) and count.
  int64_t Lowest() const { return lo_; }
  int64_t Highest() const { return hi_; }
  uint64_t At(int64_t index) const;

 private:
  // Widens the bins (exponent e, by at least minShift) and places them so
  // that [lo, hi], grid indices at the present width, fits beside what is there.
  void Fit(int64_t lo, int64_t hi, int minShift);
  void Place(int64_t index, uint64_t n);
  int64_t Index(double offset) const { return static_cast<int64_t>(std::floor(offset / Width())); }

  int e_ = -20;
  double width_ = 1.0 / (1 << 20);  // 2^e_
  int64_t first_ = 0;               // grid index of counts_[0]
  int64_t lo_ = 1, hi_ = 0;         // occupied grid indices (lo_ > hi_: empty)
  std::vector<uint64_t> counts_;
  uint64_t count_ = 0;
};

}  // namespace monitor::detail
