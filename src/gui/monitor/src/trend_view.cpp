#include "monitor/trend_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

#include "numeric/text.h"
#include "plot_style.h"

namespace monitor {

namespace {

using detail::PlotStyle;
using detail::ValueAxis;

// Lowest and highest value shown among the columns, less `shift`.
bool Extent(const std::vector<TrendPoint>& cols, double shift, double& lo, double& hi) {
  bool any = false;
  for (const TrendPoint& c : cols) {
    if (c.count == 0) continue;
    lo = any ? std::min(lo, c.min - shift) : c.min - shift;
    hi = any ? std::max(hi, c.max - shift) : c.max - shift;
    any = true;
  }
  return any;
}

// The band of each column holding several values, and the line of the
// means: a new stroke after every break.
void DrawColumns(QPainter& p, const QRectF& area, const std::vector<TrendPoint>& cols, double shift,
                 const ValueAxis& v, const PlotStyle& style) {
  const auto y = [&](double value) { return v.axis.Map(value - shift - v.base); };
  std::vector<QLineF> band;
  std::vector<std::vector<QPointF>> strokes;
  for (std::size_t i = 0; i < cols.size(); ++i) {
    const TrendPoint& c = cols[i];
    if (c.count == 0) continue;
    // On the pixel's centre: columns a fraction of a pixel off would round
    // two onto one pixel now and then, and leave a hairline that moves.
    const double x = std::floor(area.left()) + static_cast<double>(i) + 0.5;
    if (c.max > c.min) band.emplace_back(x, y(c.min), x, y(c.max));
    if (strokes.empty() || c.breakBefore) strokes.emplace_back();
    strokes.back().emplace_back(x, y(c.mean));
  }
  p.setPen(QPen(style.band, 1));
  p.drawLines(band.data(), static_cast<int>(band.size()));
  // Two pixels wide: a one-pixel line twice, a pixel apart (a wider pen
  // costs several times as much to stroke at every frame).
  p.setPen(QPen(style.series, 1));
  for (const double dy : {0.0, 1.0}) {
    p.translate(0, dy);
    for (const std::vector<QPointF>& stroke : strokes) {
      if (stroke.size() == 1) {
        p.drawPoint(stroke.front());  // a lone column still shows
      } else {
        p.drawPolyline(stroke.data(), static_cast<int>(stroke.size()));
      }
    }
  }
  p.translate(0, -1);
}

// The column under the cursor: its mean three decimals finer than the
// readings' resolution, as the statistics give it, its extremes at it.
QString Readout(const TrendPoint& c, double t, const char* unit, double unitSeconds, double shift,
                double resolution) {
  const auto hz = [](double value, double at) {
    return QString::fromStdString(numeric::Grouped(value, at));
  };
  QString text = QStringLiteral("t %1 %2").arg(t / unitSeconds, 0, 'f', 3).arg(QLatin1String(unit));
  if (c.count == 0) return text + QStringLiteral("   no reading");
  text += QStringLiteral("   %1 Hz").arg(hz(c.mean - shift, resolution / 1000));
  if (c.count > 1) {
    text += QStringLiteral("   (%1 \u2026 %2, %3 readings)")
                .arg(hz(c.min - shift, resolution), hz(c.max - shift, resolution))
                .arg(c.count);
  }
  return text;
}

// Whether the view follows the latest reading, in the plot's top right
// corner: quietly while it does, in the highlight's colours while it stays
// where it was zoomed or panned to.
void DrawFollowing(QPainter& p, const QRectF& area, const PlotStyle& style, bool following) {
  const QString text = following ? QStringLiteral("following")
                                 : QStringLiteral("paused view \u00b7 double-click to follow");
  const QFontMetricsF fm(p.font());
  const QRectF box(area.right() - fm.horizontalAdvance(text) - 14, area.top() + 4,
                   fm.horizontalAdvance(text) + 10, fm.height() + 4);
  if (!following) p.fillRect(box, style.highlight);
  p.setPen(following ? style.axes.ink : style.highlightText);
  p.drawText(box, Qt::AlignCenter, text);
}

}  // namespace

TrendView::TrendView(QWidget* parent) : FeedView(parent) {
  setMouseTracking(true);
  setMinimumSize(280, 180);
}

void TrendView::setSpan(Span span) {
  span_ = span;
  follow();
}

void TrendView::follow() {
  setFixed(std::nullopt);
}

void TrendView::setFixed(std::optional<std::pair<double, double>> range) {
  const bool was = following();
  fixed_ = range;
  update();
  if (was != following()) emit followingChanged(following());
}

void TrendView::setShowOffset(bool offset) {
  offset_ = offset;
  update();
}

std::pair<double, double> TrendView::visibleRange() const {
  if (fixed_) return *fixed_;
  const double end = feed() != nullptr ? feed()->lastElapsed() : 0.0;
  if (span_ == Span::All) {
    const double first = feed() != nullptr ? feed()->firstElapsed() : 0.0;
    return {first, std::max(end, first + 1.0)};
  }
  return {end - SpanSeconds(span_), end};
}

double TrendView::offsetBase() const {
  if (!offset_ || feed() == nullptr) return 0;
  return feed()->nominal() > 0 ? feed()->nominal() : feed()->stats(Span::All).mean;
}

void TrendView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const PlotStyle style = PlotStyle::From(palette());
  p.fillRect(rect(), style.background);
  const QRectF area = plotRect();
  const auto [t0, t1] = visibleRange();
  const stability::axes::TimeUnit unit = stability::axes::TimeUnitFor(t1 - t0);
  const QString timeTitle = QStringLiteral("elapsed (%1)").arg(QLatin1String(unit.name));
  const double shift = offsetBase();
  const QString quantity = offset_ ? QStringLiteral("offset") : QStringLiteral("frequency");
  std::vector<TrendPoint> cols;
  if (feed() != nullptr && area.width() >= 2) {
    cols = feed()->trend(t0, t1, static_cast<int>(area.width()));
  }
  double lo = 0, hi = 0;
  if (!Extent(cols, shift, lo, hi)) {
    detail::DrawFrameAndTitles(p, QRectF(rect()), area, style, timeTitle,
                               quantity + QStringLiteral(" (Hz)"));
    detail::DrawMessage(p, area, style, tr("no readings in this time"));
    return;
  }
  const double resolution = feed()->last() ? feed()->last()->resolutionHz : 1.0;
  const ValueAxis v = detail::MakeValueAxis(lo, hi, 0.5 * resolution, area, true);
  detail::DrawMeasuredTicks(p, area, v.axis, true, style.axes);
  const stability::axes::Axis time{t0 / unit.seconds, t1 / unit.seconds, area.left(), area.right()};
  detail::DrawMeasuredTicks(p, area, time, false, style.axes);
  p.save();
  p.setClipRect(area);
  DrawColumns(p, area, cols, shift, v, style);
  p.restore();
  detail::DrawFrameAndTitles(p, QRectF(rect()), area, style, timeTitle,
                             v.Title(quantity, QStringLiteral("Hz")));
  DrawFollowing(p, area, style, following());
  if (cursor_ && area.contains(*cursor_)) {
    const auto i =
        static_cast<std::size_t>(std::clamp(cursor_->x() - area.left(), 0.0, area.width() - 1));
    p.setPen(QPen(style.axes.ink, 1, Qt::DotLine));
    p.drawLine(QPointF(cursor_->x(), area.top()), QPointF(cursor_->x(), area.bottom()));
    const double t = t0 + (cursor_->x() - area.left()) / area.width() * (t1 - t0);
    p.setPen(style.axes.ink);
    p.drawText(
        area.adjusted(6, 4, -6, -4), Qt::AlignTop | Qt::AlignLeft,
        Readout(cols[std::min(i, cols.size() - 1)], t, unit.name, unit.seconds, shift, resolution));
  }
}

void TrendView::wheelEvent(QWheelEvent* event) {
  const auto [t0, t1] = visibleRange();
  const QRectF area = plotRect();
  const double share = std::clamp((event->position().x() - area.left()) / area.width(), 0.0, 1.0);
  const double at = t0 + share * (t1 - t0);
  // One notch (120) zooms in or out by a fifth.
  const double factor = std::pow(0.8, event->angleDelta().y() / 120.0);
  const double width = std::max((t1 - t0) * factor, 1e-4);
  setFixed(std::make_pair(at - share * width, at + (1 - share) * width));
  event->accept();
}

void TrendView::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) dragFrom_ = event->position().x();
}

void TrendView::mouseMoveEvent(QMouseEvent* event) {
  cursor_ = event->position();
  if (dragFrom_ && (event->buttons() & Qt::LeftButton)) {
    const auto [t0, t1] = visibleRange();
    const double dt = (*dragFrom_ - event->position().x()) / plotRect().width() * (t1 - t0);
    setFixed(std::make_pair(t0 + dt, t1 + dt));
    dragFrom_ = event->position().x();
  }
  update();
}

void TrendView::mouseReleaseEvent(QMouseEvent*) {
  dragFrom_.reset();
}

void TrendView::mouseDoubleClickEvent(QMouseEvent*) {
  follow();
}

void TrendView::leaveEvent(QEvent*) {
  cursor_.reset();
  update();
}

}  // namespace monitor
