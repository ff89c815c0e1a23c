// The axes of the analysis plot and of the monitor's plots: colours, value
// ranges mapped to pixels, linear and decade ticks (10 with a superscript
// power), grid lines and titles. Qt Gui only.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <cmath>
#include <string>

namespace stability::axes {

inline const QColor Grid(0xdd, 0xdd, 0xdd);
inline const QColor Ink(0x20, 0x20, 0x20);
// Grid lines and text, frame and labels: the analysis plot's on white by
// default, a window's palette in the monitor.
struct Colours {
  QColor grid = Grid;
  QColor ink = Ink;
};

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

// The unit of a time axis: s, min, h or d, the largest of which the span
// holds at least ten (seconds below ten minutes).
struct TimeUnit {
  double seconds = 1;
  const char* name = "s";
};
TimeUnit TimeUnitFor(double spanSeconds);

void DrawFrame(QPainter& p, const QRectF& r, const Colours& c = {});
// Linear ticks along x (bottom) or y (left) with grid lines and labels.
void DrawLinearTicks(QPainter& p, const QRectF& r, const Axis& axis, bool vertical,
                     const Colours& c = {});
// Decade ticks (labelled) and 2..9 minor ticks on a log axis, which may end
// between decades.
void DrawLogTicks(QPainter& p, const QRectF& r, const Axis& axis, bool vertical,
                  const Colours& c = {});
void DrawAxisTitles(QPainter& p, const QRectF& r, const QString& x, const QString& y,
                    double leftSpace, const Colours& c = {});

}  // namespace stability::axes
