// How the window shows faults: each in the modal error box, and a lost
// module by showing the Connect button.
#pragma once

#include <QPointer>
#include <QWidget>

#include "report/report.h"

namespace app {

class DialogListener final : public report::Listener {
 public:
  // A fault that shows a box is shown in the modal error box, and the call
  // returns once the user has closed it; a lost module makes the Connect
  // button visible.
  void fault(const report::Fault& fault) override;
  // The window's Connect button (nullptr: none). A destroyed button is
  // simply forgotten.
  void setConnectButton(QWidget* button) { connectButton_ = button; }

 private:
  QPointer<QWidget> connectButton_;
};

}  // namespace app
