// The monitor's main window: one tab per module (and per opened log), the
// controls that act on them with a keyboard shortcut each, recording, and the
// settings kept between runs (gate, nominal, span, last folder, geometry,
// configuration file) with QSettings.
#pragma once

#include <QMainWindow>
#include <QSettings>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/reading.h"
#include "engine/session.h"
#include "monitor/feed.h"

class QAction;
class QActionGroup;
class QComboBox;
class QLabel;
class QLineEdit;
class QPrinter;
class QTabWidget;

namespace metrics {
class Board;
}

namespace monitor_app {

class CalibrationDialog;
class ModulePanel;
class ModuleEngine;
class ModuleRunner;

// Names the application (QSettings' place, the desktop entry) and gives it
// the monitor's icon. Call once the QApplication exists.
void SetUpMonitorApplication();

class MonitorWindow : public QMainWindow {
  Q_OBJECT
 public:
  explicit MonitorWindow(QWidget* parent = nullptr);
  ~MonitorWindow() override;

  // Asks the user for the FPGA configuration file (a file dialog by default);
  // an empty text when none was chosen.
  std::function<QString()> askForConfigurationFile;

  // The configuration file as the meter finds it (working directory), then
  // the one last chosen, else asked for (and kept when chosen). Empty when
  // there is none.
  QString findConfigurationFile();
  // One tab per serial ("": the first module found), measuring once
  // startModules() has connected them (without waiting for it: each tab
  // shows its module's start when it is over); a start that fails says why
  // on its tab.
  void addModules(const QString& configurationFile, const std::vector<std::string>& serials);
  // The modules added from now on publish their figures on `board` (which
  // must outlive the window).
  void setMetrics(metrics::Board* board) { board_ = board; }
  // Where the modules added from now on find their stored timebase
  // calibration (on either thread), and whether it corrects their readings
  // (false with --no-calibration: the readings stay raw, and a recording
  // says so in its calibration line).
  void setCalibrationLookup(engine::Session::CalibrationLookup lookup, bool applied = true) {
    calibrationLookup_ = std::move(lookup);
    calibrationApplied_ = applied;
  }
  // Where a calibration made in the window (Measure > Calibrate timebase...)
  // is stored (the user's calibration file unless told), and what to call
  // once it is so that the lookup gives it (at the next reconnect, and to a
  // recording). Applied at once unless the lookup's are not.
  void setCalibrationStore(std::string path, std::function<void()> reload);
  // The calibration dialog for the current tab's module (the first module's
  // when a log's tab shows); side by side, for any module shown, chosen in
  // the dialog, at first the one the nominal field is for (nominalPanel()).
  // Opened; nullptr without a module.
  CalibrationDialog* calibrate();
  void startModules();
  // Starts the tabs whose module could not start again, with this file.
  void useConfigurationFile(const QString& path);

  // A recorded log in a tab of its own; false and a message when unreadable.
  // Opened, `message` holds what the reader read past (a partial last line),
  // one line each, or nothing.
  bool openLog(const QString& path, QString& message);
  // Records every live module (several: "-SERIAL" added to the name).
  bool startRecording(const QString& path, QString& error);
  void stopRecording();
  bool recording() const;
  // Opens a log or starts recording as the File menu does: a failure shows in
  // the banner above the tabs (and the status bar).
  void openLogFile(const QString& path);
  void recordTo(const QString& path);
  // The current tab's plots as an image (PNG, or SVG for a name ending in
  // .svg; side by side, the page shown), its statistics or σ(τ) table as
  // CSV (side by side, every module's, one file each with "-SERIAL" added
  // to the name as a recording's); false and why when not written.
  bool exportPlots(const QString& path, QString& error);
  bool exportStatistics(const QString& path, QString& error);
  bool exportStability(const QString& path, QString& error);
  // The files the last export wrote.
  const QStringList& exported() const { return exported_; }
  // The current tab's page, scaled to the printer's page.
  void printTo(QPrinter& printer);

  // A module's label ("REF", "DUT"), kept in the settings by its serial
  // number and shown on its tab and side by side; empty: none.
  void setModuleLabel(const std::string& serial, const QString& label);
  QString moduleLabel(const std::string& serial) const;
  // The tab of module `index` shown next to the others': the reading, its
  // status and the trend of every module at once (true), or one tab each.
  void setSideBySide(bool on);
  bool sideBySide() const;

  // Closes tab `index` if it is an opened log's (a module's tab stays);
  // false if it was not closed.
  bool closeLogTab(int index);
  // The Help menu's page of keys and mouse actions.
  static QString KeysAndMouseText();
  // Help > About: the program and its version (as --version says it).
  static QString AboutText();

  // An error that matters, in the banner until dismissed or the next one.
  void showError(const QString& text);
  QString errorText() const;  // what the banner shows; empty when hidden

  void setGate(engine::Gate gate);
  void setRunning(bool running);
  // The nominal of the module the nominal field is for (nominalPanel()).
  void setNominal(double hz);
  // The module the nominal field is for: the current tab's; side by side,
  // the one chosen beside the field ("for REF (TV2C0001)"), at first the
  // current tab's module. Null when there is none.
  ModulePanel* nominalPanel() const;
  void setSpan(monitor::Span span);
  void clearStatistics();

  int panelCount() const;
  ModulePanel* panel(int index) const;
  ModuleRunner* runner(int index) const;
  // Runs `work` on the modules' acquisition loop, between two of its turns,
  // and waits for it (for what must not meet a session halfway, such as a
  // simulated unplug).
  void inEngineThread(const std::function<void()>& work);

 protected:
  void closeEvent(QCloseEvent* event) override;
  // The nominal field leaves End to the window (the trend follows again).
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void makeActions();
  void makeMenus();
  void makeToolBar();
  void makeBanner();
  void makeExportActions();
  void makeHelpMenu();
  // "REF (TV2C0001)", or the serial alone without a label.
  QString moduleTitle(const std::string& serial) const;
  void updateSideBySide();
  // Asks for the label of module `serial` and keeps it.
  void askForLabel(const std::string& serial);
  // Live-only controls off on a log's tab, which they would not act on.
  void enableLiveControls();
  // Asks where to save (the last folder, `filter`), then `write` it; a
  // failure shows in the banner.
  void chooseAndExport(const QString& title, const QString& filter,
                       const std::function<bool(const QString&, QString&)>& write);
  void restoreSettings();
  ModulePanel* addPanel(const QString& title);
  ModulePanel* currentPanel() const;
  void refreshCurrent();
  void showRecordingStatus();
  void onTab();
  // Reads the nominal field: the frequency it says, or none when empty; text
  // that cannot be read is left as typed, marked, and said why.
  void takeNominalText();
  void showNominal();
  // The nominal of nominalPanel() into the field.
  void showNominalOfModule();
  // The modules the nominal field can be for, side by side.
  void updateNominalChoice();
  // Writes `csv` of the module shown (side by side, of each) to `path`.
  bool exportTables(const QString& path, std::string (ModulePanel::*csv)() const, QString& error);
  void chooseAndOpenLog();
  void chooseAndRecord();
  void chooseConfigurationFile();
  QString lastFolder() const;
  void rememberFolder(const QString& path);
  void startRunner(int index);
  // The calibration `runner`'s recording states: the one its readings are
  // corrected by, or, when calibrations are not applied, the stored one.
  std::optional<engine::Calibration> storedCalibration(const ModuleRunner& runner) const;
  // Shows on its tab how the start of `runner` went.
  void onStarted(ModuleRunner* runner);

  QSettings settings_;
  // The modules' sessions run on its loop, so that drawing never delays a
  // reading.
  std::unique_ptr<ModuleEngine> engine_;
  QTabWidget* tabs_ = nullptr;
  metrics::Board* board_ = nullptr;
  engine::Session::CalibrationLookup calibrationLookup_;
  std::string calibrationPath_;
  std::function<void()> calibrationReload_;
  bool calibrationApplied_ = true;
  std::vector<ModuleRunner*> runners_;  // one per tab; null for a log's tab
  QString configurationFile_;
  QTimer repaint_;
  engine::Gate gate_ = engine::Gate::Auto;
  bool running_ = true;
  monitor::Span span_ = monitor::Span::Last1min;
  double nominal_ = 0;  // of the current tab; 0: none

  QActionGroup* gates_ = nullptr;
  QActionGroup* spans_ = nullptr;
  QAction* runAction_ = nullptr;
  QAction* recordAction_ = nullptr;
  QAction* clearAction_ = nullptr;
  QAction* nominalAction_ = nullptr;
  QAction* openAction_ = nullptr;
  QAction* configurationAction_ = nullptr;
  QAction* offsetAction_ = nullptr;
  QAction* followAction_ = nullptr;
  std::vector<QAction*> exportActions_;  // File: export and print
  QAction* closeTabAction_ = nullptr;
  QAction* labelAction_ = nullptr;
  QAction* sideBySideAction_ = nullptr;
  QWidget* sideBySide_ = nullptr;  // the modules next to each other, in place of the tabs
  QActionGroup* deviations_ = nullptr;
  QComboBox* gateBox_ = nullptr;
  QComboBox* spanBox_ = nullptr;
  QLineEdit* nominalBox_ = nullptr;      // the nominal as typed; nominal_ is what it says
  QComboBox* nominalFor_ = nullptr;      // side by side: whose nominal it is
  QAction* nominalForAction_ = nullptr;  // shows nominalFor_ in the tool bar
  QAction* forLabelAction_ = nullptr;    // and its label
  QStringList exported_;
  QLabel* recordingLabel_ = nullptr;
  QWidget* banner_ = nullptr;
  QLabel* bannerText_ = nullptr;
};

}  // namespace monitor_app
