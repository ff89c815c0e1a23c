// The histogram of the ok readings of a time window, with the mean and one
// standard deviation either side marked and written out.
#pragma once

#include "monitor/feed_view.h"

namespace monitor {

class HistogramView : public FeedView {
  Q_OBJECT

 public:
  explicit HistogramView(QWidget* parent = nullptr);

  void setSpan(Span span);
  Span span() const { return span_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Span span_ = Span::Last1min;
};

}  // namespace monitor
