#include "history.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace monitor::detail {

void AddRaw(Aggregate& a, const RawReading& r) {
  if (std::isnan(r.d)) {
    a.AddBad(r.t);
  } else {
    a.AddOk(r.t, r.d);
  }
}

void History::Add(double t, double d) {
  const RawReading r{t, d};
  if (raw_.size() < RawKeep) {
    raw_.push_back(r);
  } else {
    raw_[size_ % RawKeep] = r;
  }
  ++size_;
  AddRaw(open_, r);
  AddRaw(all_, r);
  if (size_ % Bucket == 0) Close();
}

void History::Close() {
  Push(0, open_);
  open_ = Aggregate{};
  // A second aggregate at one level completes a pair for the level above.
  for (std::size_t level = 0; levels_[level].closed % 2 == 0; ++level) {
    const uint64_t k = levels_[level].closed - 1;
    Aggregate pair = Item(level, k - 1);
    pair.Merge(Item(level, k));
    Push(level + 1, pair);
  }
}

void History::Push(std::size_t level, const Aggregate& a) {
  if (levels_.size() <= level) levels_.resize(level + 1);
  Level& l = levels_[level];
  if (l.ring.size() < LevelKeep) {
    l.ring.push_back(a);
  } else {
    l.ring[l.closed % LevelKeep] = a;
  }
  ++l.closed;
}

bool History::Kept(std::size_t level, uint64_t k) const {
  if (level >= levels_.size()) return false;
  const Level& l = levels_[level];
  return k < l.closed && k + LevelKeep >= l.closed;
}

const Aggregate& History::Item(std::size_t level, uint64_t k) const {
  return levels_[level].ring[k % LevelKeep];
}

uint64_t History::RawIndexAfter(uint64_t from, double t) const {
  uint64_t lo = from, hi = size_;
  while (lo < hi) {
    const uint64_t mid = lo + (hi - lo) / 2;
    if (Raw(mid).t > t) {
      hi = mid;
    } else {
      lo = mid + 1;
    }
  }
  return lo;
}

uint64_t History::IndexAfter(double t) const {
  if (size_ == 0) return 0;
  const uint64_t rawFirst = size_ > RawKeep ? size_ - RawKeep : 0;
  if (rawFirst == 0 || Raw(rawFirst).t <= t) return RawIndexAfter(rawFirst, t);
  // The finest level that still reaches back to t.
  for (std::size_t level = 0; level < levels_.size(); ++level) {
    const Level& l = levels_[level];
    const uint64_t first = l.closed > LevelKeep ? l.closed - LevelKeep : 0;
    if (l.closed == 0 || (first > 0 && Item(level, first).First() > t)) continue;
    uint64_t lo = first, hi = l.closed;
    while (lo < hi) {
      const uint64_t mid = lo + (hi - lo) / 2;
      if (Item(level, mid).Last() > t) {
        hi = mid;
      } else {
        lo = mid + 1;
      }
    }
    return lo * Span(level);
  }
  return rawFirst;
}

int History::AlignedLevel(uint64_t i, uint64_t i1) const {
  if (i % Bucket != 0 || i1 - i < Bucket) return -1;
  const uint64_t buckets = i / Bucket;
  int level = static_cast<int>(std::bit_width((i1 - i) / Bucket)) - 1;
  if (buckets != 0) level = std::min(level, std::countr_zero(buckets));
  level = std::min(level, static_cast<int>(levels_.size()) - 1);
  for (; level >= 0; --level) {
    if (Kept(static_cast<std::size_t>(level), i / Span(static_cast<std::size_t>(level)))) {
      return level;
    }
  }
  return -1;
}

Aggregate History::Sum(uint64_t i0, uint64_t i1) const {
  Aggregate sum;
  i1 = std::min(i1, size_);
  uint64_t i = i0;
  while (i < i1) {
    if (const int level = AlignedLevel(i, i1); level >= 0) {
      const auto l = static_cast<std::size_t>(level);
      sum.Merge(Item(l, i / Span(l)));
      i += Span(l);
      continue;
    }
    if (RawKept(i)) {
      AddRaw(sum, Raw(i));
      ++i;
      continue;
    }
    // Neither raw nor aligned: the finest kept aggregate holding i, whole
    // when at least half of it lies in the stretch.
    bool found = false;
    for (std::size_t l = 0; l < levels_.size() && !found; ++l) {
      const uint64_t k = i / Span(l);
      if (!Kept(l, k)) continue;
      const uint64_t end = (k + 1) * Span(l);
      if (2 * (std::min(end, i1) - i) >= Span(l)) sum.Merge(Item(l, k));
      i = end;
      found = true;
    }
    if (!found) break;
  }
  return sum;
}

}  // namespace monitor::detail
