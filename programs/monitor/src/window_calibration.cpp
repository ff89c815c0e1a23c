// The window's calibration of a module's timebase: the dialog, the store
// and the readings corrected from then on.
#include <QTabWidget>

#include "engine/calibration_store.h"
#include "monitor_app/calibration_dialog.h"
#include "monitor_app/module_panel.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/monitor_window.h"
#include "monitor_app/side_by_side.h"

namespace monitor_app {

void MonitorWindow::setCalibrationStore(std::string path, std::function<void()> reload) {
  calibrationPath_ = std::move(path);
  calibrationReload_ = std::move(reload);
}

std::optional<engine::Calibration> MonitorWindow::storedCalibration(
    const ModuleRunner& runner) const {
  if (calibrationApplied_) return runner.calibration();
  const std::string serial = runner.serial();
  if (!calibrationLookup_ || serial.empty()) return std::nullopt;
  return calibrationLookup_(serial);
}

CalibrationDialog* MonitorWindow::calibrate() {
  // The modules shown: side by side every column's, the one the tool bar's
  // box names first chosen (as the nominal field is for it); else the
  // current tab's, or the first module's when a log's tab shows.
  std::vector<CalibrationDialog::Module> modules;
  int chosen = 0;
  if (sideBySide()) {
    const auto* side = static_cast<const SideBySide*>(sideBySide_);
    for (int c = 0; c < side->columns(); ++c) {
      if (side->panelAt(c) == nominalPanel()) chosen = c;
      modules.push_back({side->titleText(c), side->panelAt(c)->runner()});
    }
  } else {
    int index = tabs_->currentIndex();
    if (index < 0 || index >= panelCount() || runner(index) == nullptr) index = 0;
    if (index < panelCount() && runner(index) != nullptr) {
      const std::string serial = runner(index)->serial();
      modules.push_back(
          {serial.empty() ? QStringLiteral("the module") : moduleTitle(serial), runner(index)});
    }
  }
  if (modules.empty()) {
    showError(QStringLiteral("no module to calibrate"));
    return nullptr;
  }
  auto store = [this](ModuleRunner& module, const engine::Calibration& c, std::string& where,
                      std::string& error) {
    where = calibrationPath_.empty() ? engine::UserCalibrationPath() : calibrationPath_;
    if (!engine::StoreCalibration(where, c, error)) return false;
    if (calibrationReload_) calibrationReload_();
    if (calibrationApplied_) module.applyCalibration(c);
    return true;
  };
  auto* dialog = new CalibrationDialog(std::move(modules), chosen, std::move(store), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog;
}

}  // namespace monitor_app
