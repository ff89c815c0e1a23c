// One seven-segment digit with its decimal point, red on black. What it shows
// is nothing but the pen colours of its eight shapes.
#pragma once

#include <QColor>
#include <QRect>
#include <QWidget>
#include <array>
#include <cstdint>

namespace Frame7Seg {

class TF7Seg : public QWidget {
  Q_OBJECT
 public:
  // Shapes 1..7 are segments a, b, c, d, e, f, g; shape 8 is the decimal point.
  static constexpr int ShapeCount = 8;

  explicit TF7Seg(QWidget* parent = nullptr);

  // Pen colour of shape 1..8 as a platform colour value ($00BBGGRR).
  uint32_t penColour(int shape) const;
  // Sets the pen colour; the frame repaints only when the colour changes.
  void setPenColour(int shape, uint32_t colour);

  QSize sizeHint() const override;

  // Where shape 1..8 lies in the frame (an empty rectangle for any other number).
  static QRect shapeRect(int shape);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  std::array<uint32_t, ShapeCount> pen_;
};

// Shows a character on a frame: the point first, then for '0'..'9' all seven
// segments from the digit table; any other character changes only the point.
void ShowDigit(char c, bool pointLit, TF7Seg& frame);

// The screen colour of a platform colour value: red, green, blue from its low bytes.
QColor ToQColor(uint32_t colour);

}  // namespace Frame7Seg
