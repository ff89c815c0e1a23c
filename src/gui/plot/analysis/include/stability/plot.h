// The picture of an analysis: a line of what was measured (start and end,
// gate, dead time, N, gaps), the trend of every run over elapsed time with
// the histogram of the analysed run's values beside it and, for frequency
// input, the phase (or the residual after a drift fit) under it; below, the
// deviations against tau on log-log axes with their 68 % intervals and,
// when computed, the power spectral density under them. A log with several
// gates (see OtherGates) shows each gate's deviations as traces of their
// own and each run of the trend in its gate's colour. Several logs'
// deviations overlaid for a comparison. Drawn with QPainter off
// screen: PNG through QImage, SVG through QSvgGenerator. Needs a
// QGuiApplication.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>

#include <span>
#include <vector>

#include "engine/log_reader.h"
#include "stability/analysis.h"
#include "stability/plot_layout.h"

class QPainter;
class QRectF;

namespace stability {

inline constexpr QSize DefaultPlotSize(1200, 900);
// The size a plot of `analysis` is drawn at by default: a third taller with
// the spectrum (its panel under the deviations).
QSize PlotSize(const Analysis& analysis);

// True when `path` ends in .png or .svg (any case).
bool IsPlotPath(const QString& path);

// The line of metadata under the title: start and end (UTC, from the log),
// the serial (logs do not record it), gate (with `others`, every gate), dead
// time, N and the gaps of the readings analysed: those of the text's
// summary, the breaks in the record at the analysed gate, with what ended
// the stretch before each (a time-out, a gate change, ...).
QString MetadataLine(const engine::Log& log, const Analysis& analysis,
                     std::span<const GateAnalysis> others = {});

// Draws the picture into `area`. `title` heads it. `layout`, when given,
// gets what each deviation panel holds (see PanelLayout). `others`: the
// log's other gates (see OtherGates), drawn with `analysis`.
void DrawPlot(QPainter& painter, const QRectF& area, const engine::Log& log,
              const Analysis& analysis, const QString& title,
              std::vector<PanelLayout>* layout = nullptr,
              std::span<const GateAnalysis> others = {});

// Writes the picture to `path` (.png or .svg), `size` or else PlotSize.
// Returns an empty string, or one line saying why the file was not written.
QString WritePlot(const QString& path, const engine::Log& log, const Analysis& analysis,
                  const QString& title, std::span<const GateAnalysis> others = {},
                  QSize size = QSize());

// One log of a comparison: its analysis and the name its legend entry shows.
struct Compared {
  const Analysis* analysis = nullptr;
  QString name;
};
// Several logs' deviations on one sigma(tau) plot, one colour and legend
// entry each (the deviations of the first analysis, told apart by marker).
void DrawComparison(QPainter& painter, const QRectF& area, const std::vector<Compared>& logs,
                    const QString& title);
QString WriteComparison(const QString& path, const std::vector<Compared>& logs,
                        const QString& title, QSize size = QSize(1200, 700));

// The parts of the picture alone, for a report: the trend block (trend,
// histogram, phase), the deviations and the spectrum (blank without one).
enum class Figure { Trend, Stability, Spectrum };
void DrawFigure(QPainter& painter, const QRectF& area, const engine::Log& log,
                const Analysis& analysis, Figure figure, std::span<const GateAnalysis> others = {},
                std::vector<PanelLayout>* layout = nullptr);
// A figure as an SVG document (no XML prologue: ready to put inline into HTML).
QByteArray FigureSvg(const engine::Log& log, const Analysis& analysis, Figure figure, QSize size,
                     std::span<const GateAnalysis> others = {});

}  // namespace stability
