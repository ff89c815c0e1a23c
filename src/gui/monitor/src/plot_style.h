// What the monitor's plots share: colours from the widget's palette (light
// or dark), the plot area inside the widget, the axis of values whose labels
// are taken from a round base when the values are large and close together
// (10 MHz read to the mHz), and the message of an empty plot.
#pragma once

#include <QColor>
#include <QPainter>
#include <QPalette>
#include <QRectF>
#include <QString>

#include <vector>

#include "stability/plot_axes.h"

namespace monitor::detail {

struct PlotStyle {
  stability::axes::Colours axes;
  QColor background, series, band, marker;
  QColor highlight, highlightText;  // of a state to be noticed
  static PlotStyle From(const QPalette& palette);
};

// Room for tick labels on the left and below, and the axis titles.
QRectF PlotArea(const QRectF& widget, const QFontMetricsF& fm);

// Values shown as value - base on the axis; base 0 unless the values are
// large against their spread.
struct ValueAxis {
  double base = 0;
  int decimals = 0;            // that the base needs
  stability::axes::Axis axis;  // of value - base
  QString Title(const QString& quantity, const QString& unit) const;
};
// [lo, hi] padded by 5 % (or by `least` either side when they are equal),
// onto the vertical (bottom up) or horizontal extent of `area`.
ValueAxis MakeValueAxis(double lo, double hi, double least, const QRectF& area, bool vertical);

// The ticks of a linear axis, spaced by measuring their labels in `fm`: the
// finest step of 1, 2 or 5 times a power of ten whose labels (grouped digits
// at the step's decimals) keep a gap between them along the axis.
struct Tick {
  double at = 0;  // pixel along the axis
  QString label;
};
std::vector<Tick> MeasuredTicks(const stability::axes::Axis& axis, bool vertical,
                                const QFontMetricsF& fm);
void DrawMeasuredTicks(QPainter& p, const QRectF& r, const stability::axes::Axis& axis,
                       bool vertical, const stability::axes::Colours& c);

// The labels of a log axis: its decades where two or more show; else the
// finest of 1, 2, 5 and 1 .. 9 times a power of ten that gives two labels
// keeping their gap; else measured steps between its ends, so that where the
// curve lies can be read on less than a decade.
std::vector<Tick> LogTicks(const stability::axes::Axis& axis, bool vertical,
                           const QFontMetricsF& fm);
// Those labels with the grid of 1 .. 9 times each power of ten.
void DrawLogTicks(QPainter& p, const QRectF& r, const stability::axes::Axis& axis, bool vertical,
                  const stability::axes::Colours& c);

// Colours of at least this contrast ratio against the plot's background
// (WCAG: 3 for graphics).
inline constexpr double kLeastContrast = 3.0;
double ContrastRatio(const QColor& a, const QColor& b);

void DrawMessage(QPainter& p, const QRectF& area, const PlotStyle& style, const QString& text);
// Frame and titles around a plot drawn inside `area` of a widget of
// `bounds`: each title centred along the plot, or moved to stay whole inside
// the widget where the plot is shorter than the title (the histogram beside
// the σ(τ) plot on a small screen, the trends side by side at 600 high),
// elided only where even the widget is.
void DrawFrameAndTitles(QPainter& p, const QRectF& bounds, const QRectF& area,
                        const PlotStyle& style, const QString& x, const QString& y);

}  // namespace monitor::detail
