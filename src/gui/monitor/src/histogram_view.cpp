#include "monitor/histogram_view.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "numeric/text.h"
#include "plot_style.h"

namespace monitor {

namespace {

using detail::PlotStyle;

void DrawBars(QPainter& p, const Histogram& h, const detail::ValueAxis& x,
              const stability::axes::Axis& y, const PlotStyle& style) {
  p.setPen(Qt::NoPen);
  p.setBrush(style.series);
  for (std::size_t i = 0; i < h.counts.size(); ++i) {
    if (h.counts[i] == 0) continue;
    const double from = h.lo + static_cast<double>(i) * h.binWidth - x.base;
    const double left = x.axis.Map(from);
    const double right = std::max(x.axis.Map(from + h.binWidth) - 1, left + 1);
    const double top = y.Map(static_cast<double>(h.counts[i]));
    p.drawRect(QRectF(QPointF(left, top), QPointF(right, y.pixelLow)));
  }
}

// The mean (solid) and one standard deviation either side (dashed).
void DrawMarks(QPainter& p, const QRectF& area, const Histogram& h, const detail::ValueAxis& x,
               const PlotStyle& style) {
  const auto at = [&](double v) { return x.axis.Map(v - x.base); };
  p.setPen(QPen(style.marker, 2));
  p.drawLine(QPointF(at(h.mean), area.top()), QPointF(at(h.mean), area.bottom()));
  if (!(h.stddev > 0)) return;
  p.setPen(QPen(style.marker, 1.5, Qt::DashLine));
  for (const double v : {h.mean - h.stddev, h.mean + h.stddev}) {
    p.drawLine(QPointF(at(v), area.top()), QPointF(at(v), area.bottom()));
  }
}

}  // namespace

HistogramView::HistogramView(QWidget* parent) : FeedView(parent) {
  setMinimumSize(240, 160);
}

void HistogramView::setSpan(Span span) {
  span_ = span;
  update();
}

void HistogramView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const PlotStyle style = PlotStyle::From(palette());
  p.fillRect(rect(), style.background);
  const QRectF area = plotRect();
  const int bins = std::clamp(static_cast<int>(area.width() / 6), 8, 120);
  const Histogram h = feed() != nullptr ? feed()->histogram(span_, bins) : Histogram{};
  if (h.counts.empty()) {
    detail::DrawFrameAndTitles(p, QRectF(rect()), area, style, tr("frequency (Hz)"),
                               tr("readings"));
    detail::DrawMessage(p, area, style, tr("no readings in this time"));
    return;
  }
  const double hi = h.lo + h.binWidth * static_cast<double>(h.counts.size());
  const detail::ValueAxis x = detail::MakeValueAxis(
      std::min(h.lo, h.mean - h.stddev), std::max(hi, h.mean + h.stddev), h.binWidth, area, false);
  const uint64_t peak = *std::max_element(h.counts.begin(), h.counts.end());
  // The legend gets a band of its own above the highest bar, where no data
  // is, and the marks stop below it.
  const double resolution = feed()->last() ? feed()->last()->resolutionHz : 1.0;
  const QString mean =
      tr("mean %1 Hz").arg(QString::fromStdString(numeric::Grouped(h.mean, resolution / 1000)));
  const QString sigma = tr("\u03c3 %1").arg(QString::fromStdString(numeric::HertzText(h.stddev)));
  const QFontMetricsF fm(p.font());
  // On one line where it fits, else the σ under the mean rather than cut off.
  const double width = area.width() - 12;
  QString legend = mean + QStringLiteral("   ") + sigma;
  int lines = 1;
  if (fm.horizontalAdvance(legend) > width) {
    legend = mean + QStringLiteral("\n") + sigma;
    lines = 2;
  }
  const double legendHeight = lines * fm.height() + 8;
  const double room = std::max(area.height() - legendHeight, 0.3 * area.height());
  const double top = std::max(1.0, 1.05 * static_cast<double>(peak)) * area.height() / room;
  const stability::axes::Axis y{0, top, area.bottom(), area.top()};
  detail::DrawMeasuredTicks(p, area, x.axis, false, style.axes);
  detail::DrawMeasuredTicks(p, area, y, true, style.axes);
  p.save();
  p.setClipRect(area.adjusted(0, area.height() - room, 0, 0));
  DrawBars(p, h, x, y, style);
  DrawMarks(p, area, h, x, style);
  p.restore();
  detail::DrawFrameAndTitles(p, QRectF(rect()), area, style,
                             x.Title(tr("frequency"), QStringLiteral("Hz")), tr("readings"));
  p.setPen(style.axes.ink);
  QStringList shown;
  for (const QString& line : legend.split(u'\n'))
    shown << fm.elidedText(line, Qt::ElideRight, width);
  p.drawText(QRectF(area.left() + 6, area.top() + 2, width, legendHeight - 4),
             Qt::AlignVCenter | Qt::AlignRight, shown.join(u'\n'));
}

}  // namespace monitor
