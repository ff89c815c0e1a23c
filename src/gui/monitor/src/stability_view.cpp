#include "monitor/stability_view.h"

#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <vector>

#include "plot_style.h"
#include "stability_draw.h"

namespace monitor {

namespace {

using detail::PlotStyle;
using stability::axes::Axis;

}  // namespace

StabilityView::StabilityView(QWidget* parent) : FeedView(parent) {
  setMinimumSize(240, 180);
  setMouseTracking(true);
}

void StabilityView::mouseMoveEvent(QMouseEvent* event) {
  cursor_ = event->position();
  update();
}

void StabilityView::leaveEvent(QEvent*) {
  cursor_.reset();
  readout_.clear();
  update();
}

void StabilityView::setDeviation(Deviation deviation) {
  deviation_ = deviation;
  update();
}

void StabilityView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const PlotStyle style = PlotStyle::From(palette());
  p.fillRect(rect(), style.background);
  const QRectF area = plotRect();
  const QString yTitle = detail::DeviationTitle(deviation_);
  std::vector<StabilityPoint> points;
  if (feed() != nullptr) points = detail::Plottable(feed()->stability(deviation_));
  if (points.empty()) {
    detail::DrawFrameAndTitles(p, QRectF(rect()), area, style, tr("\u03c4 (s)"), yTitle);
    detail::DrawMessage(p, area, style, tr("waiting for an unbroken run of readings"));
    return;
  }
  double lo = points.front().value, hi = lo;
  for (const StabilityPoint& s : points) {
    for (const double v : {s.value, s.lower, s.upper}) {
      if (v > 0 && std::isfinite(v)) {
        lo = std::min(lo, v);
        hi = std::max(hi, v);
      }
    }
  }
  const Axis x =
      detail::DecadesAxis(points.front().tau, points.back().tau, area.left(), area.right());
  const Axis y = detail::DecadesAxis(lo, hi, area.bottom(), area.top());
  detail::DrawLogTicks(p, area, x, false, style.axes);
  detail::DrawLogTicks(p, area, y, true, style.axes);
  p.save();
  p.setClipRect(area);
  detail::DrawStabilityPoints(p, points, x, y, style.series, style.axes.ink, style.background);
  p.restore();
  detail::DrawFrameAndTitles(p, QRectF(rect()), area, style, tr("\u03c4 (s)"), yTitle);
  p.setPen(style.axes.ink);
  p.drawText(area.adjusted(6, 4, -6, -4), Qt::AlignTop | Qt::AlignRight,
             tr("noise at \u03c4\u2080: %1").arg(QString::fromStdString(points.front().noise)));
  readout_.clear();
  if (cursor_ && area.contains(*cursor_)) {
    // The point nearest the cursor along tau, ringed, and read out below
    // the plot's top edge.
    const auto nearest = std::min_element(
        points.begin(), points.end(), [&](const StabilityPoint& a, const StabilityPoint& b) {
          return std::abs(x.Map(a.tau) - cursor_->x()) < std::abs(x.Map(b.tau) - cursor_->x());
        });
    const QPointF at(x.Map(nearest->tau), y.Map(nearest->value));
    p.setPen(QPen(style.axes.ink, 1.5));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(at, 7, 7);
    readout_ = detail::StabilityPointText(*nearest, deviation_);
    const QFontMetricsF fm(p.font());
    const QRectF box(area.left() + 4, area.bottom() - fm.height() - 8,
                     std::min(area.width() - 8, fm.horizontalAdvance(readout_) + 10),
                     fm.height() + 4);
    p.fillRect(box, style.background);
    p.drawRect(box);
    p.drawText(box.adjusted(5, 0, -5, 0), Qt::AlignVCenter | Qt::AlignLeft,
               fm.elidedText(readout_, Qt::ElideRight, box.width() - 10));
  }
}

}  // namespace monitor
