// A plot painting from one module's feed: set the feed, then call refresh()
// (from a timer, at most ~20 times a second); it repaints only when the feed
// changed since it last painted.
#pragma once

#include <QWidget>

#include <cstdint>

#include "monitor/feed.h"

namespace monitor {

class FeedView : public QWidget {
  Q_OBJECT

 public:
  explicit FeedView(QWidget* parent = nullptr);

  void setFeed(const Feed* feed);  // nullptr: nothing to show
  const Feed* feed() const { return feed_; }
  // Where the plot is drawn, inside the axes' labels and titles.
  QRectF plotRect() const;

 public slots:
  void refresh();

 private:
  const Feed* feed_ = nullptr;
  uint64_t seen_ = 0;
  bool painted_ = false;
};

}  // namespace monitor
