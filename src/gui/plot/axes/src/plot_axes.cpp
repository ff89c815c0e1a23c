#include "stability/plot_axes.h"

#include <QFontMetricsF>

#include <array>
#include <cmath>

#include "stability/analysis.h"

namespace stability::axes {

namespace {

// 1 .. 1000 as they are, other decades as 10 with a superscript power.
QString DecadeLabel(int k) {
  if (k >= 0 && k <= 3) return Text(Number(std::pow(10.0, k), 3));
  const std::array<char16_t, 10> digits = {u'\u2070', u'\u00b9', u'\u00b2', u'\u00b3', u'\u2074',
                                           u'\u2075', u'\u2076', u'\u2077', u'\u2078', u'\u2079'};
  QString power = k < 0 ? QString(QChar(u'\u207b')) : QString();
  for (const QChar c : QString::number(std::abs(k))) {
    power += QChar(digits[static_cast<std::size_t>(c.digitValue())]);
  }
  return QStringLiteral("10") + power;
}

}  // namespace

QString Text(const std::string& s) {
  return QString::fromStdString(s);
}

double NiceStep(double span, int target) {
  const double raw = span / target;
  const double power = std::pow(10.0, std::floor(std::log10(raw)));
  for (const double f : {1.0, 2.0, 5.0}) {
    if (f * power >= raw) return f * power;
  }
  return 10 * power;
}

TimeUnit TimeUnitFor(double spanSeconds) {
  const std::array<TimeUnit, 4> units = {{{1, "s"}, {60, "min"}, {3600, "h"}, {86400, "d"}}};
  std::size_t u = 0;
  while (u + 1 < units.size() && spanSeconds >= 10 * units[u + 1].seconds) ++u;
  return units[u];
}

void DrawFrame(QPainter& p, const QRectF& r, const Colours& c) {
  p.setPen(QPen(c.ink, 1.2));
  p.setBrush(Qt::NoBrush);
  p.drawRect(r);
}

// Linear ticks along x (bottom) or y (left) with grid lines and labels.
void DrawLinearTicks(QPainter& p, const QRectF& r, const Axis& axis, bool vertical,
                     const Colours& c) {
  const double step = NiceStep(axis.hi - axis.lo, vertical ? 5 : 8);
  const QFontMetricsF fm(p.font());
  for (double v = std::ceil(axis.lo / step) * step; v <= axis.hi + step * 1e-9; v += step) {
    const double at = axis.Map(v);
    const double shown = std::abs(v) < step * 1e-6 ? 0.0 : v;
    const QString label = Text(Number(shown, 8));
    p.setPen(QPen(c.grid, 1));
    if (vertical) {
      p.drawLine(QPointF(r.left(), at), QPointF(r.right(), at));
      p.setPen(c.ink);
      p.drawText(QRectF(r.left() - 200 - 8, at - fm.height() / 2, 200, fm.height()),
                 Qt::AlignRight | Qt::AlignVCenter, label);
    } else {
      p.drawLine(QPointF(at, r.top()), QPointF(at, r.bottom()));
      p.setPen(c.ink);
      p.drawText(QRectF(at - 100, r.bottom() + 4, 200, fm.height()), Qt::AlignCenter, label);
    }
  }
}

// Decade ticks (labelled) and 2..9 minor ticks on a log axis.
void DrawLogTicks(QPainter& p, const QRectF& r, const Axis& axis, bool vertical, const Colours& c) {
  const QFontMetricsF fm(p.font());
  // The axis may end between decades (at the last point).
  const int first = static_cast<int>(std::floor(axis.lo + 1e-9));
  const int last = static_cast<int>(std::floor(axis.hi + 1e-9));
  const int every = last - first > 10 ? 2 : 1;
  for (int k = first; k <= last; ++k) {
    for (int j = 1; j <= 9 && std::log10(j) + k <= axis.hi + 1e-9; ++j) {
      if (std::log10(j) + k < axis.lo - 1e-9) continue;  // before the axis begins
      const double at = axis.Map(j * std::pow(10.0, k));
      p.setPen(QPen(c.grid, j == 1 ? 1.2 : 0.6));
      if (vertical) {
        p.drawLine(QPointF(r.left(), at), QPointF(r.right(), at));
      } else {
        p.drawLine(QPointF(at, r.top()), QPointF(at, r.bottom()));
      }
    }
    if ((k - first) % every != 0 || k < axis.lo - 1e-9) continue;
    p.setPen(c.ink);
    if (vertical) {
      p.drawText(QRectF(r.left() - 200 - 8, axis.Map(std::pow(10.0, k)) - fm.height() / 2, 200,
                        fm.height()),
                 Qt::AlignRight | Qt::AlignVCenter, DecadeLabel(k));
    } else {
      p.drawText(QRectF(axis.Map(std::pow(10.0, k)) - 100, r.bottom() + 4, 200, fm.height()),
                 Qt::AlignCenter, DecadeLabel(k));
    }
  }
}

void DrawAxisTitles(QPainter& p, const QRectF& r, const QString& x, const QString& y,
                    double leftSpace, const Colours& c) {
  const QFontMetricsF fm(p.font());
  p.setPen(c.ink);
  p.drawText(QRectF(r.left(), r.bottom() + fm.height() + 8, r.width(), fm.height() + 4),
             Qt::AlignCenter, x);
  p.save();
  p.translate(r.left() - leftSpace, r.center().y());
  p.rotate(-90);
  p.drawText(QRectF(-r.height() / 2, 0, r.height(), fm.height() + 4), Qt::AlignCenter, y);
  p.restore();
}

}  // namespace stability::axes
