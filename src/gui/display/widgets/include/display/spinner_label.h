// The spinner: a label whose one-character caption turns with every reading.
#pragma once

#include <QLabel>
#include <QPixmap>
#include <QString>
#include <vector>

namespace Freq_Cnt {

// A QLabel like any other to whoever reads or sets its text, but it draws each
// caption from a picture made the first time it shows that caption: a new
// caption then costs no text layout and no glyph shaping, only copying a few
// hundred pixels. The picture is what a plain QLabel (a hidden child, which
// takes this label's font, palette and style) paints for the caption, its
// background from the palette included: the spinner is opaque.
// A new font, palette, style, size, enabled state, alignment, margin, indent,
// word wrap or text format makes new pictures. A label showing a pixmap or
// movie, or whose text can be selected, paints as a plain QLabel.
class SpinnerLabel final : public QLabel {
  Q_OBJECT
 public:
  explicit SpinnerLabel(const QString& text, QWidget* parent = nullptr);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  // What a picture was made for, besides the font, palette and size.
  struct Look {
    QString text;
    int alignment = 0;
    int margin = 0;
    int indent = 0;
    bool wordWrap = false;
    int format = 0;
    qreal pixelRatio = 1;
    bool operator==(const Look&) const = default;
  };
  Look currentLook() const;
  const QPixmap& picture();
  bool plainPainting() const;

  QLabel* model_;  // paints the pictures
  std::vector<std::pair<Look, QPixmap>> pictures_;
};

}  // namespace Freq_Cnt
