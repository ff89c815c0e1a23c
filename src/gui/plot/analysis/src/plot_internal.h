// Internal to the analysis plot: its colours and the panels the picture,
// the comparison and the report's figures are made of.
#pragma once

#include <QColor>
#include <QFontMetricsF>
#include <QPainter>
#include <QRectF>
#include <QString>

#include <array>
#include <cstddef>
#include <span>
#include <vector>

#include "engine/log_reader.h"
#include "stability/analysis.h"
#include "stability/plot_axes.h"
#include "stability/plot_layout.h"

namespace stability::detail {

// Every deviation by KindIndex: those of fractional frequency (ADEV ..
// TOTDEV), then those of time (TDEV, MTIE, TIE rms), then the long-tau
// family and PDEV (TTOTDEV in time).
inline const std::array<QColor, KindCount> KindColours = {
    QColor(0x1f, 0x5f, 0xb4), QColor(0xd6, 0x27, 0x28), QColor(0x1a, 0x8a, 0x2a),
    QColor(0x8e, 0x44, 0xad), QColor(0xe6, 0x7e, 0x22), QColor(0x55, 0x55, 0x55),
    QColor(0x00, 0x7c, 0x91), QColor(0xb0, 0x30, 0x60), QColor(0x80, 0x6a, 0x00),
    QColor(0x2c, 0xa0, 0x8c), QColor(0x6b, 0x8e, 0x23), QColor(0xc0, 0x39, 0x2b),
    QColor(0x34, 0x49, 0x5e), QColor(0x9b, 0x59, 0xb6), QColor(0xd3, 0x54, 0x00)};
// Their names, for a title that tells series apart by colour.
inline const std::array<const char*, KindCount> ColourNames = {
    "blue",  "red",       "green", "purple",   "orange", "grey",   "teal",       "crimson",
    "ochre", "turquoise", "olive", "dark red", "slate",  "violet", "dark orange"};
inline const std::array<const char*, KindCount> KindLabels = {"ADEV",
                                                              "overlapping ADEV",
                                                              "modified ADEV",
                                                              "Hadamard (HDEV)",
                                                              "overlapping HDEV",
                                                              "total (TOTDEV)",
                                                              "time (TDEV)",
                                                              "MTIE (maximum)",
                                                              "TIE rms",
                                                              "modified total (MTOTDEV)",
                                                              "time total (TTOTDEV)",
                                                              "Hadamard total (HTOTDEV)",
                                                              "Theo1",
                                                              "TheoH",
                                                              "parabolic (PDEV)"};
inline const QColor OutlierColour(0xd0, 0x10, 0x10);
inline const QColor DriftColour(0xe0, 0x70, 0x00);

// One analysis in a picture: its name in a comparison's legend.
struct Shown {
  const Analysis* analysis = nullptr;
  QString name;
};
// The colour of series `s` of several shown (a log compared, a gate of a log).
inline QColor SeriesColour(std::size_t s) {
  return KindColours[s % KindColours.size()];
}
// How several analyses overlaid are told apart in the legend: a log of a
// comparison an entry (its deviations by marker, entries of their own), or
// each trace of a log's gates an entry ("OADEV, gate 10 ms").
enum class Overlay { Logs, Gates };
// The analysis of a log with several gates shown: `a` and each of `others`
// analysed, in increasing order of gate, named "gate 10 ms"; `a` alone,
// unnamed, without others.
std::vector<Shown> GatesShown(const Analysis& a, std::span<const GateAnalysis> others);
// "gate 10 ms", "gate 1 s".
QString GateName(double seconds);

// The value axis in whole decades, widened so that the highest of vLo ..
// vHi stays `top` pixels inside the frame and the lowest `bottom` pixels
// above its foot.
axes::Axis ValueAxis(const QRectF& r, double vLo, double vHi, double top, double bottom);

// A legend: an entry's line and marker (DrawMarker's `marker`, none when
// `line` only), its label; laid out in columns, filled row by row.
struct LegendEntry {
  QColor colour;
  std::size_t marker = 0;
  QString label;
  bool line = false;
};
QSizeF LegendSize(const QFontMetricsF& fm, const std::vector<LegendEntry>& entries,
                  std::size_t columns);
void DrawLegend(QPainter& p, const QRectF& box, const std::vector<LegendEntry>& entries,
                std::size_t columns, double marker);
// Where in `free` the legend hides the fewest of `points`, in as few
// columns as hide none (a box taller than `free` never while a flatter one fits).
struct LegendPlace {
  QRectF box;
  std::size_t columns = 1;
  std::size_t covered = 0;
};
LegendPlace PlaceLegend(const QRectF& free, const QFontMetricsF& fm,
                        const std::vector<LegendEntry>& entries,
                        const std::vector<QPointF>& points);
// The most columns the legend can take across `free`: the flattest box.
std::size_t FlattestColumns(const QRectF& free, const QFontMetricsF& fm,
                            const std::vector<LegendEntry>& entries);

// The trend (with the histogram of its values at its right and, for
// frequency input, the phase or the residual under it) in `r`.
// With several gates shown (see GatesShown), each run of the trend is in
// the colour of its gate's traces; the histogram and the phase are of `a`.
void DrawTrendBlock(QPainter& p, const QRectF& r, const engine::Log& log, const Analysis& a,
                    double leftSpace, const std::vector<Shown>& gates = {});
// sigma_y(tau) and the time deviations of one analysis, or several
// analyses' deviations overlaid (one colour each).
void DrawStability(QPainter& p, const QRectF& r, const std::vector<Shown>& shown, double leftSpace,
                   double gap, std::vector<PanelLayout>* layout = nullptr,
                   Overlay overlay = Overlay::Logs);
// The power spectral density of the analysis (it has one): S_y(f), or
// S_x(f) for phase input, or L(f) with a carrier; the octave bands and the
// power laws read off drawn over the bins.
void DrawSpectrum(QPainter& p, const QRectF& r, const Analysis& a, double leftSpace,
                  std::vector<PanelLayout>* layout = nullptr);
// The marker of deviation `kind`: circle, square or triangle.
void DrawMarker(QPainter& p, std::size_t kind, QPointF c, double s);
// A title centred across `r`, shortened with an ellipsis where too long.
void DrawCentred(QPainter& p, const QRectF& r, const QString& text);

}  // namespace stability::detail
