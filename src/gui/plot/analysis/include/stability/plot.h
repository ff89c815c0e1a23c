// The picture of an analysis: the frequency trend of every run over elapsed
// time on top, the three deviations against tau on log-log axes below, with
// their 68 % intervals. Drawn with QPainter off screen: PNG through QImage,
// SVG through QSvgGenerator. Needs a QGuiApplication.
#pragma once

#include <QSize>
#include <QString>

#include "engine/log_reader.h"
#include "stability/analysis.h"

class QPainter;
class QRectF;

namespace stability {

inline constexpr QSize DefaultPlotSize(1200, 900);

// True when `path` ends in .png or .svg (any case).
bool IsPlotPath(const QString& path);

// Draws the picture into `area`. `title` heads it.
void DrawPlot(QPainter& painter, const QRectF& area, const engine::Log& log,
              const Analysis& analysis, const QString& title);

// Writes the picture to `path` (.png or .svg). Returns an empty string, or
// one line saying why the file was not written.
QString WritePlot(const QString& path, const engine::Log& log, const Analysis& analysis,
                  const QString& title, QSize size = DefaultPlotSize);

}  // namespace stability
