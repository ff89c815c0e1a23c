#include "monitor/stability_traces_view.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "plot_style.h"
#include "stability_draw.h"

namespace monitor {

namespace {

using detail::PlotStyle;
using stability::axes::Axis;

struct Drawn {
  const StabilityTracesView::Trace* trace;
  std::vector<StabilityPoint> points;
  QColor colour;
};

// How much of the traces' lines (through `lines`' points, in pixels) lies
// in `box`: samples along each segment.
int Covered(const QRectF& box, const std::vector<std::vector<QPointF>>& lines) {
  int covered = 0;
  for (const std::vector<QPointF>& line : lines) {
    for (std::size_t i = 0; i < line.size(); ++i) {
      const QPointF from = line[i], to = i + 1 < line.size() ? line[i + 1] : line[i];
      for (int k = 0; k < 16; ++k) covered += box.contains(from + (to - from) * (k / 16.0)) ? 1 : 0;
    }
  }
  return covered;
}

// The legend's box in the corner of `area` that the traces cross least (top
// right when none does).
QRectF LegendBox(const QRectF& area, const QSizeF& size,
                 const std::vector<std::vector<QPointF>>& lines) {
  const double m = 6;
  const std::array<QRectF, 4> corners = {
      QRectF(QPointF(area.right() - m - size.width(), area.top() + m), size),
      QRectF(QPointF(area.left() + m, area.top() + m), size),
      QRectF(QPointF(area.right() - m - size.width(), area.bottom() - m - size.height()), size),
      QRectF(QPointF(area.left() + m, area.bottom() - m - size.height()), size)};
  QRectF best = corners[0];
  int fewest = std::numeric_limits<int>::max();
  for (const QRectF& box : corners) {
    const int covered = Covered(box.adjusted(-4, -4, 4, 4), lines);
    if (covered < fewest) {
      fewest = covered;
      best = box;
    }
  }
  return best;
}

}  // namespace

StabilityTracesView::StabilityTracesView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  setMinimumSize(240, 180);
  setMouseTracking(true);
}

void StabilityTracesView::setTraces(std::vector<Trace> traces) {
  traces_ = std::move(traces);
  seen_.assign(traces_.size(), ~uint64_t{0});
  update();
}

void StabilityTracesView::setDeviation(Deviation deviation) {
  deviation_ = deviation;
  update();
}

QColor StabilityTracesView::traceColour(int index) const {
  return detail::TraceColours(PlotStyle::From(palette()), traceCount())
      .at(static_cast<std::size_t>(index));
}

void StabilityTracesView::refresh() {
  bool changed = false;
  for (std::size_t i = 0; i < traces_.size(); ++i) {
    const uint64_t generation = traces_[i].feed->generation();
    changed = changed || generation != seen_[i];
    seen_[i] = generation;
  }
  if (changed) update();
}

void StabilityTracesView::mouseMoveEvent(QMouseEvent* event) {
  cursor_ = event->position();
  update();
}

void StabilityTracesView::leaveEvent(QEvent*) {
  cursor_.reset();
  readout_.clear();
  update();
}

void StabilityTracesView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const PlotStyle style = PlotStyle::From(palette());
  p.fillRect(rect(), style.background);
  const QFontMetricsF fm(p.font());
  const QRectF area = detail::PlotArea(QRectF(rect()), fm);
  const QString yTitle = detail::DeviationTitle(deviation_);
  const std::vector<QColor> colours = detail::TraceColours(style, traceCount());
  std::vector<Drawn> drawn;
  double tauLo = 0, tauHi = 0, lo = 0, hi = 0;
  for (std::size_t i = 0; i < traces_.size(); ++i) {
    Drawn d{&traces_[i], detail::Plottable(traces_[i].feed->stability(deviation_)), colours[i]};
    for (const StabilityPoint& s : d.points) {
      tauLo = tauLo > 0 ? std::min(tauLo, s.tau) : s.tau;
      tauHi = std::max(tauHi, s.tau);
      for (const double v : {s.value, s.lower, s.upper}) {
        if (v > 0 && std::isfinite(v)) {
          lo = lo > 0 ? std::min(lo, v) : v;
          hi = std::max(hi, v);
        }
      }
    }
    drawn.push_back(std::move(d));
  }
  legend_ = QRectF();
  readout_.clear();
  if (!(tauLo > 0) || !(lo > 0)) {
    detail::DrawFrameAndTitles(p, QRectF(rect()), area, style, tr("\u03c4 (s)"), yTitle);
    detail::DrawMessage(p, area, style, tr("waiting for an unbroken run of readings"));
    return;
  }
  const Axis x = detail::DecadesAxis(tauLo, tauHi, area.left(), area.right());
  const Axis y = detail::DecadesAxis(lo, hi, area.bottom(), area.top());
  detail::DrawLogTicks(p, area, x, false, style.axes);
  detail::DrawLogTicks(p, area, y, true, style.axes);
  // The legend first, in the corner the traces cross least, a short line
  // with a ring in each trace's colour and its name; the traces are drawn
  // over it, so that it never hides one.
  std::vector<std::vector<QPointF>> lines;
  for (const Drawn& d : drawn) {
    lines.emplace_back();
    for (const StabilityPoint& s : d.points)
      lines.back().emplace_back(x.Map(s.tau), y.Map(s.value));
  }
  const double swatch = 2.2 * fm.height();
  double widest = 0;
  for (const Drawn& d : drawn) widest = std::max(widest, fm.horizontalAdvance(d.trace->name));
  const QSizeF size(swatch + widest + 16, static_cast<double>(drawn.size()) * fm.height() + 8);
  legend_ = LegendBox(area, size, lines);
  p.setPen(QPen(style.axes.grid, 1));
  p.setBrush(style.background);
  p.drawRect(legend_);
  for (std::size_t i = 0; i < drawn.size(); ++i) {
    const double row = legend_.top() + 4 + (static_cast<double>(i) + 0.5) * fm.height();
    const double left = legend_.left() + 5;
    p.setPen(QPen(drawn[i].colour, 1.5));
    p.drawLine(QPointF(left, row), QPointF(left + swatch - 6, row));
    p.setBrush(style.background);
    p.drawEllipse(QPointF(left + (swatch - 6) / 2, row), 3.5, 3.5);
    p.setPen(style.axes.ink);
    p.drawText(QRectF(left + swatch, row - fm.height() / 2, widest + 4, fm.height()),
               Qt::AlignLeft | Qt::AlignVCenter, drawn[i].trace->name);
  }
  p.save();
  p.setClipRect(area);
  for (const Drawn& d : drawn) {
    detail::DrawStabilityPoints(p, d.points, x, y, d.colour, d.colour, style.background);
  }
  p.restore();
  detail::DrawFrameAndTitles(p, QRectF(rect()), area, style, tr("\u03c4 (s)"), yTitle);

  if (cursor_ && area.contains(*cursor_)) {
    // The point nearest the cursor of any trace, ringed, and read out along
    // the plot's bottom edge.
    const Drawn* nearestTrace = nullptr;
    const StabilityPoint* nearest = nullptr;
    double best = std::numeric_limits<double>::max();
    for (const Drawn& d : drawn) {
      for (const StabilityPoint& s : d.points) {
        const double distance =
            std::hypot(x.Map(s.tau) - cursor_->x(), y.Map(s.value) - cursor_->y());
        if (distance < best) {
          best = distance;
          nearest = &s;
          nearestTrace = &d;
        }
      }
    }
    if (nearest != nullptr) {
      const QPointF at(x.Map(nearest->tau), y.Map(nearest->value));
      p.setPen(QPen(style.axes.ink, 1.5));
      p.setBrush(Qt::NoBrush);
      p.drawEllipse(at, 7, 7);
      readout_ = nearestTrace->trace->name + QStringLiteral("   ") +
                 detail::StabilityPointText(*nearest, deviation_);
      const QRectF box(area.left() + 4, area.bottom() - fm.height() - 8,
                       std::min(area.width() - 8, fm.horizontalAdvance(readout_) + 10),
                       fm.height() + 4);
      p.fillRect(box, style.background);
      p.setPen(nearestTrace->colour);
      p.drawRect(box);
      p.setPen(style.axes.ink);
      p.drawText(box.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignLeft,
                 fm.elidedText(readout_, Qt::ElideRight, box.width() - 10));
    }
  }
}

}  // namespace monitor
