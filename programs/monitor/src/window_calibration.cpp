// The window's calibration of a module's timebase: the dialog, the store
// and the readings corrected from then on.
#include <QTabWidget>

#include "engine/calibration_store.h"
#include "monitor_app/calibration_dialog.h"
#include "monitor_app/module_panel.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/monitor_window.h"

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
  int index = tabs_->currentIndex();
  if (index < 0 || index >= panelCount() || runner(index) == nullptr) index = 0;
  if (panelCount() == 0 || runner(index) == nullptr) {
    showError(QStringLiteral("no module to calibrate"));
    return nullptr;
  }
  ModuleRunner* module = runner(index);
  const std::string serial = module->serial();
  const QString name = serial.empty() ? QStringLiteral("the module") : moduleTitle(serial);
  auto store = [this, module](const engine::Calibration& c, std::string& where,
                              std::string& error) {
    where = calibrationPath_.empty() ? engine::UserCalibrationPath() : calibrationPath_;
    if (!engine::StoreCalibration(where, c, error)) return false;
    if (calibrationReload_) calibrationReload_();
    if (calibrationApplied_) module->applyCalibration(c);
    return true;
  };
  auto* dialog = new CalibrationDialog(module, name, std::move(store), this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->show();
  return dialog;
}

}  // namespace monitor_app
