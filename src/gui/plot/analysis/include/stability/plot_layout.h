// Where the analysis plot puts what must not hide its data: a box (the
// legend, the slope guides) is placed where no point of the curves is.
// Plain geometry over Qt Gui's types.
#pragma once

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <vector>

namespace stability {

// A box of `size` inside `area`, `margin` off its edges: the first of the
// four corners (top right, top left, bottom right, bottom left), then of
// the places between them, that holds none of `points` and meets none of
// `taken`; failing that, the one that holds the fewest points (`covered`
// says how many).
struct Placed {
  QRectF box;
  std::size_t covered = 0;
};
Placed PlaceBox(const QRectF& area, QSizeF size, const std::vector<QPointF>& points,
                const std::vector<QRectF>& taken, double margin);

// What a drawn deviation panel holds, for checking its layout: its frame,
// the points of its curves in pixels (markers, the lines between them and
// the bars, sampled as AddPolyline does), the boxes put over them (empty
// when there is none), the rectangles of its tick labels and the taus
// whose noise it names along its foot. The spectrum's panel says so.
// `area` is all the panel may take: its frame, and the legend where that
// goes beside the frame. `legendLabels`: the legend's entries, in order.
struct PanelLayout {
  QRectF frame;
  std::vector<QPointF> points;
  QRectF legend;
  QRectF guides;
  std::vector<QRectF> tickLabels;
  std::vector<double> namedTaus;
  bool spectrum = false;
  QRectF area;
  std::vector<QString> legendLabels;
};

// Points every `step` pixels along a polyline: what a box must not cover so
// that it hides neither the markers nor the lines between them.
void AddPolyline(std::vector<QPointF>& points, const std::vector<QPointF>& line, double step);

}  // namespace stability
