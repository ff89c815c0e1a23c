#include "sketch.h"

#include <algorithm>
#include <cmath>

namespace monitor::detail {

uint64_t Sketch::At(int64_t index) const {
  if (count_ == 0 || index < first_ || index >= first_ + Bins) return 0;
  return counts_[static_cast<std::size_t>(index - first_)];
}

void Sketch::Fit(int64_t lo, int64_t hi, int minShift) {
  if (count_ > 0) {
    lo = std::min(lo, lo_);
    hi = std::max(hi, hi_);
  }
  int shift = minShift;
  while ((hi >> shift) - (lo >> shift) >= Bins) ++shift;
  const int64_t newLo = lo >> shift, newHi = hi >> shift;
  if (shift == 0 && !counts_.empty() && newLo >= first_ && newHi < first_ + Bins) return;
  const int64_t newFirst = newLo - (Bins - 1 - (newHi - newLo)) / 2;
  std::vector<uint64_t> counts(static_cast<std::size_t>(Bins), 0);
  if (count_ > 0) {
    for (int64_t j = lo_; j <= hi_; ++j) {
      counts[static_cast<std::size_t>((j >> shift) - newFirst)] += At(j);
    }
    lo_ >>= shift;
    hi_ >>= shift;
  }
  counts_ = std::move(counts);
  first_ = newFirst;
  e_ += shift;
  width_ = std::ldexp(1.0, e_);
}

void Sketch::Place(int64_t j, uint64_t n) {
  counts_[static_cast<std::size_t>(j - first_)] += n;
  lo_ = count_ == 0 ? j : std::min(lo_, j);
  hi_ = count_ == 0 ? j : std::max(hi_, j);
  count_ += n;
}

void Sketch::Add(double offset) {
  Fit(Index(offset), Index(offset), 0);
  Place(Index(offset), 1);
}

void Sketch::Merge(const Sketch& other) {
  if (other.count_ == 0) return;
  if (count_ == 0) {
    *this = other;
    return;
  }
  // Onto the wider grid of the two, then wide enough for both.
  if (other.e_ > e_) Fit(lo_, hi_, other.e_ - e_);
  Fit(other.lo_ >> (e_ - other.e_), other.hi_ >> (e_ - other.e_), 0);
  const int shift = e_ - other.e_;
  for (int64_t j = other.lo_; j <= other.hi_; ++j) {
    if (const uint64_t n = other.At(j); n > 0) Place(j >> shift, n);
  }
}

}  // namespace monitor::detail
