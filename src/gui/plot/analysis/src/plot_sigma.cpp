// The lower part of the plot: the deviations against tau on log-log axes
// with their 68 % intervals, sigma_y and the time deviations apart; the
// legend and the slope guides where no point is, the noise per tau along
// the foot. Several analyses overlay their curves, one colour each.
#include <QFont>
#include <QFontMetricsF>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "plot_internal.h"
#include "stability/plot_layout.h"

namespace stability::detail {

namespace {

using axes::Axis;
using axes::DrawAxisTitles;
using axes::DrawFrame;
using axes::Grid;
using axes::Ink;
using axes::Text;

// The deviations `plotted` (KindIndex) of one unit, on log-log axes.
struct Panel {
  std::vector<std::size_t> plotted;
  bool frequency = true;   // sigma_y, else time error in seconds
  bool noiseNames = true;  // the noise identified at each tau along the bottom
  bool shared = false;     // one of two panels: short axis titles
  Overlay overlay = Overlay::Logs;
};

// The time panel's value title, along its height: "time deviations (s)"
// where it fits, else the deviations' names ("TDEV, MTIE (s)"), else "time (s)".
QString TimeTitle(const Panel& panel, const QFontMetricsF& fm, const QRectF& r) {
  QString names;
  for (const std::size_t k : panel.plotted) {
    names += (names.isEmpty() ? "" : ", ") + QLatin1String(KindName(static_cast<Kind>(k)));
  }
  for (const QString& title :
       {QStringLiteral("time deviations (s)"), names + QStringLiteral(" (s)")}) {
    if (fm.horizontalAdvance(title) <= r.height()) return title;
  }
  return QStringLiteral("time (s)");
}

QColor CurveColour(const std::vector<Shown>& shown, std::size_t s, std::size_t kind) {
  return shown.size() == 1 ? KindColours[kind] : SeriesColour(s);
}

// The plotted points' range: tau and value (with their bars); false when
// there is none above zero.
bool PanelRange(const std::vector<Shown>& shown, const Panel& panel, double& tauLo, double& tauHi,
                double& vLo, double& vHi) {
  tauLo = vLo = std::numeric_limits<double>::infinity();
  tauHi = vHi = 0;
  for (const Shown& s : shown) {
    for (const TauRow& row : s.analysis->table) {
      for (const std::size_t k : panel.plotted) {
        const Point& pt = row.points[k];
        const double sigma = pt.deviation.sigma;
        if (!pt.shown || !(sigma > 0) || !std::isfinite(sigma)) continue;
        tauLo = std::min(tauLo, row.tau);
        tauHi = std::max(tauHi, row.tau);
        // The point itself always (an interval need not hold it: MTIE has
        // none), and its bar where it has one.
        vLo = std::min({vLo, sigma, pt.interval.low > 0 ? pt.interval.low : sigma});
        vHi = std::max({vHi, sigma, std::isfinite(pt.interval.high) ? pt.interval.high : sigma});
      }
    }
  }
  return tauHi > 0;
}

// The points of every curve in pixels, with its bars: what a box must not
// hide. Drawn with `p`, or only measured where it is null.
std::vector<QPointF> DrawSeries(QPainter* p, const std::vector<Shown>& shown, const Panel& panel,
                                const Axis& x, const Axis& y, double marker) {
  std::vector<QPointF> taken;
  const std::size_t count = shown.size() * panel.plotted.size();
  for (std::size_t s = 0; s < shown.size(); ++s) {
    for (std::size_t i = 0; i < panel.plotted.size(); ++i) {
      const std::size_t k = panel.plotted[i];
      // Each curve slightly apart in tau so that the bars do not hide each other.
      const double nudge = std::pow(
          1.02, static_cast<double>(s * panel.plotted.size() + i) - (count > 2 ? 1.0 : 0.0));
      std::vector<QPointF> line;
      if (p != nullptr) p->setPen(QPen(CurveColour(shown, s, k), 1.6));
      for (const TauRow& row : shown[s].analysis->table) {
        const Point& pt = row.points[k];
        if (!pt.shown || !(pt.deviation.sigma > 0)) continue;
        const double px = x.Map(row.tau * nudge);
        line.emplace_back(px, y.Map(pt.deviation.sigma));
        if (pt.interval.low > 0 && std::isfinite(pt.interval.high)) {
          const double top = y.Map(pt.interval.high);
          const double bottom = y.Map(pt.interval.low);
          if (p != nullptr) {
            p->drawLine(QPointF(px, top), QPointF(px, bottom));
            p->drawLine(QPointF(px - marker, top), QPointF(px + marker, top));
            p->drawLine(QPointF(px - marker, bottom), QPointF(px + marker, bottom));
          }
          AddPolyline(taken, {QPointF(px, top), QPointF(px, bottom)}, marker);
        }
      }
      if (p != nullptr) {
        p->drawPolyline(QPolygonF(QList<QPointF>(line.begin(), line.end())));
        p->setBrush(Qt::white);
        for (const QPointF& c : line) DrawMarker(*p, k, c, marker);
        p->setBrush(Qt::NoBrush);
      }
      AddPolyline(taken, line, marker);
    }
  }
  return taken;
}

// Lines of slope tau^-1, tau^-1/2, tau^0 and tau^+1/2 (white and flicker PM,
// white FM, flicker FM, random-walk FM) from one point, in a box placed
// where no point of the curves is.
const std::array<std::pair<double, const char*>, 4> Slopes = {{{0.5, "\u03c4\u207a\u00bd"},
                                                               {0, "\u03c4\u2070"},
                                                               {-0.5, "\u03c4\u207b\u00bd"},
                                                               {-1, "\u03c4\u207b\u00b9"}}};

struct Guides {
  double length = 0;  // of a line, in pixels along x
  double rise = 0;    // pixels up for a slope of 1 over `length`
  QSizeF size;
};
// `scale` of the usual length: a decade of tau at most, a sixth of the
// panel's width, a third of its height for the steepest.
Guides GuideSize(const QRectF& r, const Axis& x, const Axis& y, const QFontMetricsF& fm,
                 double scale) {
  const double decadeX = r.width() / (x.hi - x.lo);
  const double decadeY = r.height() / (y.hi - y.lo);
  Guides g;
  g.length = std::min(decadeX, r.width() / 6);
  g.length = scale * std::min(g.length, r.height() / 3 / 1.5 * decadeX / decadeY);
  g.rise = decadeY * g.length / decadeX;
  g.size = QSizeF(g.length + fm.horizontalAdvance(QStringLiteral("\u03c4\u207b\u00bd")) + 8,
                  1.5 * g.rise + fm.height() * 2);
  return g;
}
void DrawGuides(QPainter& p, const QRectF& box, const Guides& g) {
  const double lineHeight = QFontMetricsF(p.font()).height();
  const QPointF origin(box.left(), box.top() + lineHeight + 0.5 * g.rise);
  p.setPen(QPen(QColor(0x90, 0x90, 0x90), 1, Qt::DashLine));
  double labelY = -std::numeric_limits<double>::infinity();
  for (const auto& [slope, label] : Slopes) {
    const QPointF end(origin.x() + g.length, origin.y() - slope * g.rise);
    p.drawLine(origin, end);
    labelY = std::max(end.y(), labelY + lineHeight * 0.9);
    p.drawText(QRectF(end.x() + 3, labelY - lineHeight / 2, 60, lineHeight),
               Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(label));
  }
}

// The noise identified at each tau, along the foot of the panel, from the
// first tau on; a name that would overlap the one before is left out.
// Returns the taus named.
std::vector<double> DrawNoiseNames(QPainter& p, const QRectF& r, const Axis& x, const Analysis& a,
                                   const QFont& small) {
  std::vector<double> named;
  p.save();
  p.setFont(small);
  p.setPen(QColor(0x60, 0x60, 0x60));
  const QFontMetricsF fm(small);
  double lastRight = -std::numeric_limits<double>::infinity();
  // Theo1's and TheoH's rows (at 0.75 m tau0) between the others would name
  // the noise twice at each tau: they are named only where no other row is.
  const bool othersShown = std::any_of(a.table.begin(), a.table.end(), [](const TauRow& row) {
    return !row.theo && std::any_of(row.points.begin(), row.points.end(),
                                    [](const Point& pt) { return pt.shown; });
  });
  for (const TauRow& row : a.table) {
    if ((row.theo && othersShown) || std::none_of(row.points.begin(), row.points.end(),
                                                  [](const Point& pt) { return pt.shown; })) {
      continue;
    }
    const QString name = QString::fromLatin1(NoiseName(row.noise.alpha));
    const double w = fm.horizontalAdvance(name);
    const double at = std::clamp(x.Map(row.tau), r.left() + w / 2 + 2, r.right() - w / 2 - 2);
    if (at - w / 2 < lastRight + 4) continue;
    p.drawText(QRectF(at - w / 2, r.bottom() - fm.height() - 2, w, fm.height()), Qt::AlignCenter,
               name);
    lastRight = at + w / 2;
    named.push_back(row.tau);
  }
  p.restore();
  return named;
}

std::vector<LegendEntry> Legend(const std::vector<Shown>& shown, const Panel& panel) {
  std::vector<LegendEntry> entries;
  if (shown.size() == 1) {
    for (const std::size_t k : panel.plotted) entries.push_back({KindColours[k], k, KindLabels[k]});
    return entries;
  }
  if (panel.overlay == Overlay::Gates) {  // an entry a trace: "OADEV, gate 10 ms"
    for (std::size_t s = 0; s < shown.size(); ++s) {
      for (const std::size_t k : panel.plotted) {
        entries.push_back(
            {SeriesColour(s), k,
             QLatin1String(KindName(static_cast<Kind>(k))) + QStringLiteral(", ") + shown[s].name});
      }
    }
    return entries;
  }
  for (std::size_t s = 0; s < shown.size(); ++s) {
    entries.push_back({CurveColour(shown, s, 0), panel.plotted.front(), shown[s].name});
  }
  if (panel.plotted.size() > 1) {
    for (const std::size_t k : panel.plotted)
      entries.push_back({QColor(0x80, 0x80, 0x80), k, KindLabels[k]});
  }
  return entries;
}

void DrawDeviations(QPainter& p, const QRectF& area, const std::vector<Shown>& shown,
                    const Panel& panel, double leftSpace, std::vector<PanelLayout>* layout) {
  QRectF r = area;  // the frame: narrower where the legend goes beside it
  double tauLo = 0, tauHi = 0, vLo = 0, vHi = 0;
  if (!PanelRange(shown, panel, tauLo, tauHi, vLo, vHi)) {
    DrawFrame(p, r);
    p.drawText(r, Qt::AlignCenter, QStringLiteral("no deviation above zero to plot"));
    return;
  }
  QFont small = p.font();
  small.setPixelSize(std::max(7, small.pixelSize() * 3 / 4));
  const QFontMetricsF fm(p.font());
  const double marker = std::max(3.0, r.height() / 120);
  // tau from the decade below the first point (or just before it, where
  // the taus span less than a decade) to just past the last one.
  const double first = std::log10(tauLo);
  const double last = std::log10(tauHi);
  const double xl = last - first >= 1 ? std::floor(first + 1e-9) : first - 0.08;
  const auto tauAxis = [&](const QRectF& frame) {
    return Axis{std::min(xl, first - 0.02), std::max(last + 0.08, xl + 0.3), frame.left(),
                frame.right(), true};
  };
  Axis x = tauAxis(r);
  const bool names = panel.noiseNames && shown.size() == 1;
  const double foot = names ? QFontMetricsF(small).height() + 6 + marker : marker * 2;
  // The legend where no point is; where every place hides some, the value
  // axis is widened until the flattest legend fits in a band above the
  // curves; where that band would take over a third of the panel, the
  // legend goes beside the frame, outside it, in the columns its height needs.
  QRectF free = r.adjusted(0, 0, 0, names ? -foot + marker : 0);
  const std::vector<LegendEntry> entries = Legend(shown, panel);
  Axis y = ValueAxis(r, vLo, vHi, marker * 2.5, foot);
  std::vector<QPointF> points = DrawSeries(nullptr, shown, panel, x, y, marker);
  LegendPlace legend = PlaceLegend(free, fm, entries, points);
  if (legend.covered > 0) {
    const std::size_t columns = FlattestColumns(free, fm, entries);
    const QSizeF size = LegendSize(fm, entries, columns);
    const double band = size.height() + 20 + marker * 2.5;
    if (band <= r.height() / 3) {
      y = ValueAxis(r, vLo, vHi, band, foot);
      points = DrawSeries(nullptr, shown, panel, x, y, marker);
      const Placed placed = PlaceBox(free, size, points, {}, 10);
      legend = {placed.box, columns, placed.covered};
    } else {
      const auto rows = static_cast<std::size_t>(
          std::max(1.0, std::floor((area.height() - 10) / (fm.height() * 1.35))));
      const std::size_t beside = (entries.size() + rows - 1) / rows;
      const QSizeF side = LegendSize(fm, entries, beside);
      r = area.adjusted(0, 0, -(side.width() + 10), 0);
      free = r.adjusted(0, 0, 0, names ? -foot + marker : 0);
      x = tauAxis(r);
      y = ValueAxis(r, vLo, vHi, marker * 2.5, foot);
      points = DrawSeries(nullptr, shown, panel, x, y, marker);
      legend = {QRectF(QPointF(r.right() + 10, area.top()), side), beside, 0};
    }
  }
  const axes::Ticks xt = axes::LayoutLogTicks(r, x, false, fm);
  // A decade at both corners (0.001 under 10^-6) puts the two labels over
  // each other: the value axis leaves out the one at the foot.
  const axes::Ticks yt = [&] {
    axes::Ticks ticks = axes::LayoutLogTicks(r, y, true, fm);
    std::erase_if(ticks.labels, [&](const axes::TickLabel& label) {
      return std::any_of(xt.labels.begin(), xt.labels.end(),
                         [&](const axes::TickLabel& t) { return t.rect.intersects(label.rect); });
    });
    return ticks;
  }();
  axes::DrawTicks(p, r, x, false, xt);
  axes::DrawTicks(p, r, y, true, yt);
  DrawSeries(&p, shown, panel, x, y, marker);
  DrawFrame(p, r);
  DrawLegend(p, legend.box, entries, legend.columns, marker);
  // The guides where no point is, shorter where they do not fit; left out
  // rather than drawn across the curves.
  QRectF guides;
  for (const double scale : {1.0, 0.7, 0.5}) {
    if (!panel.frequency) break;
    const Guides g = GuideSize(r, x, y, fm, scale);
    const Placed placed = PlaceBox(free, g.size, points, {legend.box}, 8);
    if (placed.covered > 0 || placed.box.intersects(legend.box)) continue;
    guides = placed.box;
    DrawGuides(p, guides, g);
    break;
  }
  std::vector<double> named;
  if (names) named = DrawNoiseNames(p, r, x, *shown.front().analysis, small);
  if (layout != nullptr) {
    PanelLayout& l = layout->emplace_back();
    l = {r, points, legend.box, guides, {}, named, false, area, {}};
    for (const LegendEntry& e : entries) l.legendLabels.push_back(e.label);
    for (const axes::Ticks* t : {&xt, &yt}) {
      for (const axes::TickLabel& label : t->labels) l.tickLabels.push_back(label.rect);
    }
  }
  p.setBrush(Qt::NoBrush);
  // The bars' method: Greenhall's edf for the noise at each tau, or given.
  const Analysis& a = *shown.front().analysis;
  const QString bars =
      a.givenNoise ? QStringLiteral("bars: 68 %, edf for %1 (given)").arg(NoiseName(*a.givenNoise))
                   : QStringLiteral("bars: 68 %, edf for the noise at each \u03c4");
  const QString unit =
      panel.frequency ? QStringLiteral("\u03c3y(\u03c4)") : TimeTitle(panel, fm, r);
  const QString tau = QStringLiteral("averaging time \u03c4 (s)");
  const QString nudge =
      shown.size() * panel.plotted.size() > 1
          ? QStringLiteral("; each curve drawn 2 % further right than the one before")
          : QString();
  const double space = std::max(leftSpace, yt.extent + 16 + fm.height());
  // The x title centred under the frame and the legend beside it, if there is one.
  const QRectF titled(r.topLeft(), QSizeF(area.width(), r.height()));
  if (panel.shared || !panel.frequency) {  // short axis titles; the bars' method below
    DrawAxisTitles(p, titled, tau + QStringLiteral("; ") + bars + nudge, unit, space);
  } else {
    DrawAxisTitles(p, titled, tau + nudge,
                   unit + QStringLiteral("   (") + bars + QStringLiteral(")"), space);
  }
}

// The deviations asked for, those of fractional frequency and those of time
// (TDEV, MTIE, TIE rms: seconds, on an axis of their own) apart.
std::pair<Panel, Panel> SplitByUnit(const Analysis& a) {
  Panel frequency;
  Panel time{{}, false, false};
  for (const Kind kind : a.kinds) {
    (IsFrequencyDeviation(kind) ? frequency : time).plotted.push_back(KindIndex(kind));
  }
  if (frequency.plotted.empty()) time.noiseNames = true;
  return {frequency, time};
}

}  // namespace

// The value axis in whole decades, widened so that the highest bar and
// marker stay `top` pixels inside the frame and the lowest `bottom` pixels
// above its foot (where the noise names go).
Axis ValueAxis(const QRectF& r, double vLo, double vHi, double top, double bottom) {
  const double a = std::log10(vLo);
  const double b = std::log10(vHi);
  double lo = std::floor(a);
  double hi = std::max(std::ceil(b), lo + 1);
  const double h = r.height();
  for (int i = 0; i < 8; ++i) {
    const double perPixel = (hi - lo) / h;
    if (hi - b < top * perPixel) hi = b + top * perPixel * 1.05;
    if (a - lo < bottom * perPixel) lo = a - bottom * perPixel * 1.05;
  }
  // Where the margins are a large part of the height the widening above
  // runs away: the span that holds them both, directly.
  const double perPixel = (hi - lo) / h;
  if ((hi - b < top * perPixel || a - lo < bottom * perPixel) && top + bottom < h * 0.9) {
    const double span = std::max(b - a, 0.3) / (1 - (top + bottom) * 1.05 / h);
    lo = a - bottom * 1.05 * span / h;
    hi = b + top * 1.05 * span / h;
  }
  return {lo, hi, r.bottom(), r.top(), true};
}

// The legend's entries in `columns` columns, filled row by row.
static double LegendColumnWidth(const QFontMetricsF& fm, const std::vector<LegendEntry>& entries) {
  double width = 0;
  for (const LegendEntry& e : entries) width = std::max(width, fm.horizontalAdvance(e.label));
  return width + 56;
}
QSizeF LegendSize(const QFontMetricsF& fm, const std::vector<LegendEntry>& entries,
                  std::size_t columns) {
  const std::size_t rows = (entries.size() + columns - 1) / columns;
  return {LegendColumnWidth(fm, entries) * static_cast<double>(columns) + 4,
          fm.height() * 1.35 * static_cast<double>(rows) + 10};
}

void DrawLegend(QPainter& p, const QRectF& box, const std::vector<LegendEntry>& entries,
                std::size_t columns, double marker) {
  const QFontMetricsF fm(p.font());
  const double rowHeight = fm.height() * 1.35;
  const double columnWidth = LegendColumnWidth(fm, entries);
  p.setPen(QPen(Grid, 1));
  p.setBrush(QColor(255, 255, 255, 235));
  p.drawRect(box);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const LegendEntry& e = entries[i];
    const std::size_t row = i / columns;  // filled row by row
    const double left = box.left() + columnWidth * static_cast<double>(i % columns);
    const double cy = box.top() + 5 + rowHeight * (static_cast<double>(row) + 0.5);
    p.setPen(QPen(e.colour, 1.6));
    p.drawLine(QPointF(left + 8, cy), QPointF(left + 38, cy));
    p.setBrush(Qt::white);
    if (!e.line) DrawMarker(p, e.marker, QPointF(left + 23, cy), marker);
    p.setPen(Ink);
    p.drawText(QRectF(left + 46, cy - rowHeight / 2, columnWidth - 48, rowHeight),
               Qt::AlignLeft | Qt::AlignVCenter, e.label);
  }
}

// The legend in one column where that hides no point, else in more columns
// (a flatter box), else where it hides the fewest; a box taller than the
// panel is never chosen while a flatter one fits.
LegendPlace PlaceLegend(const QRectF& free, const QFontMetricsF& fm,
                        const std::vector<LegendEntry>& entries,
                        const std::vector<QPointF>& points) {
  LegendPlace best;
  std::size_t fewest = std::numeric_limits<std::size_t>::max();
  for (std::size_t columns = 1; columns <= std::min<std::size_t>(4, entries.size()); ++columns) {
    const QSizeF size = LegendSize(fm, entries, columns);
    if (size.width() > free.width() - 20) break;
    if (size.height() > free.height() - 20) continue;
    const Placed placed = PlaceBox(free, size, points, {}, 10);
    if (placed.covered < fewest) {
      fewest = placed.covered;
      best = {placed.box, columns, placed.covered};
    }
    if (fewest == 0) break;
  }
  if (fewest == std::numeric_limits<std::size_t>::max()) {
    const Placed placed = PlaceBox(free, LegendSize(fm, entries, 1), points, {}, 10);
    best = {placed.box, 1, placed.covered};
  }
  return best;
}

// The most columns the legend can take across `free`: the flattest box.
std::size_t FlattestColumns(const QRectF& free, const QFontMetricsF& fm,
                            const std::vector<LegendEntry>& entries) {
  std::size_t columns = 1;
  while (columns < entries.size() &&
         LegendSize(fm, entries, columns + 1).width() <= free.width() - 20) {
    ++columns;
  }
  return columns;
}

void DrawMarker(QPainter& p, std::size_t kind, QPointF c, double s) {
  if (kind % 3 == 0) {
    p.drawEllipse(c, s, s);
  } else if (kind % 3 == 1) {
    p.drawRect(QRectF(c.x() - s, c.y() - s, 2 * s, 2 * s));
  } else {
    p.drawPolygon(QPolygonF({QPointF(c.x(), c.y() - 1.3 * s), QPointF(c.x() - 1.2 * s, c.y() + s),
                             QPointF(c.x() + 1.2 * s, c.y() + s)}));
  }
}

void DrawStability(QPainter& p, const QRectF& r, const std::vector<Shown>& shown, double leftSpace,
                   double gap, std::vector<PanelLayout>* layout, Overlay overlay) {
  auto [frequency, time] = SplitByUnit(*shown.front().analysis);
  frequency.overlay = time.overlay = overlay;
  if (time.plotted.empty() || frequency.plotted.empty()) {
    DrawDeviations(p, r, shown, time.plotted.empty() ? frequency : time, leftSpace, layout);
    return;
  }
  Panel upperPanel = frequency;
  Panel lowerPanel = time;
  upperPanel.shared = lowerPanel.shared = true;
  const double upper = (r.height() - gap) * 0.55;
  DrawDeviations(p, QRectF(r.left(), r.top(), r.width(), upper), shown, upperPanel, leftSpace,
                 layout);
  DrawDeviations(p, QRectF(r.left(), r.top() + upper + gap, r.width(), r.height() - upper - gap),
                 shown, lowerPanel, leftSpace, layout);
}

}  // namespace stability::detail
