// One module's page of the monitor (or one recorded log's): the reading large
// at full resolution with its status, the statistics of the whole run and of
// the chosen span, and the trend, histogram and stability plots. It repaints
// only on refresh(), which the window calls at most 20 times a second.
#pragma once

#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "engine/calibration.h"
#include "engine/reading.h"
#include "monitor/feed.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/reading_text.h"
#include "timing/clock_sync.h"

class QLabel;
class QTableWidget;
class QToolButton;

namespace monitor {
class TrendView;
class HistogramView;
class StabilityView;
}  // namespace monitor

namespace monitor_app {

class Recording;

class ModulePanel : public QWidget {
  Q_OBJECT
 public:
  explicit ModulePanel(QWidget* parent = nullptr);
  ~ModulePanel() override;

  // A live module: its readings come from `runner` (kept by the caller).
  void attach(ModuleRunner* runner);
  ModuleRunner* runner() const { return runner_; }
  // "calibrated ... ppm ± ... ppm, DATE", "not calibrated", or empty before
  // the module has started.
  QString calibrationText() const;
  // A recorded log: `readings` are shown as they stand.
  void showLog(const std::vector<engine::Reading>& readings);

  const monitor::Feed& feed() const { return feed_; }
  void setNominal(double hz);
  void setSpan(monitor::Span span);
  void setDeviation(monitor::Deviation deviation);
  void setShowOffset(bool offset);
  void clearStatistics();
  // The trend back to following the latest reading (after a zoom or pan).
  void followLatest();
  bool followingLatest() const;
  // Says why the module could not start, in place of a reading.
  void showStartFailure(const std::string& text);

  // Records every reading from now on to `path` (a name ending in .jsonl:
  // JSON lines, else CSV), its header saying the PC clock's state `clock`,
  // the host tag `host` and the module's stored `calibration`, `applied` to
  // the readings or not; false and a message when it could not start.
  bool startRecording(const std::string& path, const timing::ClockSync& clock,
                      const std::string& host,
                      const std::optional<engine::Calibration>& calibration, bool applied,
                      std::string& error);
  // Ends the recording: what it wrote ("N readings written to FILE"), or
  // nothing when there was none.
  std::string stopRecording();
  const Recording* recording() const { return recording_.get(); }

  PanelState state() const { return state_; }
  // Takes the readings the runner has taken since (feed and recording).
  void drain();
  // Brings the texts and plots up to the feed when it changed.
  void refresh();

  // The plots together (to export or print), the whole page, and the
  // statistics and σ(τ) table as CSV.
  QWidget* plots() const { return plots_; }
  std::string statisticsCsv() const;
  std::string stabilityCsv() const;

  // What the reading panel shows now (for the tests and the status bar).
  QString frequencyText() const;
  QString statusText() const;
  QString detailsText() const;  // "gate 10 ms   resolution 100 Hz"
  bool frequencyGreyed() const;
  QString offsetText() const;
  QString recordingText() const;

 signals:
  // Writing the recording failed; it has stopped.
  void recordingFailed(const QString& message);

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void take(const engine::Reading& reading);
  // Writes to the recording, if any: a reading, or the mark of a pause.
  void record(const engine::Reading& reading, bool pauseMark);
  void onState(ModuleRunner::State state);
  void showCalibration();
  void setState(PanelState state);
  void showReading();
  // Whether the reply in flight is overdue: "waiting for reply (2.1 s)", to
  // the tenth of a second, else empty.
  std::string waitingText() const;
  void showStatistics();
  void showGateBlocks();
  void showStabilityTable();
  QWidget* makeReadingBox();
  QWidget* makePlots();

  monitor::Feed feed_;
  ModuleRunner* runner_ = nullptr;
  PanelState state_ = PanelState::Starting;
  std::optional<engine::Reading> lastOk_;
  std::string failure_;
  std::string waiting_;          // as shown
  std::set<double> autoBlocks_;  // where the blocks begin whose gate Auto chose
  double lastBlock_ = -1;        // where the latest block began
  std::unique_ptr<Recording> recording_;
  monitor::Span span_ = monitor::Span::Last1min;
  uint64_t shownGeneration_ = ~uint64_t{0};
  bool stateChanged_ = true;
  uint64_t frames_ = 0;  // refresh() calls
  uint64_t tableGeneration_ = ~uint64_t{0};

  QWidget* leftBox_ = nullptr;
  QLabel* frequency_ = nullptr;
  QLabel* unit_ = nullptr;
  QLabel* calibration_ = nullptr;
  QLabel* details_ = nullptr;
  QLabel* offset_ = nullptr;
  QLabel* status_ = nullptr;
  QLabel* recordingLabel_ = nullptr;
  QTableWidget* table_ = nullptr;
  QTableWidget* blocks_ = nullptr;  // the statistics of each gate's readings
  QLabel* mixed_ = nullptr;         // says when the time window mixes gates
  QToolButton* follow_ = nullptr;
  monitor::TrendView* trend_ = nullptr;
  monitor::HistogramView* histogram_ = nullptr;
  monitor::StabilityView* stability_ = nullptr;
  QTableWidget* stabilityTable_ = nullptr;  // the points of stability_
  QWidget* plots_ = nullptr;
};

}  // namespace monitor_app
