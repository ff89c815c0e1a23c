// A deviation against tau on log-log axes with its 68 % error bars, in the
// tick style of the analysis plot (decades as 10 with a superscript power).
#pragma once

#include "monitor/feed_view.h"

namespace monitor {

class StabilityView : public FeedView {
  Q_OBJECT

 public:
  explicit StabilityView(QWidget* parent = nullptr);

  void setDeviation(Deviation deviation);
  Deviation deviation() const { return deviation_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Deviation deviation_ = Deviation::Oadev;
};

}  // namespace monitor
