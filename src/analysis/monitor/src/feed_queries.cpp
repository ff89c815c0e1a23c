// What the views ask of a feed: statistics of a window, trend columns and
// histograms, all from the history pyramid and the sketches.
#include <algorithm>
#include <cmath>
#include <limits>

#include "feed_impl.h"

namespace monitor {

uint64_t Feed::Impl::WindowStart(Span span) const {
  if (span == Span::All || std::isnan(lastTime)) return 0;
  return history.IndexAfter(lastTime - SpanSeconds(span));
}

Stats Feed::Impl::StatsOf(const detail::Aggregate& a) const {
  Stats s;
  const numeric::RunningStats offset = a.ok.y();
  s.count = offset.count();
  if (s.count == 0) return s;
  s.mean = reference + offset.mean();
  s.stddev = offset.standardDeviation();
  s.min = reference + offset.min();
  s.max = reference + offset.max();
  s.peakToPeak = offset.max() - offset.min();
  s.driftHzPerSecond = a.ok.slope();
  return s;
}

// The ok readings from reading `from` on: whole blocks where they start on
// one, single readings where they are still kept, and else an old block when
// at least half of it lies inside.
detail::Sketch Feed::Impl::SketchOf(uint64_t from) const {
  detail::Sketch s;
  const uint64_t size = history.Size();
  uint64_t i = from;
  while (i < size) {
    const uint64_t b = i / BlockReadings;
    const bool kept = b >= firstBlock && b - firstBlock < blocks.size();
    if (i % BlockReadings == 0 && kept) {
      s.Merge(blocks[b - firstBlock].sketch);
      i += BlockReadings;
    } else if (history.RawKept(i)) {
      if (const double d = history.Raw(i).d; !std::isnan(d)) s.Add(d);
      ++i;
    } else {
      const uint64_t end = (b + 1) * BlockReadings;
      if (kept && 2 * (end - i) >= BlockReadings) s.Merge(blocks[b - firstBlock].sketch);
      i = end;
    }
  }
  return s;
}

Stats Feed::stats(Span span) const {
  const Impl& m = *impl_;
  if (span == Span::All) return m.StatsOf(m.history.All());
  return m.StatsOf(m.history.Sum(m.WindowStart(span), m.history.Size()));
}

// A column breaks the line before it when a reading that is not ok lies
// between its first ok reading and the last ok reading of the column drawn
// before it (a column shows one value, so one inside it breaks before it).
std::vector<TrendPoint> Feed::trend(double t0, double t1, int columns) const {
  std::vector<TrendPoint> out;
  if (columns <= 0 || !(t1 > t0) || !std::isfinite(t0) || !std::isfinite(t1)) return out;
  const Impl& m = *impl_;
  out.resize(static_cast<std::size_t>(columns));
  const double width = (t1 - t0) / columns;
  uint64_t from =
      m.history.IndexAfter(std::nextafter(t0, -std::numeric_limits<double>::infinity()));
  bool pending = false;
  for (std::size_t c = 0; c < out.size(); ++c) {
    TrendPoint& p = out[c];
    p.t0 = t0 + static_cast<double>(c) * width;
    p.t1 = c + 1 == out.size() ? t1 : p.t0 + width;
    const uint64_t to = m.history.IndexAfter(p.t1);
    const detail::Aggregate a = m.history.Sum(from, to);
    from = std::max(from, to);
    const numeric::RunningStats offset = a.ok.y();
    if (offset.count() == 0) {
      pending = pending || a.bad > 0;
      continue;
    }
    p.count = offset.count();
    p.min = m.reference + offset.min();
    p.max = m.reference + offset.max();
    p.mean = m.reference + offset.mean();
    p.breakBefore = pending || (a.bad > 0 && a.badFirst < a.OkLast());
    pending = a.bad > 0 && a.badLast > a.OkLast();
  }
  return out;
}

Histogram Feed::histogram(Span span, int bins) const {
  const Impl& m = *impl_;
  const Stats s = stats(span);
  Histogram h;
  h.mean = s.mean;
  h.stddev = s.stddev;
  if (s.count == 0 || bins <= 0) return h;
  const detail::Sketch sketch = span == Span::All ? m.all : m.SketchOf(m.WindowStart(span));
  if (sketch.Count() == 0) return h;
  // Readings come in steps of the resolution: bins of whole steps with the
  // steps in their middle, where the sketch's cells are finer than a step;
  // else bins of whole cells.
  const double cell = sketch.Width();
  const int64_t lo = sketch.Lowest(), hi = sketch.Highest();
  const double range = static_cast<double>(hi - lo + 1) * cell;
  const double r = m.resolution;
  double first = static_cast<double>(lo) * cell;
  if (r >= 2 * cell) {
    h.binWidth = r * std::max(1.0, std::ceil(range / bins / r - 1e-9));
    first = (std::round((first + 0.5 * cell) / r) - 0.5) * r;
  } else {
    h.binWidth = cell * std::max(1.0, std::ceil(range / bins / cell - 1e-9));
  }
  const auto binOf = [&](int64_t j) {
    const double centre = (static_cast<double>(j) + 0.5) * cell;
    return static_cast<std::size_t>(std::max(0.0, std::floor((centre - first) / h.binWidth)));
  };
  h.lo = m.reference + first;
  h.counts.assign(binOf(hi) + 1, 0);
  for (int64_t j = lo; j <= hi; ++j) h.counts[binOf(j)] += sketch.At(j);
  return h;
}

}  // namespace monitor
