// A monitor window against simulated modules on the real clock, with its
// settings and files in a folder of its own.
#pragma once

#include <QSettings>
#include <QSize>
#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "engine/log_reader.h"
#include "engine/reading.h"

#include "monitor_app/module_panel.h"
#include "monitor_app/monitor_window.h"
#include "sim/sim_bus.h"
#include "timing/clock.h"

class QAction;

namespace metrics {
class Board;
}

namespace monitor_app {

class MonitorRig {
 public:
  // `modules` simulated modules: module k (from 1) at 12,345,678 + (k - 1)
  // MHz, each with +-1 count of jitter seeded with k when `jitter`.
  explicit MonitorRig(int modules = 1, bool jitter = true);
  ~MonitorRig();

  // The FPGA configuration file the sessions are given.
  QString configurationFile() const;
  QString path(const QString& name) const { return dir_.filePath(name); }
  // A window measuring the modules of `serials` ({""}: the first found),
  // publishing their figures on `board` when given, correcting by what
  // `calibrations` gives unless not `applied` (--no-calibration).
  std::unique_ptr<MonitorWindow> window(const std::vector<std::string>& serials = {""},
                                        engine::Gate gate = engine::Gate::Ms1,
                                        metrics::Board* board = nullptr,
                                        engine::Session::CalibrationLookup calibrations = {},
                                        bool applied = true);
  sim::SimModule& module(std::size_t index) { return bus_.module(index); }

 private:
  QTemporaryDir dir_;
  timing::SteadyClock clock_;
  sim::SimBus bus_{clock_};
};

// Shows `window` (at `size` when given), waits until it is exposed and makes
// it the active window, as a window manager would (under Xvfb there is
// none): false when it was not exposed or not made active.
bool ShowActive(MonitorWindow& window, QSize size = {});
// The window's action of menu text `text`; null when it has none.
QAction* FindAction(const MonitorWindow& window, const QString& text);
// The value of `metric` for module TV2C0001 on the page of `board` (NaN
// when it is not there).
double Metric(const metrics::Board& board, const std::string& metric);

// `count` ok readings of `counts` counts at gate code `gateCode`, sequence
// 1, 2, ... and `step` seconds apart; and a log of them as the monitor
// records it (false and why when not written).
std::vector<engine::Reading> OkReadings(uint64_t count, double step, int gateCode, uint32_t counts);
bool WriteLog(const QString& path, const std::vector<engine::Reading>& readings,
              std::string& error);
engine::LogResult ReadLogFile(const QString& path);

// Pauses `window`'s first module as soon as it has taken `count` readings
// since it started, so that the views come to hold exactly those.
void PauseAfter(MonitorWindow& window, uint64_t count);

}  // namespace monitor_app
