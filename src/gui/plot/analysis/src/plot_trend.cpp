// The upper part of the plot: the readings over time, the histogram of the
// analysed run's values beside them, and for frequency input the phase that
// the deviations are computed from (the residual when a drift was removed).
#include <QFontMetricsF>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <span>
#include <vector>

#include "plot_internal.h"

namespace stability::detail {

namespace {

using axes::Axis;
using axes::DrawAxisTitles;
using axes::DrawFrame;
using axes::Text;
using axes::Ticks;

// The time of every reading on the trend's axis, in the unit that fits the
// span (s, min, h or d), each run after the one before.
std::vector<double> TrendTimes(const engine::Log& log, const Analysis& a, axes::TimeUnit& unit) {
  std::vector<double> time(log.frequency.size());
  double shift = 0;
  double previousEnd = -std::numeric_limits<double>::infinity();
  for (const engine::Run& run : log.runs) {
    for (std::size_t i = run.begin; i < run.end; ++i) {
      const double t = log.elapsed.size() == log.frequency.size() ? log.elapsed[i]
                                                                  : static_cast<double>(i) * a.tau0;
      if (i == run.begin && t + shift < previousEnd) shift = previousEnd + a.tau0 - t;
      time[i] = t + shift;
    }
    previousEnd = time[run.end - 1];
  }
  unit = axes::TimeUnitFor(time.empty() ? 0 : time.back() - time.front());
  for (double& t : time) t /= unit.seconds;
  return time;
}

// A series squeezed to pixel columns: one vertical stroke per column
// spanning its extremes, and the line through the column means. Counts
// quantised to the resolution otherwise fill the band and hide the trend.
struct Columns {
  QPolygonF band;
  QPolygonF means;
};
// `v` less `offset` at `time`, one to one.
Columns ToColumns(std::span<const double> time, std::span<const double> values, double offset,
                  const Axis& x, const Axis& y) {
  Columns out;
  long column = std::numeric_limits<long>::min();
  double cMin = 0, cMax = 0, cSum = 0;
  std::size_t cCount = 0;
  const auto flush = [&] {
    if (cCount == 0) return;
    const double px = static_cast<double>(column) + 0.5;
    out.band << QPointF(px, y.Map(cMin));
    if (cMax != cMin) out.band << QPointF(px, y.Map(cMax));
    out.means << QPointF(px, y.Map(cSum / static_cast<double>(cCount)));
  };
  for (std::size_t i = 0; i < values.size(); ++i) {
    const double v = values[i] - offset;
    if (!std::isfinite(v)) continue;
    const long c = std::lround(std::floor(x.Map(time[i])));
    if (c != column) {
      flush();
      column = c;
      cMin = cMax = v;
      cSum = 0;
      cCount = 0;
    }
    cMin = std::min(cMin, v);
    cMax = std::max(cMax, v);
    cSum += v;
    ++cCount;
  }
  flush();
  return out;
}

// A panel's title above its top left corner, on one line (cut short with an
// ellipsis where too long): the panels of the trend are too low for a title
// along their value axis.
void DrawHeader(QPainter& p, const QRectF& r, const QString& text) {
  const QFontMetricsF fm(p.font());
  p.setPen(axes::Ink);
  p.drawText(QRectF(r.left(), r.top() - fm.height() * 1.3, r.width(), fm.height() * 1.2),
             Qt::AlignLeft | Qt::AlignBottom, fm.elidedText(text, Qt::ElideRight, r.width()));
}

// "name (x10^-9 unit)": the axis title with the power of ten its labels are in.
QString WithScale(const QString& name, const QString& scale, const QString& unit) {
  if (scale.isEmpty()) return unit.isEmpty() ? name : name + QStringLiteral(" (") + unit + ')';
  return name + QStringLiteral(" (") + scale + (unit.isEmpty() ? QString() : ' ' + unit) + ')';
}

// The runs of the log the statistics cover, in order: every stretch of the
// whole record, or the one run asked for.
std::vector<engine::Run> AnalysedRuns(const engine::Log& log, const Analysis& a) {
  if (a.wholeRecord) return a.records;
  if (a.runIndex < log.runs.size()) return {log.runs[a.runIndex]};
  return {};
}

// The analysed readings as fractional frequency, less the drift removed, and
// their seconds from the first analysed reading (the drift's origin), stretch
// after stretch; NaN for an outlier left out.
void AnalysedY(const engine::Log& log, const Analysis& a, const std::vector<double>& time,
               double unitSeconds, std::vector<double>& y, std::vector<double>& t) {
  const std::vector<engine::Run> runs = AnalysedRuns(log, a);
  y.clear();
  t.clear();
  if (runs.empty()) return;
  const double origin = time[runs.front().begin];
  for (const engine::Run& run : runs) {
    for (std::size_t i = run.begin; i < run.end; ++i) {
      t.push_back((time[i] - origin) * unitSeconds);
      double v = log.frequency[i];
      if (a.input == InputForm::Frequency) v = (v - a.nominal) / a.nominal;
      if (a.drift.model != DriftModel::None) v -= a.drift.At(t.back());
      y.push_back(v);
    }
  }
  if (a.outliers.removed) {
    for (const std::size_t k : a.outliers.indices) {
      if (k < y.size()) y[k] = std::nan("");
    }
  }
}

// `c` mixed with white: `amount` 0 is `c`, 1 white.
QColor Pale(const QColor& c, double amount) {
  const auto mix = [&](int v) { return static_cast<int>(std::lround(v + (255 - v) * amount)); };
  return QColor(mix(c.red()), mix(c.green()), mix(c.blue()));
}

// The colour of each run in the trend: with several gates shown, that of
// its gate's traces (grey for a gate not analysed); else blue where the
// statistics cover it, grey elsewhere. `line` the means', else the band's.
QColor RunColour(const engine::Run& run, bool analysed, const std::vector<Shown>& gates,
                 bool line) {
  if (gates.size() > 1) {
    for (std::size_t s = 0; s < gates.size(); ++s) {
      const double g = gates[s].analysis->gateSeconds;
      if (std::abs(run.gateSeconds - g) <= 1e-9 * g) {
        return line ? SeriesColour(s) : Pale(SeriesColour(s), 0.55);
      }
    }
    analysed = false;
  }
  if (line) return analysed ? KindColours[0] : QColor(0x70, 0x70, 0x70);
  return analysed ? QColor(0x9c, 0xbc, 0xe6) : QColor(0xc8, 0xc8, 0xc8);
}

// The colour of `a`'s own series (the histogram, the phase): its gate's
// with several gates shown, else `usual`.
QColor OwnColour(const Analysis& a, const std::vector<Shown>& gates, const QColor& usual) {
  for (std::size_t s = 0; gates.size() > 1 && s < gates.size(); ++s) {
    if (gates[s].analysis == &a) return SeriesColour(s);
  }
  return usual;
}

// Horizontal bars of the analysed run's values on the trend's value axis:
// one per level where the readings take few (60 or fewer), else about
// the square root of their number (10 .. 60), with the normal curve of the
// same mean and deviation.
void DrawHistogram(QPainter& p, const QRectF& r, const engine::Log& log, const Analysis& a,
                   const Axis& y, double offset, const QColor& colour, const QString& gate) {
  const std::vector<engine::Run> runs = AnalysedRuns(log, a);
  const double lo = y.lo + offset;
  const double hi = y.hi + offset;
  double n = 0;
  for (const engine::Run& run : runs) n += static_cast<double>(run.size());
  double width = (hi - lo) / std::clamp(std::sqrt(n), 10.0, 60.0);
  // Readings on a few levels (a counter's resolution steps): a bar for each.
  std::set<double> levels;
  for (const engine::Run& run : runs) {
    for (std::size_t i = run.begin; i < run.end && levels.size() <= 60; ++i)
      levels.insert(log.frequency[i]);
  }
  double step = std::numeric_limits<double>::infinity();
  for (auto it = levels.begin(); levels.size() <= 60 && std::next(it) != levels.end(); ++it) {
    step = std::min(step, *std::next(it) - *it);
  }
  const bool stepped = std::isfinite(step) && step > 0 && (hi - lo) / step <= 200;
  if (stepped) width = step;
  const double origin = stepped ? *levels.begin() - step / 2 : lo;
  const auto bins = static_cast<std::size_t>(std::ceil((hi - origin) / width)) + 1;
  std::vector<double> counts(bins, 0);
  for (const engine::Run& run : runs) {
    for (std::size_t i = run.begin; i < run.end; ++i) {
      const double b = std::floor((log.frequency[i] - origin) / width);
      if (b >= 0 && b < static_cast<double>(bins)) counts[static_cast<std::size_t>(b)] += 1;
    }
  }
  const double sd = a.summary.sd;
  const double peak = sd > 0 ? n * width / (sd * std::sqrt(2 * M_PI)) : 0;
  const double most = std::max(*std::max_element(counts.begin(), counts.end()), peak);
  const Axis x{0, std::max(1.0, most * 1.1), r.left(), r.right()};
  const QFontMetricsF fm(p.font());
  const Ticks xt = axes::LayoutLinearTicks(r, x, false, fm);
  axes::DrawTicks(p, r, x, false, xt);
  p.save();
  p.setClipRect(r);
  p.setPen(QPen(colour.darker(130), 0.8));
  p.setBrush(gate.isEmpty() ? colour.lighter(170) : Pale(colour, 0.55));
  for (std::size_t b = 0; b < bins; ++b) {
    if (counts[b] == 0) continue;
    // Cut to the axis: an SVG holds no clip, so nothing may reach past the frame.
    const double from = std::max(origin + static_cast<double>(b) * width - offset, y.lo);
    const double to = std::min(origin + static_cast<double>(b + 1) * width - offset, y.hi);
    if (!(to > from)) continue;
    const QRectF bar(QPointF(x.Map(0), y.Map(to)), QPointF(x.Map(counts[b]), y.Map(from)));
    p.drawRect(bar.normalized());
  }
  if (sd > 0) {
    QPolygonF curve;
    for (int k = 0; k <= 100; ++k) {
      const double v = lo + (hi - lo) * k / 100.0;
      const double z = (v - a.summary.mean) / sd;
      const double expected = n * width / (sd * std::sqrt(2 * M_PI)) * std::exp(-z * z / 2);
      curve << QPointF(x.Map(expected), y.Map(v - offset));
    }
    p.setPen(QPen(axes::Ink, 1.2, Qt::DashLine));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(curve);
  }
  p.restore();
  DrawFrame(p, r);
  DrawHeader(p, r,
             gate.isEmpty() ? QStringLiteral("histogram, normal - -")
                            : QStringLiteral("histogram, ") + gate);
}

QString TimeTitle(const engine::Log& log, const axes::TimeUnit& unit) {
  return log.elapsed.size() != log.frequency.size()
             ? QStringLiteral("time (%1), readings tau0 apart").arg(QLatin1String(unit.name))
             : QStringLiteral("elapsed time (%1)").arg(QLatin1String(unit.name));
}

// Trend of every run, each its own line so that gaps stay open; appended
// runs whose clock restarted are placed after the run before them. Returns
// the value axis (about `offset`).
Axis DrawTrend(QPainter& p, const QRectF& r, const engine::Log& log, const Analysis& a,
               const std::vector<Shown>& gates, const std::vector<double>& time,
               const axes::TimeUnit& unit, double leftSpace, double& offset, bool xAxis) {
  const auto [fMin, fMax] = std::minmax_element(log.frequency.begin(), log.frequency.end());
  double lo = *fMin;
  double hi = *fMax;
  if (hi - lo <= std::abs(hi) * 1e-15) {
    lo -= std::max(1.0, std::abs(hi)) * 1e-9;
    hi += std::max(1.0, std::abs(hi)) * 1e-9;
  }
  const double pad = 0.05 * (hi - lo);
  // Readings close together far from zero: shown about the nominal (the
  // mean unless given), to 10 significant digits as the axis title gives it.
  const double scale = std::pow(10.0, 9 - std::floor(std::log10(std::abs(a.nominal) + 1e-300)));
  offset = a.input == InputForm::Frequency && std::abs(a.nominal) > 1e3 * (hi - lo)
               ? std::round(a.nominal * scale) / scale
               : 0.0;
  const Axis x{time.front(), std::max(time.back(), std::nextafter(time.front(), 1e300)), r.left(),
               r.right()};
  const Axis y{lo - pad - offset, hi + pad - offset, r.bottom(), r.top()};
  const QFontMetricsF fm(p.font());
  Ticks xt = axes::LayoutLinearTicks(r, x, false, fm);
  if (!xAxis) xt.labels.clear();  // the panel under it labels the time
  const Ticks yt = axes::LayoutLinearTicks(r, y, true, fm);
  axes::DrawTicks(p, r, x, false, xt);
  axes::DrawTicks(p, r, y, true, yt);

  p.save();
  p.setClipRect(r);
  for (std::size_t k = 0; k < log.runs.size(); ++k) {
    const engine::Run& run = log.runs[k];
    const Columns c =
        ToColumns(std::span(time).subspan(run.begin, run.size()),
                  std::span(log.frequency).subspan(run.begin, run.size()), offset, x, y);
    const bool analysed = a.Covers(k);
    p.setPen(QPen(RunColour(run, analysed, gates, false), 1.2));
    if (c.band.size() == 1) {
      p.drawEllipse(c.band.front(), 2, 2);
    } else {
      p.drawPolyline(c.band);
    }
    p.setPen(QPen(RunColour(run, analysed, gates, true), 1.6));
    p.drawPolyline(c.means);
  }
  // The fitted drift over each analysed stretch, where it was removed; left
  // open over the gaps between them, as the readings are.
  const std::vector<engine::Run> analysedRuns = AnalysedRuns(log, a);
  const bool drift =
      a.drift.model != DriftModel::None && a.input != InputForm::Phase && !analysedRuns.empty();
  if (drift) {
    const double origin = time[analysedRuns.front().begin];
    const double span = time[analysedRuns.back().end - 1] - origin;
    p.setPen(QPen(DriftColour, 2.2, Qt::DashLine));
    for (const engine::Run& run : analysedRuns) {
      const double from = time[run.begin];
      const double to = time[run.end - 1];
      const int steps = std::max(1, static_cast<int>(std::ceil(200 * (to - from) / span)));
      QPolygonF line;
      for (int k = 0; k <= steps; ++k) {
        const double at = from + (to - from) * k / steps;
        const double fit = a.drift.At((at - origin) * unit.seconds);
        const double v = a.input == InputForm::Frequency ? a.nominal * (1 + fit) : fit;
        line << QPointF(x.Map(at), y.Map(std::clamp(v - offset, y.lo, y.hi)));
      }
      p.drawPolyline(line);
    }
  }
  // The outliers of the analysed run, ringed.
  p.setPen(QPen(OutlierColour, 1.8));
  p.setBrush(Qt::NoBrush);
  for (const std::size_t k : a.outliers.indices) {
    const std::size_t i = a.LogReading(k);
    if (i >= log.frequency.size()) break;
    p.drawEllipse(QPointF(x.Map(time[i]), y.Map(log.frequency[i] - offset)), 5, 5);
  }
  p.restore();
  DrawFrame(p, r);
  const QString unitName = Text(InputUnit(a.input));
  QString yTitle = a.input == InputForm::Frequency
                       ? WithScale(QStringLiteral("frequency"), yt.scale, unitName)
                   : a.input == InputForm::Phase
                       ? WithScale(QStringLiteral("phase x"), yt.scale, unitName)
                       : WithScale(QStringLiteral("fractional frequency y"), yt.scale, {});
  if (offset != 0) {
    yTitle = QStringLiteral("f \u2212 %1 Hz (%2)")
                 .arg(Text(Number(offset, 10)),
                      a.nominalGiven ? QStringLiteral("nominal") : QStringLiteral("mean"));
    if (!yt.scale.isEmpty()) yTitle += ' ' + yt.scale;
  }
  // What matters most first: the line cut short at the right where too long.
  QString title = yTitle + QStringLiteral("   \u2014 ");
  if (gates.size() > 1) {  // each run in the colour of its gate's traces
    QStringList colours;
    for (std::size_t s = 0; s < gates.size(); ++s) {
      colours << gates[s].name + ' ' + QLatin1String(ColourNames[s % ColourNames.size()]);
    }
    title += colours.join(QStringLiteral(", ")) + QStringLiteral("; ");
  }
  if (drift) {
    title += QStringLiteral("fitted %1 drift (removed) dashed; ")
                 .arg(QLatin1String(DriftModelName(a.drift.model)));
  }
  title += QStringLiteral("band: range per pixel, line: mean");
  if (gates.size() <= 1 && log.runs.size() > 1 && analysedRuns.size() < log.runs.size()) {
    title += a.wholeRecord ? QStringLiteral("; analysed runs in blue, others in grey")
                           : QStringLiteral("; analysed run in blue, others in grey");
  }
  if (!a.outliers.indices.empty()) {
    title += a.outliers.removed ? QStringLiteral("; outliers (left out) ringed in red")
                                : QStringLiteral("; outliers ringed in red");
  }
  DrawHeader(p, r, title);
  if (xAxis) DrawAxisTitles(p, r, TimeTitle(log, unit), QString(), leftSpace);
  return y;
}

// The phase x(t) = sum of y tau0 over the analysed run (the residual, when a
// drift was removed), on the trend's time axis.
void DrawPhase(QPainter& p, const QRectF& r, const engine::Log& log, const Analysis& a,
               const std::vector<double>& time, const axes::TimeUnit& unit, double leftSpace,
               const QColor& colour, const QString& gate) {
  std::vector<double> y;
  std::vector<double> t;
  AnalysedY(log, a, time, unit.seconds, y, t);
  // y becomes the phase in place (NaN stays where an outlier was left out);
  // the phase goes on from where the stretch before a gap ended.
  std::vector<double>& x = y;
  const std::vector<engine::Run> runs = AnalysedRuns(log, a);
  double sum = 0;
  double lo = 0, hi = 0;
  for (double& v : x) {
    if (!std::isfinite(v)) continue;
    sum += v * a.tau0;
    v = sum;
    lo = std::min(lo, sum);
    hi = std::max(hi, sum);
  }
  if (!(hi > lo)) hi = lo + 1e-12;
  const double pad = 0.06 * (hi - lo);
  const Axis xa{time.front(), std::max(time.back(), std::nextafter(time.front(), 1e300)), r.left(),
                r.right()};
  const Axis ya{lo - pad, hi + pad, r.bottom(), r.top()};
  const QFontMetricsF fm(p.font());
  const Ticks xt = axes::LayoutLinearTicks(r, xa, false, fm);
  const Ticks yt = axes::LayoutLinearTicks(r, ya, true, fm);
  axes::DrawTicks(p, r, xa, false, xt);
  axes::DrawTicks(p, r, ya, true, yt);
  p.save();
  p.setClipRect(r);
  // Each stretch its own line: the gaps stay open, not bridged.
  p.setPen(QPen(colour, 1.6));
  std::size_t k = 0;
  for (const engine::Run& run : runs) {
    const Columns c = ToColumns(std::span(time).subspan(run.begin, run.size()),
                                std::span<const double>(x).subspan(k, run.size()), 0, xa, ya);
    k += run.size();
    if (c.means.size() == 1) {
      p.drawPoint(c.means.front());
    } else {
      p.drawPolyline(c.means);
    }
  }
  p.restore();
  DrawFrame(p, r);
  const QString name = a.drift.model != DriftModel::None ? QStringLiteral("residual phase")
                                                         : QStringLiteral("phase x");
  QString what = a.wholeRecord && runs.size() > 1 ? QStringLiteral("of the analysed record")
                                                  : QStringLiteral("of the analysed run");
  if (!gate.isEmpty()) what += QStringLiteral(" at ") + gate;
  const QString how =
      a.drift.model != DriftModel::None
          ? QStringLiteral("   \u2014 %1 after the drift fit: \u03a3 (y \u2212 fit) \u03c40")
                .arg(what)
          : QStringLiteral("   \u2014 %1: \u03a3 y \u03c40").arg(what);
  DrawHeader(p, r, WithScale(name, yt.scale, QStringLiteral("s")) + how);
  DrawAxisTitles(p, r, TimeTitle(log, unit), QString(), leftSpace);
}

}  // namespace

void DrawTrendBlock(QPainter& p, const QRectF& r, const engine::Log& log, const Analysis& a,
                    double leftSpace, const std::vector<Shown>& gates) {
  axes::TimeUnit unit;
  const std::vector<double> time = TrendTimes(log, a, unit);
  const QFontMetricsF fm(p.font());
  const bool analysed = !AnalysedRuns(log, a).empty();
  const bool phase = a.input != InputForm::Phase && analysed;
  const double histogram = analysed ? r.width() * 0.18 : 0;
  const double between = histogram > 0 ? fm.height() * 1.5 : 0;
  const double trendWidth = r.width() - histogram - between;
  const double header = fm.height() * 1.4;
  const double gap = fm.height() * 0.6 + header;
  const double top = r.top() + header;
  const double trendHeight = phase ? (r.bottom() - top - gap) * 0.6 : r.bottom() - top;
  const QRectF trend(r.left(), top, trendWidth, trendHeight);
  double offset = 0;
  const Axis y = DrawTrend(p, trend, log, a, gates, time, unit, leftSpace, offset, !phase);
  // With several gates the histogram and the phase are of the analysed gate,
  // in its colour, and say so.
  const QString gate = gates.size() > 1 ? GateName(a.gateSeconds) : QString();
  if (histogram > 0) {
    DrawHistogram(p, QRectF(trend.right() + between, top, histogram, trendHeight), log, a, y,
                  offset, OwnColour(a, gates, KindColours[0]), gate);
  }
  if (phase) {
    DrawPhase(p,
              QRectF(r.left(), trend.bottom() + gap, trendWidth, r.bottom() - trend.bottom() - gap),
              log, a, time, unit, leftSpace, OwnColour(a, gates, QColor(0x1a, 0x8a, 0x2a)), gate);
  }
}

void DrawCentred(QPainter& p, const QRectF& r, const QString& text) {
  const QFontMetricsF fm(p.font());
  p.drawText(r, Qt::AlignCenter, fm.elidedText(text, Qt::ElideRight, r.width()));
}

}  // namespace stability::detail
