#include "monitor/feed_view.h"

#include <QFontMetricsF>

#include "plot_style.h"

namespace monitor {

FeedView::FeedView(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_OpaquePaintEvent);
}

void FeedView::setFeed(const Feed* feed) {
  feed_ = feed;
  painted_ = false;
  update();
}

QRectF FeedView::plotRect() const {
  return detail::PlotArea(QRectF(rect()), QFontMetricsF(font()));
}

void FeedView::refresh() {
  if (feed_ == nullptr) return;
  if (painted_ && feed_->generation() == seen_) return;
  seen_ = feed_->generation();
  painted_ = true;
  update();
}

}  // namespace monitor
