// Internal to the plot: colours, axes and their ticks and titles.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <cmath>
#include <string>

namespace stability::detail {

inline const QColor Grid(0xdd, 0xdd, 0xdd);
inline const QColor Ink(0x20, 0x20, 0x20);

QString Text(const std::string& s);
// A step of 1, 2 or 5 times a power of ten giving about `target` intervals.
double NiceStep(double span, int target);

// A value range (log10 of it for a log axis) mapped onto [pixelLow, pixelHigh].
struct Axis {
  double lo = 0;
  double hi = 1;
  double pixelLow = 0;
  double pixelHigh = 1;
  bool log = false;
  double Map(double v) const {
    const double a = log ? std::log10(v) : v;
    return pixelLow + (a - lo) / (hi - lo) * (pixelHigh - pixelLow);
  }
};

void DrawFrame(QPainter& p, const QRectF& r);
// Linear ticks along x (bottom) or y (left) with grid lines and labels.
void DrawLinearTicks(QPainter& p, const QRectF& r, const Axis& axis, bool vertical);
// Decade ticks (labelled) and 2..9 minor ticks on a log axis, which may end
// between decades.
void DrawLogTicks(QPainter& p, const QRectF& r, const Axis& axis, bool vertical);
void DrawAxisTitles(QPainter& p, const QRectF& r, const QString& x, const QString& y,
                    double leftSpace);

}  // namespace stability::detail
