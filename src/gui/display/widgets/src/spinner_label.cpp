#include "display/spinner_label.h"

#include <QEvent>
#include <QPaintEvent>
#include <QPainter>

namespace Freq_Cnt {

namespace {

// The spinner has four captions; anything beyond that is a label used for
// other texts, which need not all be kept.
constexpr std::size_t MaxPictures = 8;

}  // namespace

SpinnerLabel::SpinnerLabel(const QString& text, QWidget* parent)
    : QLabel(text, parent), model_(new QLabel(this)) {
  model_->hide();
  setAutoFillBackground(true);
  // Every pixel comes from the picture, background included, so the widget
  // system need not fill the background first.
  setAttribute(Qt::WA_OpaquePaintEvent);
}

SpinnerLabel::Look SpinnerLabel::currentLook() const {
  Look look;
  look.text = text();
  look.alignment = static_cast<int>(alignment());
  look.margin = margin();
  look.indent = indent();
  look.wordWrap = wordWrap();
  look.format = static_cast<int>(textFormat());
  look.pixelRatio = devicePixelRatioF();
  return look;
}

bool SpinnerLabel::plainPainting() const {
  return movie() != nullptr || !pixmap().isNull() ||
         (textInteractionFlags() & Qt::TextSelectableByMouse) != 0;
}

const QPixmap& SpinnerLabel::picture() {
  const Look look = currentLook();
  for (const auto& [made, pixmap] : pictures_) {
    if (made == look) return pixmap;
  }
  if (pictures_.size() >= MaxPictures) pictures_.clear();

  model_->setText(look.text);
  model_->setAlignment(alignment());
  model_->setMargin(look.margin);
  model_->setIndent(look.indent);
  model_->setWordWrap(look.wordWrap);
  model_->setTextFormat(textFormat());
  model_->resize(size());
  QPixmap pixmap(size() * look.pixelRatio);
  pixmap.setDevicePixelRatio(look.pixelRatio);
  model_->render(&pixmap, QPoint(), QRegion(), DrawWindowBackground);
  pictures_.emplace_back(look, pixmap);
  return pictures_.back().second;
}

void SpinnerLabel::paintEvent(QPaintEvent* event) {
  if (plainPainting()) {
    QPainter(this).fillRect(event->rect(), palette().brush(backgroundRole()));
    QLabel::paintEvent(event);
    return;
  }
  const QPixmap& shown = picture();
  // The painter is clipped to the region asked for.
  QPainter(this).drawPixmap(0, 0, shown);
}

void SpinnerLabel::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::FontChange:
    case QEvent::PaletteChange:
    case QEvent::StyleChange:
    case QEvent::EnabledChange:
    case QEvent::LayoutDirectionChange:
      pictures_.clear();
      break;
    default:
      break;
  }
  QLabel::changeEvent(event);
}

void SpinnerLabel::resizeEvent(QResizeEvent* event) {
  pictures_.clear();
  QLabel::resizeEvent(event);
}

}  // namespace Freq_Cnt
