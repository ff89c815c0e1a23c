#include "plot_style.h"

#include <QFontMetricsF>

#include <algorithm>
#include <array>
#include <cmath>
#include <tuple>

#include "numeric/text.h"

namespace monitor::detail {

namespace {

QColor Mix(const QColor& a, const QColor& b, double share) {
  return QColor::fromRgbF(static_cast<float>(a.redF() * (1 - share) + b.redF() * share),
                          static_cast<float>(a.greenF() * (1 - share) + b.greenF() * share),
                          static_cast<float>(a.blueF() * (1 - share) + b.blueF() * share));
}

double Luminance(const QColor& c) {
  const auto channel = [](double v) {
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
  };
  return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
}

// `wanted` where it stands out from `background`, else the first of the
// fallbacks that does (a dark palette's link colour is often dark blue).
QColor Legible(const QColor& wanted, const QColor& background) {
  if (ContrastRatio(wanted, background) >= kLeastContrast) return wanted;
  const bool dark = Luminance(background) < 0.2;
  const std::array<QColor, 3> onDark = {QColor(0xf6, 0x74, 0x00), QColor(0x5c, 0xd6, 0xff),
                                        QColor(Qt::white)};
  const std::array<QColor, 3> onLight = {QColor(0xb3, 0x45, 0x00), QColor(0x00, 0x55, 0xaa),
                                         QColor(Qt::black)};
  for (const QColor& c : dark ? onDark : onLight) {
    if (ContrastRatio(c, background) >= kLeastContrast) return c;
  }
  return dark ? QColor(Qt::white) : QColor(Qt::black);
}

}  // namespace

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = Luminance(a), lb = Luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

PlotStyle PlotStyle::From(const QPalette& palette) {
  PlotStyle s;
  s.background = palette.color(QPalette::Base);
  s.axes.ink = palette.color(QPalette::Text);
  s.axes.grid = Mix(s.background, s.axes.ink, 0.18);
  s.series = Legible(palette.color(QPalette::Highlight), s.background);
  s.band = Mix(s.background, s.series, 0.45);
  s.marker = Legible(palette.color(QPalette::Link), s.background);
  s.highlight = QColor(0xd0, 0x80, 0x00);
  s.highlightText = Qt::white;
  return s;
}

QRectF PlotArea(const QRectF& widget, const QFontMetricsF& fm) {
  const double left = fm.horizontalAdvance(QStringLiteral("-0000.0000")) + fm.height() + 16;
  const double bottom = 2 * fm.height() + 14;
  return widget.adjusted(left, fm.height() * 0.8, -fm.horizontalAdvance(QStringLiteral("00")),
                         -bottom);
}

QString ValueAxis::Title(const QString& quantity, const QString& unit) const {
  if (base == 0) return quantity + QStringLiteral(" (") + unit + QStringLiteral(")");
  // value - base, or value + |base| for a base below zero: one sign.
  const QString sign = base < 0 ? QStringLiteral(" + ") : QStringLiteral(" \u2212 ");
  return quantity + QStringLiteral(" (") + unit + sign +
         QString::fromStdString(numeric::GroupDigits(numeric::Fixed(std::abs(base), decimals))) +
         QStringLiteral(")");
}

ValueAxis MakeValueAxis(double lo, double hi, double least, const QRectF& area, bool vertical) {
  if (!(hi > lo)) {
    lo -= least;
    hi += least;
  } else {
    const double pad = 0.05 * (hi - lo);
    lo -= pad;
    hi += pad;
  }
  ValueAxis v;
  const double magnitude = std::max(std::abs(lo), std::abs(hi));
  if (hi - lo < 1e-3 * magnitude) {
    const double exponent = std::ceil(std::log10(hi - lo));
    const double power = std::pow(10.0, exponent);
    v.base = std::floor(lo / power) * power;
    v.decimals = std::max(0, -static_cast<int>(exponent));
  }
  v.axis.lo = lo - v.base;
  v.axis.hi = hi - v.base;
  v.axis.pixelLow = vertical ? area.bottom() : area.left();
  v.axis.pixelHigh = vertical ? area.top() : area.right();
  return v;
}

std::vector<Tick> MeasuredTicks(const stability::axes::Axis& axis, bool vertical,
                                const QFontMetricsF& fm) {
  std::vector<Tick> ticks;
  const double pixels = std::abs(axis.pixelHigh - axis.pixelLow);
  if (!(axis.hi > axis.lo) || !(pixels > 0)) return ticks;
  for (int target = vertical ? 6 : 10; target >= 1; --target) {
    const double step = stability::axes::NiceStep(axis.hi - axis.lo, target);
    const double spacing = step / (axis.hi - axis.lo) * pixels;
    ticks.clear();
    double widest = 0;
    for (double v = std::ceil(axis.lo / step) * step; v <= axis.hi + step * 1e-9; v += step) {
      const double shown = std::abs(v) < step * 1e-6 ? 0.0 : v;
      const QString label = QString::fromStdString(numeric::Grouped(shown, step));
      widest = std::max(widest, fm.horizontalAdvance(label));
      ticks.push_back({axis.Map(v), label});
    }
    const double needed =
        vertical ? 1.3 * fm.height() : widest + fm.horizontalAdvance(QStringLiteral("00"));
    if (spacing >= needed) break;
  }
  return ticks;
}

namespace {

void DrawTickLabel(QPainter& p, const QRectF& r, bool vertical, const Tick& t,
                   const QFontMetricsF& fm) {
  if (vertical) {
    p.drawText(QRectF(r.left() - 200 - 8, t.at - fm.height() / 2, 200, fm.height()),
               Qt::AlignRight | Qt::AlignVCenter, t.label);
  } else {
    p.drawText(QRectF(t.at - 100, r.bottom() + 4, 200, fm.height()), Qt::AlignCenter, t.label);
  }
}

// Whether consecutive labels keep a gap along the axis.
bool Apart(const std::vector<Tick>& ticks, bool vertical, const QFontMetricsF& fm) {
  for (std::size_t i = 1; i < ticks.size(); ++i) {
    const double spacing = std::abs(ticks[i].at - ticks[i - 1].at);
    const double needed =
        vertical
            ? 1.3 * fm.height()
            : (fm.horizontalAdvance(ticks[i].label) + fm.horizontalAdvance(ticks[i - 1].label)) /
                      2 +
                  fm.horizontalAdvance(QStringLiteral("00"));
    if (spacing < needed) return false;
  }
  return true;
}

QString LogValueText(double v) {
  return QString::fromStdString(numeric::General(v, 3));
}

}  // namespace

std::vector<Tick> LogTicks(const stability::axes::Axis& axis, bool vertical,
                           const QFontMetricsF& fm) {
  std::vector<Tick> ticks;
  if (!(axis.hi > axis.lo)) return ticks;
  const int first = static_cast<int>(std::floor(axis.lo + 1e-9));
  const int last = static_cast<int>(std::floor(axis.hi + 1e-9));
  const auto inside = [&axis](double v) {
    return std::log10(v) >= axis.lo - 1e-9 && std::log10(v) <= axis.hi + 1e-9;
  };
  const auto labelled = [&](const std::vector<int>& mantissas, int every) {
    std::vector<Tick> out;
    for (int k = first; k <= last; ++k) {
      if ((k - first) % every != 0) continue;
      for (const int j : mantissas) {
        const double v = j * std::pow(10.0, k);
        if (inside(v)) out.push_back({axis.Map(v), LogValueText(v)});
      }
    }
    return out;
  };
  std::vector<Tick> decades = labelled({1}, 1);
  if (decades.size() >= 2) {
    for (int every = 1; every <= 4; ++every) {
      ticks = labelled({1}, every);
      if (Apart(ticks, vertical, fm)) break;
    }
    return ticks;
  }
  for (const std::vector<int>& mantissas :
       {std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9}, std::vector<int>{1, 2, 5}}) {
    ticks = labelled(mantissas, 1);
    if (ticks.size() >= 2 && Apart(ticks, vertical, fm)) return ticks;
  }
  // Within one step of the mantissas: nice steps of value between the ends.
  const double vlo = std::pow(10.0, axis.lo), vhi = std::pow(10.0, axis.hi);
  for (int target = vertical ? 5 : 6; target >= 2; --target) {
    const double step = stability::axes::NiceStep(vhi - vlo, target);
    ticks.clear();
    for (double v = std::ceil(vlo / step) * step; v <= vhi * (1 + 1e-12); v += step) {
      ticks.push_back({axis.Map(v), LogValueText(v)});
    }
    if (ticks.size() >= 2 && Apart(ticks, vertical, fm)) return ticks;
  }
  return ticks;
}

void DrawLogTicks(QPainter& p, const QRectF& r, const stability::axes::Axis& axis, bool vertical,
                  const stability::axes::Colours& c) {
  const QFontMetricsF fm(p.font());
  for (int k = static_cast<int>(std::floor(axis.lo)); k <= static_cast<int>(std::ceil(axis.hi));
       ++k) {
    for (int j = 1; j <= 9; ++j) {
      const double v = j * std::pow(10.0, k);
      if (std::log10(v) < axis.lo - 1e-9 || std::log10(v) > axis.hi + 1e-9) continue;
      const double at = axis.Map(v);
      p.setPen(QPen(c.grid, j == 1 ? 1.2 : 0.6));
      if (vertical) {
        p.drawLine(QPointF(r.left(), at), QPointF(r.right(), at));
      } else {
        p.drawLine(QPointF(at, r.top()), QPointF(at, r.bottom()));
      }
    }
  }
  p.setPen(c.ink);
  for (const Tick& t : LogTicks(axis, vertical, fm)) {
    if (vertical) {
      p.drawLine(QPointF(r.left() - 4, t.at), QPointF(r.left(), t.at));
    } else {
      p.drawLine(QPointF(t.at, r.bottom()), QPointF(t.at, r.bottom() + 4));
    }
    DrawTickLabel(p, r, vertical, t, fm);
  }
}

void DrawMeasuredTicks(QPainter& p, const QRectF& r, const stability::axes::Axis& axis,
                       bool vertical, const stability::axes::Colours& c) {
  const QFontMetricsF fm(p.font());
  for (const Tick& t : MeasuredTicks(axis, vertical, fm)) {
    p.setPen(QPen(c.grid, 1));
    if (vertical) {
      p.drawLine(QPointF(r.left(), t.at), QPointF(r.right(), t.at));
      p.setPen(c.ink);
      p.drawText(QRectF(r.left() - 200 - 8, t.at - fm.height() / 2, 200, fm.height()),
                 Qt::AlignRight | Qt::AlignVCenter, t.label);
    } else {
      p.drawLine(QPointF(t.at, r.top()), QPointF(t.at, r.bottom()));
      p.setPen(c.ink);
      p.drawText(QRectF(t.at - 100, r.bottom() + 4, 200, fm.height()), Qt::AlignCenter, t.label);
    }
  }
}

void DrawMessage(QPainter& p, const QRectF& area, const PlotStyle& style, const QString& text) {
  p.setPen(style.axes.ink);
  p.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text);
}

void DrawFrameAndTitles(QPainter& p, const QRectF& bounds, const QRectF& area,
                        const PlotStyle& style, const QString& x, const QString& y) {
  stability::axes::DrawFrame(p, area, style.axes);
  const QFontMetricsF fm(p.font());
  constexpr double kMargin = 4;
  // A title's text and where it begins along [from, to], centred on
  // `centre` where that leaves it whole.
  const auto place = [&fm](const QString& title, double centre, double from, double to) {
    const double room = std::max(to - from - 2 * kMargin, 0.0);
    const QString text = fm.elidedText(title, Qt::ElideMiddle, room);
    const double length = std::min(fm.horizontalAdvance(text) + 4, room);
    const double start = std::clamp(centre - length / 2, from + kMargin,
                                    std::max(to - kMargin - length, from + kMargin));
    return std::tuple{text, start, length};
  };
  p.setPen(style.axes.ink);
  const auto [xText, left, width] = place(x, area.center().x(), bounds.left(), bounds.right());
  p.drawText(QRectF(left, area.bottom() + fm.height() + 8, width, fm.height() + 4), Qt::AlignCenter,
             xText);
  // The y title reads upwards at the widget's left edge, left of the labels.
  const auto [yText, top, height] = place(y, area.center().y(), bounds.top(), bounds.bottom());
  p.save();
  p.translate(bounds.left() + kMargin, top + height / 2);
  p.rotate(-90);
  p.drawText(QRectF(-height / 2, 0, height, fm.height() + 4), Qt::AlignCenter, yText);
  p.restore();
}

}  // namespace monitor::detail
