/*
 * Keeps one digit as eight pen colours and paints them as bars and a dot at fixed places in a 60
 * by 113 frame. ShowDigit turns a character into colours through DigitSegments and setPenColour,
 * which requests a repaint of just the shape that changed; paintEvent later reads the colours back
 * and draws. Shapes are numbered from 1 but stored from 0, so the accessors check ValidShape
 * before subtracting one.
 */
#include "display/frame7seg.h"

#include <QPaintEvent>
#include <QPainter>

#include "display/reading.h"

namespace Frame7Seg {

namespace {

constexpr int FrameWidth = 60;
constexpr int FrameHeight = 113;
constexpr int PointShape = 8;

struct ShapeGeometry {
  int left;
  int top;
  int width;
  int height;
};

// Shapes 1..8: segments a..g, then the decimal point.
constexpr std::array<ShapeGeometry, TF7Seg::ShapeCount> Geometry{{
    {7, 0, 38, 7},    // a, top
    {45, 7, 7, 45},   // b, upper right
    {45, 57, 7, 45},  // c, lower right
    {7, 100, 38, 7},  // d, bottom
    {0, 57, 7, 45},   // e, lower left
    {0, 7, 7, 45},    // f, upper left
    {7, 50, 38, 7},   // g, middle
    {53, 100, 7, 7},  // decimal point
}};

// A segment looks like a 4-pixel outline drawn inside a 7-pixel bar: a solid
// bar whose corners are rounded by half the pen width.
constexpr qreal SegmentCornerRadius = 2.0;

bool ValidShape(int shape) {
  return shape >= 1 && shape <= TF7Seg::ShapeCount;
}

}  // namespace

// Red sits in the lowest byte, so 0x000000FF is pure red; the top byte is ignored.
QColor ToQColor(uint32_t colour) {
  return QColor(static_cast<int>(colour & 0xFFu), static_cast<int>((colour >> 8) & 0xFFu),
                static_cast<int>((colour >> 16) & 0xFFu));
}

TF7Seg::TF7Seg(QWidget* parent)
    : QWidget(parent), pen_{SegmentOnColour, SegmentOnColour, SegmentOnColour,      SegmentOnColour,
                            SegmentOnColour, SegmentOnColour, FreshMiddleBarColour, Black} {
  // Qt then leaves the background unpainted, so paintEvent has to fill the exposed rectangle
  // itself.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
  resize(FrameWidth, FrameHeight);
}

uint32_t TF7Seg::penColour(int shape) const {
  return ValidShape(shape) ? pen_[static_cast<std::size_t>(shape - 1)] : Black;
}

void TF7Seg::setPenColour(int shape, uint32_t colour) {
  if (!ValidShape(shape)) return;
  uint32_t& pen = pen_[static_cast<std::size_t>(shape - 1)];
  if (pen == colour) return;
  pen = colour;
  // update() only queues the paint, so the changes of one ShowDigit call can merge into a single
  // paintEvent.
  update(shapeRect(shape));
}

QSize TF7Seg::sizeHint() const {
  return QSize(FrameWidth, FrameHeight);
}

QRect TF7Seg::shapeRect(int shape) {
  if (!ValidShape(shape)) return QRect();
  const ShapeGeometry& g = Geometry[static_cast<std::size_t>(shape - 1)];
  return QRect(g.left, g.top, g.width, g.height);
}

void TF7Seg::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.fillRect(event->rect(), Qt::black);
  painter.setPen(Qt::NoPen);
  for (int shape = 1; shape <= ShapeCount; ++shape) {
    const QRect area = shapeRect(shape);
    // A shape outside the exposed rectangle was not blacked out above and keeps its pixels.
    if (!event->rect().intersects(area)) continue;
    painter.setBrush(ToQColor(penColour(shape)));
    if (shape == PointShape) {
      painter.drawEllipse(QRectF(area));
    } else {
      painter.drawRoundedRect(QRectF(area), SegmentCornerRadius, SegmentCornerRadius);
    }
  }
}

void ShowDigit(char c, bool pointLit, TF7Seg& frame) {
  // Comes before the digit test, so the point follows pointLit even for a character that has no
  // segments.
  frame.setPenColour(PointShape, pointLit ? SegmentOnColour : Black);
  const Segments segments = DigitSegments(c);
  if (!segments.isDigit) return;
  for (int i = 0; i < 7; ++i) {
    frame.setPenColour(
        i + 1, segments.lit[static_cast<std::size_t>(i)] ? SegmentOnColour : SegmentOffColour);
  }
}

}  // namespace Frame7Seg
