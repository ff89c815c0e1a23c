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
    if (calibrationApplied_) runner->setCalibrationLookup(calibrationLookup_);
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
  if (ModulePanel* panel = nominalPanel()) panel->setNominal(hz);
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

void MonitorWindow::onTab() {
  enableLiveControls();
  showNominalOfModule();
}

QString MonitorWindow::lastFolder() const {
  return settings_.value(kFolderKey, QDir::homePath()).toString();
}

void MonitorWindow::rememberFolder(const QString& path) {
  settings_.setValue(kFolderKey, QFileInfo(path).absolutePath());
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
