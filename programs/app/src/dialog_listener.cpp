#include "app/dialog_listener.h"

#include "app/error_dialog.h"

namespace app {

void DialogListener::fault(const report::Fault& fault) {
  if (fault.kind == report::FaultKind::ModuleLost) {
    if (connectButton_) connectButton_->setVisible(true);
    return;
  }
  if (report::ShowsBox(fault)) ShowErrorDialog(fault.text);
}

}  // namespace app
