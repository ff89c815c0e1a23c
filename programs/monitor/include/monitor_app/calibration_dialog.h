// Measure > Calibrate timebase...: a calibration of one module of the
// window against a known reference fed to its input, taken from the
// readings the module gives while the window measures (CalibrationRun), with
// its progress, its result, and the store: as `tarvo-freq calibrate` does.
#pragma once

#include <QDialog>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/calibration.h"
#include "engine/reading.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace monitor_app {

class CalibrationRun;
class ModuleRunner;

class CalibrationDialog : public QDialog {
  Q_OBJECT
 public:
  // Stores a module's calibration and applies it; false and why when not
  // stored.
  using Store = std::function<bool(ModuleRunner&, const engine::Calibration&, std::string& where,
                                   std::string& error)>;
  // A module it can calibrate, by the name the window shows it under.
  struct Module {
    QString name;
    ModuleRunner* runner;
  };
  // Calibrates modules[chosen]; with more than one, a box names the module
  // and another can be chosen there until a run starts.
  CalibrationDialog(std::vector<Module> modules, int chosen, Store store,
                    QWidget* parent = nullptr);
  ~CalibrationDialog() override;

  // The module it calibrates (its index in the modules given), and the box
  // it is chosen with (null for one module).
  int module() const { return chosen_; }
  void chooseModule(int index);
  QComboBox* moduleBox() const { return moduleBox_; }

  // The fields as the user fills them, and the Start button.
  QLineEdit* referenceField() const { return reference_; }
  QLineEdit* durationField() const { return duration_; }
  QLineEdit* uncertaintyField() const { return uncertainty_; }
  void start();
  bool running() const;
  // What the run came to, or why it did not start ("" while it runs).
  QString resultText() const;

 signals:
  void finished(bool stored);

 private:
  void onReading(const engine::Reading& reading);
  void finish();

  ModuleRunner* runner() const { return modules_[static_cast<std::size_t>(chosen_)].runner; }

  std::vector<Module> modules_;
  int chosen_ = -1;
  QMetaObject::Connection readings_;
  Store store_;
  QLabel* intro_;
  QComboBox* moduleBox_ = nullptr;
  QLineEdit* reference_;
  QLineEdit* duration_;
  QLineEdit* uncertainty_;
  QPushButton* startButton_;
  QProgressBar* progressBar_;
  QLabel* progress_;
  QLabel* result_;
  std::unique_ptr<CalibrationRun> run_;
  double goalSeconds_ = 0, shownAt_ = 0;
};

}  // namespace monitor_app
