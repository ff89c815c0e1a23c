// The monitor window's files: recording the live modules to logs, and
// opening recorded logs in tabs of their own (and closing them).
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <fstream>

#include "core/host_name.h"
#include "engine/log_reader.h"
#include "engine/log_readings.h"
#include "monitor_app/module_panel.h"
#include "monitor_app/monitor_window.h"
#include "monitor_app/recording.h"
#include "timing/clock_sync.h"

namespace monitor_app {

// Opens recorded logs in tabs of their own and records the live modules to log files. runners_ has
// one entry for each tab, in the same order, and a null entry marks a log's tab, so a tab added or
// removed needs the same change there. openLog and startRecording report by their return value and
// a text, which openLogFile and recordTo show to the user; the state of a recording is held by the
// panels and gathered from them.
bool MonitorWindow::openLog(const QString& path, QString& message) {
  const std::string file = path.toStdString();
  std::string problem = engine::CheckLogPath(file);
  std::ifstream in(file);
  if (problem.empty() && !in) problem = "cannot be opened";
  if (!problem.empty()) {
    message = path + QStringLiteral(": ") + QString::fromStdString(problem);
    return false;
  }
  const engine::LogResult read = engine::ReadLog(in);
  // Up to here nothing has been added to the window, so a log that fails to read leaves the tabs
  // as they were.
  if (!read.ok()) {
    message = path + QStringLiteral(": ") + QString::fromStdString(read.error);
    return false;
  }
  ModulePanel* panel = addPanel(QFileInfo(path).fileName());
  // Keeps runners_ in step with the tab just added; the null makes closeLogTab accept it and
  // startRecording skip it.
  runners_.push_back(nullptr);
  tabs_->setTabToolTip(tabs_->indexOf(panel), path);
  panel->showLog(engine::ReadingsOf(read.log));
  auto* close = new QToolButton(tabs_);
  close->setText(QStringLiteral("\u00d7"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Close this log (Ctrl+W)"));
  // The panel is captured and its index looked up on the click, as closing an earlier tab shifts
  // the later ones: a log at 3 moves to 2.
  connect(close, &QToolButton::clicked, this,
          [this, panel] { closeLogTab(tabs_->indexOf(panel)); });
  tabs_->tabBar()->setTabButton(tabs_->indexOf(panel), QTabBar::RightSide, close);
  tabs_->setCurrentWidget(panel);
  // A true return may still come with text: the warnings, joined by semicolons, which openLogFile
  // puts in the status bar.
  message.clear();
  for (const std::string& warning : read.warnings) {
    message += (message.isEmpty() ? QString() : QStringLiteral("; ")) + path +
               QStringLiteral(": ") + QString::fromStdString(warning);
  }
  return true;
}

bool MonitorWindow::startRecording(const QString& path, QString& error) {
  int live = 0;
  for (ModuleRunner* runner : runners_) live += runner ? 1 : 0;
  if (live == 0) {
    error = QStringLiteral("there is no module to record");
    return false;
  }
  // The PC clock as the recording starts and the machine's full name, in
  // every module's log, as the recorder says them.
  const timing::ClockSync clock = timing::ReadClockSync(timing::SystemKernelClock());
  const std::string host = core::FullHostName();
  for (int i = 0; i < panelCount(); ++i) {
    ModuleRunner* runner = runners_[static_cast<std::size_t>(i)];
    if (!runner) continue;
    // One live module records to the path as given; with two or more, each needs a name of its
    // own, made from its serial.
    const std::string file =
        live == 1 ? path.toStdString() : PathForModule(path.toStdString(), runner->serial());
    std::string message;
    if (!panel(i)->startRecording(file, clock, host, storedCalibration(*runner),
                                  calibrationApplied_, message)) {
      // Ends the recordings already started, so that a failure does not leave some modules
      // recording and others not.
      stopRecording();
      error = QString::fromStdString(message);
      return false;
    }
  }
  recordAction_->setText(QStringLiteral("Stop recording"));
  showRecordingStatus();
  return true;
}

void MonitorWindow::stopRecording() {
  QStringList written;
  for (int i = 0; i < panelCount(); ++i) {
    const std::string summary = panel(i)->stopRecording();
    if (!summary.empty()) written << QString::fromStdString(summary);
  }
  if (!written.isEmpty()) statusBar()->showMessage(written.join(QStringLiteral("; ")));
  recordAction_->setText(QStringLiteral("Record\u2026"));
  showRecordingStatus();
}

bool MonitorWindow::recording() const {
  for (int i = 0; i < panelCount(); ++i) {
    if (panel(i)->recording()) return true;
  }
  return false;
}

void MonitorWindow::showRecordingStatus() {
  QStringList parts;
  for (int i = 0; i < panelCount(); ++i) {
    const QString text = panel(i)->recordingText();
    if (!text.isEmpty()) parts << text;
  }
  recordingLabel_->setText(parts.join(QStringLiteral("   ")));
  // Brings the action's text back once no panel has a text to show, even without a call of
  // stopRecording.
  if (parts.isEmpty()) recordAction_->setText(QStringLiteral("Record\u2026"));
}

void MonitorWindow::chooseAndOpenLog() {
  const QString path = QFileDialog::getOpenFileName(
      this, QStringLiteral("Open a recorded log"), lastFolder(),
      QStringLiteral("Logs (*.csv *.jsonl *.json *.txt);;All files (*)"));
  if (path.isEmpty()) return;
  rememberFolder(path);
  openLogFile(path);
}

void MonitorWindow::openLogFile(const QString& path) {
  QString message;  // why it was not opened, or what was read past
  if (!openLog(path, message)) {
    showError(QStringLiteral("Cannot open the log ") + message);
  } else if (!message.isEmpty()) {
    statusBar()->showMessage(message);
  }
}

void MonitorWindow::recordTo(const QString& path) {
  QString error;
  if (!startRecording(path, error)) showError(QStringLiteral("Cannot record: ") + error);
}

void MonitorWindow::chooseAndRecord() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Record to"), lastFolder(),
                                   QStringLiteral("CSV log (*.csv);;JSON lines (*.jsonl)"));
  if (path.isEmpty()) return;
  rememberFolder(path);
  recordTo(path);
}

bool MonitorWindow::closeLogTab(int index) {
  // The range is tested before runners_ is indexed; a tab with a runner is a module's and stays.
  if (index < 0 || index >= panelCount() || runners_[static_cast<std::size_t>(index)]) return false;
  // Taken before removeTab, which does not delete the page; afterwards the index would mean the
  // next tab.
  ModulePanel* closed = panel(index);
  tabs_->removeTab(index);
  runners_.erase(runners_.begin() + index);
  delete closed;
  onTab();  // the tab now shown, with the runners in step
  return true;
}

}  // namespace monitor_app
