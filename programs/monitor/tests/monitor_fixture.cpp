/*
 * Sets up simulated modules behind both hardware backends and opens monitor windows on them, with
 * helpers to drive a window and read back its results. The rig's constructor installs its bus as
 * the backend, window() then builds a window whose sessions reach the modules through it, and the
 * destructor uninstalls the bus. Tests read figures from the rendered metrics page, or make
 * readings, write them as a log and read that back.
 */
#include "monitor_fixture.h"

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QTest>
#include <cmath>
#include <fstream>

#include "kxlink/backend.h"
#include "metrics/module_record.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/recording.h"
#include "tarvoprg/backend.h"

namespace monitor_app {

MonitorRig::MonitorRig(int modules, bool jitter) {
  // Set before any window exists: QSettings takes the path when an object is constructed, so one
  // made earlier would still use the user's own settings.
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir_.filePath("settings"));
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, dir_.filePath("settings"));
  QFile file(configurationFile());
  if (file.open(QIODevice::WriteOnly)) file.write("gateware");
  for (int k = 1; k <= modules; ++k) {
    sim::SimModule& module = bus_.add();
    module.setInputFrequency(12345678.0 + 1e6 * (k - 1));
    module.setJitter(jitter, static_cast<uint32_t>(k));
  }
  // Both libraries share one bus, so a module configured through one is the module measured
  // through the other.
  kxlink::SetBackend(&bus_);
  tarvoprg::SetBackend(&bus_);
}

MonitorRig::~MonitorRig() {
  // Runs before the members are destroyed, so neither library is left pointing at a dead bus. A
  // window has to be gone by then: declare it after the rig.
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
}

QString MonitorRig::configurationFile() const {
  return dir_.filePath(QStringLiteral("freq_cnt_top.rbf"));
}

std::unique_ptr<MonitorWindow> MonitorRig::window(const std::vector<std::string>& serials,
                                                  engine::Gate gate, metrics::Board* board,
                                                  engine::Session::CalibrationLookup calibrations,
                                                  bool applied) {
  auto window = std::make_unique<MonitorWindow>();
  window->setGate(gate);
  window->setMetrics(board);
  window->setCalibrationLookup(std::move(calibrations), applied);
  window->addModules(configurationFile(), serials);
  window->startModules();
  return window;
}

bool ShowActive(MonitorWindow& window, QSize size) {
  // The default QSize is invalid (-1 x -1) and leaves the window its own size.
  if (size.isValid()) window.resize(size);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return false;
  QApplication::setActiveWindow(&window);
  return window.isActiveWindow();
}

QAction* FindAction(const MonitorWindow& window, const QString& text) {
  for (QAction* action : window.findChildren<QAction*>()) {
    if (action->text() == text) return action;
  }
  return nullptr;
}

double Metric(const metrics::Board& board, const std::string& metric) {
  const QStringList lines =
      QString::fromStdString(board.render(metrics::MonotonicSeconds())).split(u'\n');
  // The brace right after the name keeps out longer metric names that begin alike; the serial has
  // to be the first label.
  const QString prefix = QString::fromStdString(metric) + QStringLiteral("{serial=\"TV2C0001\"");
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) return line.section(u' ', -1).toDouble();
  }
  return std::nan("");
}

std::vector<engine::Reading> OkReadings(uint64_t count, double step, int gateCode,
                                        uint32_t counts) {
  std::vector<engine::Reading> readings;
  for (uint64_t i = 1; i <= count; ++i) {
    engine::Reading r;
    r.sequence = i;
    // Elapsed time starts at one step, not zero: a step of 0.5 gives 0.5, 1.0, 1.5.
    r.elapsedSeconds = step * static_cast<double>(i);
    engine::SetCount(r, gateCode, counts);
    r.status = engine::ReadingStatus::Ok;
    readings.push_back(r);
  }
  return readings;
}

bool WriteLog(const QString& path, const std::vector<engine::Reading>& readings,
              std::string& error) {
  auto recording = Recording::Start(path.toStdString(), error, timing::ClockSync{}, "");
  if (!recording) return false;
  for (const engine::Reading& r : readings) {
    if (!recording->write(r, error)) return false;
  }
  return true;
}

engine::LogResult ReadLogFile(const QString& path) {
  std::ifstream in(path.toStdString());
  return engine::ReadLog(in);
}

void PauseAfter(MonitorWindow& window, uint64_t count) {
  ModuleRunner* runner = window.runner(0);
  // In the loop's thread, which has begun the next reading by the time it
  // hands one over (a pause ends after the reading in flight); the sequence
  // numbers count the readings from the start of the run.
  QObject::connect(
      runner, &ModuleRunner::readingTaken, runner,
      [runner, count](const engine::Reading& reading) {
        // For a count of 200 this acts on reading 199, while 200 is in flight and still completes.
        // Connect before that reading arrives, as the test is for equality.
        if (reading.sequence + 1 == count) runner->setRunning(false);
      },
      Qt::DirectConnection);
}

}  // namespace monitor_app
