#include "monitor_app/monitor_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <fstream>

#include "cmdline/cmdline.h"
#include "engine/log_reader.h"
#include "engine/log_readings.h"
#include "frontend/devices.h"
#include "frontend/start_failure.h"
#include "metrics/module_record.h"
#include "monitor_app/configuration_file.h"
#include "monitor_app/module_panel.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/reading_text.h"
#include "monitor_app/recording.h"
#include "monitor_app/side_by_side.h"
#include "numeric/parse.h"
#include "timing/clock_sync.h"

// Outside any namespace, as the resource macro wants.
static void InitMonitorResources() {
  Q_INIT_RESOURCE(monitor_app);
}

namespace monitor_app {
namespace {

const QString kGateKey = QStringLiteral("gate");
const QString kNominalKey = QStringLiteral("nominal");
const QString kSpanKey = QStringLiteral("span");
const QString kFolderKey = QStringLiteral("lastFolder");
const QString kGeometryKey = QStringLiteral("geometry");
const QString kConfigurationKey = QStringLiteral("configurationFile");

// At most 20 repaints a second, whatever the rate of the readings.
constexpr int kRepaintMillis = 50;

}  // namespace

void SetUpMonitorApplication() {
  InitMonitorResources();
  QApplication::setOrganizationName(QStringLiteral("tarvo"));
  QApplication::setApplicationName(QStringLiteral("tarvo-freq-monitor"));
  QApplication::setApplicationVersion(cmdline::Version());
  QApplication::setDesktopFileName(QStringLiteral("tarvo-freq-monitor"));
  QApplication::setWindowIcon(QIcon(QStringLiteral(":/icons/tarvo-freq-monitor.png")));
}

MonitorWindow::MonitorWindow(QWidget* parent) : QMainWindow(parent) {
  setWindowTitle(QStringLiteral("Tarvo frequency monitor"));
  auto* central = new QWidget(this);
  auto* column = new QVBoxLayout(central);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  makeBanner();
  column->addWidget(banner_);
  tabs_ = new QTabWidget(central);
  tabs_->setDocumentMode(true);
  column->addWidget(tabs_, 1);
  auto* side = new SideBySide(central);
  connect(side, &SideBySide::labelRequested, this,
          [this, side](int column) { askForLabel(side->panelAt(column)->runner()->serial()); });
  sideBySide_ = side;
  sideBySide_->hide();
  column->addWidget(sideBySide_, 1);
  setCentralWidget(central);
  makeActions();
  makeMenus();
  makeToolBar();
  connect(tabs_, &QTabWidget::currentChanged, this, &MonitorWindow::onTab);
  askForConfigurationFile = [this] {
    return QFileDialog::getOpenFileName(
        this, QStringLiteral("Where is the FPGA configuration file freq_cnt_top.rbf?"),
        lastFolder(), QStringLiteral("FPGA configuration (*.rbf);;All files (*)"));
  };
  repaint_.setInterval(kRepaintMillis);
  connect(&repaint_, &QTimer::timeout, this, &MonitorWindow::refreshCurrent);
  repaint_.start();
  engine_ = std::make_unique<ModuleEngine>();
  restoreSettings();
}

MonitorWindow::~MonitorWindow() {
  // Hidden while every part is there: a field losing the focus then (the
  // nominal takes what was typed) must not find the modules gone.
  hide();
  engine_.reset();  // the loop ends before the sessions it drives
  for (ModuleRunner* runner : runners_) delete runner;
}

void MonitorWindow::inEngineThread(const std::function<void()>& work) {
  engine_->call(work);
}

void MonitorWindow::restoreSettings() {
  resize(1280, 720);
  restoreGeometry(settings_.value(kGeometryKey).toByteArray());
  const auto gate = engine::ParseGate(settings_.value(kGateKey).toString().toStdString());
  setGate(gate.value_or(engine::Gate::Auto));
  const int span = settings_.value(kSpanKey, static_cast<int>(monitor::Span::Last1min)).toInt();
  setSpan(span >= 0 && span <= static_cast<int>(monitor::Span::All)
              ? static_cast<monitor::Span>(span)
              : monitor::Span::Last1min);
  nominal_ = std::max(0.0, settings_.value(kNominalKey, 0.0).toDouble());
  showNominal();
}

QString MonitorWindow::findConfigurationFile() {
  const auto found =
      FindConfigurationFile(QDir::currentPath().toStdString(),
                            settings_.value(kConfigurationKey).toString().toStdString());
  if (found) return QString::fromStdString(*found);
  QString chosen = askForConfigurationFile();
  if (!chosen.isEmpty()) {
    settings_.setValue(kConfigurationKey, QFileInfo(chosen).absoluteFilePath());
    rememberFolder(chosen);
  }
  return chosen;
}

ModulePanel* MonitorWindow::addPanel(const QString& title) {
  auto* panel = new ModulePanel(tabs_);
  panel->setSpan(span_);
  panel->setNominal(nominal_);
  panel->setShowOffset(offsetAction_->isChecked());
  connect(panel, &ModulePanel::recordingFailed, this, [this](const QString& message) {
    showError(QStringLiteral("Recording stopped: ") + message);
    showRecordingStatus();
  });
  const int index = tabs_->addTab(panel, title);
  // Only a log's tab can be closed: a module's has no close button.
  tabs_->tabBar()->setTabButton(index, QTabBar::RightSide, nullptr);
  return panel;
}

void MonitorWindow::addModules(const QString& configurationFile,
                               const std::vector<std::string>& serials) {
  configurationFile_ = configurationFile;
  // A serial as scan lists a channel's names its module.
  std::vector<std::string> here;
  if (std::any_of(serials.begin(), serials.end(),
                  [](const std::string& s) { return !s.empty(); })) {
    std::string error;
    here = frontend::ModuleSerials(frontend::ListDevices(error));
  }
  for (const std::string& given : serials) {
    const std::string serial = given.empty() ? given : frontend::ModuleNamed(given, here);
    ModulePanel* panel = addPanel(serial.empty() ? QStringLiteral("Module") : moduleTitle(serial));
    auto* runner = new ModuleRunner(*engine_, configurationFile_.toStdString(), serial);
    runner->setCalibrationLookup(calibrationLookup_);
    runner->setGate(gate_);
    runner->setRunning(running_);
    connect(runner, &ModuleRunner::startFinished, this, [this, runner] { onStarted(runner); });
    if (board_) runner->setMetrics(board_, board_->addModule(serial, metrics::MonotonicSeconds()));
    panel->attach(runner);
    runners_.push_back(runner);
  }
}

void MonitorWindow::startRunner(int index) {
  ModuleRunner* runner = runners_[static_cast<std::size_t>(index)];
  if (configurationFile_.isEmpty()) {
    panel(index)->showStartFailure(
        "no FPGA configuration file was chosen (File \u2192 Choose FPGA configuration file)");
    return;
  }
  runner->start(configurationFile_.toStdString());
}

void MonitorWindow::onStarted(ModuleRunner* runner) {
  const auto found = std::find(runners_.begin(), runners_.end(), runner);
  if (found == runners_.end()) return;
  const int index = static_cast<int>(found - runners_.begin());
  const std::string serial = runner->serial();
  if (const engine::StartFailure failure = runner->startFailure();
      failure != engine::StartFailure::None) {
    std::string text =
        frontend::StartFailureText(failure, configurationFile_.toStdString(), serial);
    if (failure == engine::StartFailure::NoModule && !serial.empty()) {
      // Which modules there are, to choose from.
      std::string error;
      const auto here = frontend::ModuleSerials(frontend::ListDevices(error));
      const std::string missing = frontend::MissingSerialText(serial, here, error);
      text += missing.substr(missing.find(" ("));
    }
    panel(index)->showStartFailure(text);
    return;
  }
  if (!serial.empty()) tabs_->setTabText(index, moduleTitle(serial));
  updateSideBySide();
}

void MonitorWindow::startModules() {
  for (int i = 0; i < panelCount(); ++i) {
    if (runners_[static_cast<std::size_t>(i)]) startRunner(i);
  }
}

void MonitorWindow::useConfigurationFile(const QString& path) {
  configurationFile_ = path;
  settings_.setValue(kConfigurationKey, QFileInfo(path).absoluteFilePath());
  for (int i = 0; i < panelCount(); ++i) {
    ModuleRunner* runner = runners_[static_cast<std::size_t>(i)];
    if (runner && (runner->state() == ModuleRunner::State::Failed ||
                   runner->state() == ModuleRunner::State::Idle)) {
      startRunner(i);
    }
  }
}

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
  if (!read.ok()) {
    message = path + QStringLiteral(": ") + QString::fromStdString(read.error);
    return false;
  }
  ModulePanel* panel = addPanel(QFileInfo(path).fileName());
  runners_.push_back(nullptr);
  tabs_->setTabToolTip(tabs_->indexOf(panel), path);
  panel->showLog(engine::ReadingsOf(read.log));
  auto* close = new QToolButton(tabs_);
  close->setText(QStringLiteral("\u00d7"));
  close->setAutoRaise(true);
  close->setToolTip(QStringLiteral("Close this log (Ctrl+W)"));
  connect(close, &QToolButton::clicked, this,
          [this, panel] { closeLogTab(tabs_->indexOf(panel)); });
  tabs_->tabBar()->setTabButton(tabs_->indexOf(panel), QTabBar::RightSide, close);
  tabs_->setCurrentWidget(panel);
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
  // The PC clock as the recording starts, in every module's log, as the
  // recorder says it.
  const timing::ClockSync clock = timing::ReadClockSync(timing::SystemKernelClock());
  for (int i = 0; i < panelCount(); ++i) {
    ModuleRunner* runner = runners_[static_cast<std::size_t>(i)];
    if (!runner) continue;
    const std::string file =
        live == 1 ? path.toStdString() : PathForModule(path.toStdString(), runner->serial());
    std::string message;
    if (!panel(i)->startRecording(file, clock, message)) {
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
  if (parts.isEmpty()) recordAction_->setText(QStringLiteral("Record\u2026"));
}

void MonitorWindow::setRunning(bool running) {
  running_ = running;
  runAction_->setText(running ? QStringLiteral("Pause") : QStringLiteral("Start"));
  for (ModuleRunner* runner : runners_) {
    if (runner) runner->setRunning(running);
  }
}

void MonitorWindow::setNominal(double hz) {
  nominal_ = hz;
  showNominal();
  if (ModulePanel* panel = currentPanel()) panel->setNominal(hz);
  settings_.setValue(kNominalKey, hz);
}

void MonitorWindow::clearStatistics() {
  if (sideBySide()) {
    // Every module shown starts again, so that they stay comparable.
    for (int i = 0; i < panelCount(); ++i) {
      if (runners_[static_cast<std::size_t>(i)]) panel(i)->clearStatistics();
    }
  } else if (ModulePanel* panel = currentPanel()) {
    panel->clearStatistics();
  }
}

int MonitorWindow::panelCount() const {
  return tabs_->count();
}

ModulePanel* MonitorWindow::panel(int index) const {
  return static_cast<ModulePanel*>(tabs_->widget(index));
}

ModuleRunner* MonitorWindow::runner(int index) const {
  return runners_.at(static_cast<std::size_t>(index));
}

ModulePanel* MonitorWindow::currentPanel() const {
  return static_cast<ModulePanel*>(tabs_->currentWidget());
}

void MonitorWindow::refreshCurrent() {
  for (int i = 0; i < panelCount(); ++i) panel(i)->drain();
  if (sideBySide()) {
    for (int i = 0; i < panelCount(); ++i) {
      if (runners_[static_cast<std::size_t>(i)]) panel(i)->refresh();
    }
    static_cast<SideBySide*>(sideBySide_)->refresh();
  } else if (ModulePanel* panel = currentPanel()) {
    panel->refresh();
  }
  if (recording()) showRecordingStatus();
}

QString MonitorWindow::moduleLabel(const std::string& serial) const {
  return settings_.value(QStringLiteral("labels/") + QString::fromStdString(serial)).toString();
}

QString MonitorWindow::moduleTitle(const std::string& serial) const {
  const QString label = moduleLabel(serial);
  const QString number = QString::fromStdString(serial);
  return label.isEmpty() ? number : label + QStringLiteral(" (") + number + QStringLiteral(")");
}

void MonitorWindow::setModuleLabel(const std::string& serial, const QString& label) {
  const QString key = QStringLiteral("labels/") + QString::fromStdString(serial);
  if (label.trimmed().isEmpty()) {
    settings_.remove(key);
  } else {
    settings_.setValue(key, label.trimmed());
  }
  for (int i = 0; i < panelCount(); ++i) {
    ModuleRunner* runner = runners_[static_cast<std::size_t>(i)];
    if (runner && runner->serial() == serial) tabs_->setTabText(i, moduleTitle(serial));
  }
  updateSideBySide();
}

void MonitorWindow::setSideBySide(bool on) {
  sideBySideAction_->setChecked(on);
  tabs_->setVisible(!on);
  sideBySide_->setVisible(on);
  updateSideBySide();
  enableLiveControls();
}

bool MonitorWindow::sideBySide() const {
  return sideBySide_->isVisibleTo(this);
}

void MonitorWindow::updateSideBySide() {
  std::vector<SideBySide::Module> modules;
  for (int i = 0; i < panelCount(); ++i) {
    ModuleRunner* runner = runners_[static_cast<std::size_t>(i)];
    if (runner) modules.push_back({tabs_->tabText(i), panel(i)});
  }
  auto* side = static_cast<SideBySide*>(sideBySide_);
  side->setSpan(span_);
  side->setShowOffset(offsetAction_->isChecked());
  side->setModules(modules);
}

bool MonitorWindow::closeLogTab(int index) {
  if (index < 0 || index >= panelCount() || runners_[static_cast<std::size_t>(index)]) return false;
  ModulePanel* closed = panel(index);
  tabs_->removeTab(index);
  runners_.erase(runners_.begin() + index);
  delete closed;
  onTab();  // the tab now shown, with the runners in step
  return true;
}

void MonitorWindow::onTab() {
  enableLiveControls();
  if (ModulePanel* panel = currentPanel()) {
    nominal_ = panel->feed().nominal();
    showNominal();
  }
}

void MonitorWindow::takeNominalText() {
  const QString text = nominalBox_->text().trimmed();
  if (text.isEmpty()) {
    setNominal(0);
    return;
  }
  const numeric::ParsedFrequency parsed = numeric::ParseFrequency(text.toStdString());
  if (!parsed.ok()) {
    // Kept as typed, to be put right; the offsets stay those of the last
    // nominal taken.
    const QString why = QStringLiteral("Nominal \u201c%1\u201d not taken: %2")
                            .arg(text, QString::fromStdString(parsed.problem));
    nominalBox_->setStyleSheet(QStringLiteral("QLineEdit { border: 2px solid #d03030; }"));
    nominalBox_->setToolTip(why);
    statusBar()->showMessage(why);
    return;
  }
  setNominal(parsed.hz);
}

void MonitorWindow::showNominal() {
  nominalBox_->setStyleSheet({});
  nominalBox_->setToolTip(QStringLiteral(
      "The nominal frequency, e.g. 10 MHz, 10e6, 12 345 678 Hz or 12,345,678.5; empty: offsets "
      "from the mean"));
  nominalBox_->setText(QString::fromStdString(NominalText(nominal_)));
}

QString MonitorWindow::lastFolder() const {
  return settings_.value(kFolderKey, QDir::homePath()).toString();
}

void MonitorWindow::rememberFolder(const QString& path) {
  settings_.setValue(kFolderKey, QFileInfo(path).absolutePath());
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

void MonitorWindow::makeBanner() {
  banner_ = new QFrame(this);
  banner_->setObjectName(QStringLiteral("errorBanner"));
  banner_->setAutoFillBackground(true);
  QPalette palette = banner_->palette();
  palette.setColor(QPalette::Window, QColor(0xb0, 0x20, 0x20));
  palette.setColor(QPalette::WindowText, Qt::white);
  banner_->setPalette(palette);
  auto* row = new QHBoxLayout(banner_);
  row->setContentsMargins(8, 4, 4, 4);
  bannerText_ = new QLabel(banner_);
  bannerText_->setWordWrap(true);
  bannerText_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  row->addWidget(bannerText_, 1);
  auto* dismiss = new QToolButton(banner_);
  dismiss->setText(QStringLiteral("Dismiss"));
  connect(dismiss, &QToolButton::clicked, banner_, &QWidget::hide);
  row->addWidget(dismiss);
  banner_->hide();
}

void MonitorWindow::showError(const QString& text) {
  bannerText_->setText(text);
  banner_->show();
  statusBar()->showMessage(text);
}

QString MonitorWindow::errorText() const {
  return banner_->isVisible() ? bannerText_->text() : QString();
}

void MonitorWindow::chooseAndRecord() {
  const QString path =
      QFileDialog::getSaveFileName(this, QStringLiteral("Record to"), lastFolder(),
                                   QStringLiteral("CSV log (*.csv);;JSON lines (*.jsonl)"));
  if (path.isEmpty()) return;
  rememberFolder(path);
  recordTo(path);
}

void MonitorWindow::chooseConfigurationFile() {
  const QString path = askForConfigurationFile();
  if (path.isEmpty()) return;
  rememberFolder(path);
  useConfigurationFile(path);
}

void MonitorWindow::closeEvent(QCloseEvent* event) {
  settings_.setValue(kGeometryKey, saveGeometry());
  stopRecording();
  QMainWindow::closeEvent(event);
}

}  // namespace monitor_app
