#include "ui/dialog_listener.h"

#include "ui/error_dialog.h"

namespace ui {

void DialogListener::fault(const report::Fault& fault) {
  if (fault.kind == report::FaultKind::ModuleLost) {
    if (connectButton_) connectButton_->setVisible(true);
    return;
  }
  if (report::ShowsBox(fault)) ShowErrorDialog(fault.text);
}

}  // namespace ui
