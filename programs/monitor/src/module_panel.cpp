#include "monitor_app/module_panel.h"

#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <utility>

#include "engine/calibration.h"

#include "monitor/histogram_view.h"
#include "monitor/stability_view.h"
#include "monitor/trend_view.h"
#include "monitor_app/recording.h"
#include "monitor_app/statistics_text.h"
#include "monitor_app/table_copy.h"

namespace monitor_app {
namespace {

// The stability plot is repainted every this many refreshes.
constexpr uint64_t kStabilityEvery = 10;
// And the statistics table every this many.
constexpr uint64_t kStatisticsEvery = 4;

QString Text(const std::string& text) {
  return QString::fromStdString(text);
}

// The colour of a status: the palette's own text while measuring, a warm one
// for readings that did not come, a red one for a module that is gone.
QColor StatusColour(PanelState state, const QPalette& palette) {
  switch (state) {
    case PanelState::Timeout:
    case PanelState::Overflow:
      return QColor(0xd0, 0x80, 0x00);
    case PanelState::Lost:
    case PanelState::Failed:
      return QColor(0xd0, 0x30, 0x30);
    default:
      return palette.color(QPalette::WindowText);
  }
}

}  // namespace

ModulePanel::ModulePanel(QWidget* parent) : QWidget(parent) {
  auto* layout = new QHBoxLayout(this);
  auto* left = new QVBoxLayout;
  left->addWidget(makeReadingBox());
  table_ = new QTableWidget(static_cast<int>(StatisticsRows().size()), 2, this);
  table_->setObjectName(QStringLiteral("statistics"));
  QStringList rows;
  for (const auto& row : StatisticsRows()) rows << Text(row);
  table_->setVerticalHeaderLabels(rows);
  table_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
  table_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  table_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  // Every row in view where the height allows, else a scroll bar says that
  // there are more; the list of gates below takes what height is left.
  table_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  MakeCopyable(table_);
  left->addWidget(table_);
  mixed_ = new QLabel(this);
  mixed_->setObjectName(QStringLiteral("mixedGates"));
  mixed_->setWordWrap(true);
  left->addWidget(mixed_);
  auto* perGate = new QLabel(QStringLiteral("Statistics per gate"), this);
  perGate->setFont([this] {
    QFont bold = font();
    bold.setBold(true);
    return bold;
  }());
  left->addWidget(perGate);
  blocks_ = new QTableWidget(0, static_cast<int>(GateBlockColumns().size()), this);
  blocks_->setObjectName(QStringLiteral("gateBlocks"));
  QStringList columns;
  for (const auto& column : GateBlockColumns()) columns << Text(column);
  blocks_->setHorizontalHeaderLabels(columns);
  blocks_->verticalHeader()->hide();
  blocks_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  blocks_->horizontalHeader()->setStretchLastSection(true);
  blocks_->setMinimumHeight(3 * blocks_->fontMetrics().height());
  MakeCopyable(blocks_);
  left->addWidget(blocks_, 1);
  auto* leftBox = new QWidget(this);
  leftBox->setLayout(left);
  leftBox->setFixedWidth(400);
  leftBox_ = leftBox;
  layout->addWidget(leftBox);
  layout->addWidget(makePlots(), 1);
  setSpan(span_);
}

ModulePanel::~ModulePanel() = default;

void ModulePanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The reading grows with the window: on a large screen it is read from
  // across the bench, and the left column is as wide as it needs.
  const double share = std::clamp((width() - 1000) / 900.0, 0.0, 1.0);
  leftBox_->setFixedWidth(static_cast<int>(400 + 200 * share));
  QFont big = frequency_->font();
  big.setPointSize(static_cast<int>(26 + 18 * share));
  frequency_->setFont(big);
}

QWidget* ModulePanel::makeReadingBox() {
  auto* box = new QWidget(this);
  auto* v = new QVBoxLayout(box);
  v->setContentsMargins(0, 0, 0, 0);
  auto* line = new QHBoxLayout;
  frequency_ = new QLabel(QStringLiteral("\u2014"), box);
  frequency_->setObjectName(QStringLiteral("frequency"));
  QFont big = QFontDatabase::systemFont(QFontDatabase::FixedFont);
  big.setPointSize(26);
  big.setBold(true);
  frequency_->setFont(big);
  frequency_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  unit_ = new QLabel(QStringLiteral("Hz"), box);
  QFont unitFont = font();
  unitFont.setPointSize(16);
  unit_->setFont(unitFont);
  // What the reading is corrected by, beside it.
  calibration_ = new QLabel(box);
  calibration_->setObjectName(QStringLiteral("calibration"));
  line->addWidget(frequency_);
  line->addWidget(unit_, 0, Qt::AlignBottom);
  line->addSpacing(12);
  line->addWidget(calibration_, 0, Qt::AlignBottom);
  line->addStretch(1);
  v->addLayout(line);
  details_ = new QLabel(box);
  offset_ = new QLabel(box);
  offset_->setObjectName(QStringLiteral("offset"));
  status_ = new QLabel(box);
  status_->setObjectName(QStringLiteral("status"));
  QFont statusFont = font();
  statusFont.setPointSize(14);
  statusFont.setBold(true);
  status_->setFont(statusFont);
  status_->setWordWrap(true);
  recordingLabel_ = new QLabel(box);
  recordingLabel_->setObjectName(QStringLiteral("recording"));
  recordingLabel_->setWordWrap(true);
  for (QLabel* label : {details_, offset_, status_, recordingLabel_}) v->addWidget(label);
  return box;
}

QWidget* ModulePanel::makePlots() {
  auto* plots = new QWidget(this);
  auto* v = new QVBoxLayout(plots);
  v->setContentsMargins(0, 0, 0, 0);
  trend_ = new monitor::TrendView(plots);
  histogram_ = new monitor::HistogramView(plots);
  stability_ = new monitor::StabilityView(plots);
  trend_->setFeed(&feed_);
  histogram_->setFeed(&feed_);
  stability_->setFeed(&feed_);
  // Zoomed or panned, the trend stays put: this takes it back.
  follow_ = new QToolButton(plots);
  follow_->setObjectName(QStringLiteral("follow"));
  follow_->setText(QStringLiteral("Follow latest"));
  follow_->setToolTip(
      QStringLiteral("Show the latest readings again (End, or double-click the "
                     "trend)"));
  follow_->setEnabled(false);
  connect(follow_, &QToolButton::clicked, this, &ModulePanel::followLatest);
  connect(trend_, &monitor::TrendView::followingChanged, follow_,
          [this](bool following) { follow_->setEnabled(!following); });
  auto* top = new QHBoxLayout;
  top->addStretch(1);
  top->addWidget(follow_);
  v->addLayout(top);
  v->addWidget(trend_, 3);
  // σ(τ) as a plot and as a table of its points, to read off and copy.
  stabilityTable_ = new QTableWidget(0, 6, plots);
  stabilityTable_->setObjectName(QStringLiteral("stabilityTable"));
  stabilityTable_->verticalHeader()->hide();
  stabilityTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
  stabilityTable_->horizontalHeader()->setStretchLastSection(true);
  MakeCopyable(stabilityTable_);
  auto* stabilityTabs = new QTabWidget(plots);
  stabilityTabs->setObjectName(QStringLiteral("stabilityTabs"));
  stabilityTabs->setDocumentMode(true);
  stabilityTabs->addTab(stability_, QStringLiteral("\u03c3(\u03c4) plot"));
  stabilityTabs->addTab(stabilityTable_, QStringLiteral("\u03c3(\u03c4) table"));
  auto* row = new QHBoxLayout;
  row->addWidget(histogram_, 1);
  row->addWidget(stabilityTabs, 1);
  v->addLayout(row, 2);
  plots_ = plots;
  return plots;
}

void ModulePanel::attach(ModuleRunner* runner) {
  runner_ = runner;
  connect(runner, &ModuleRunner::stateChanged, this, [this, runner](ModuleRunner::State state) {
    drain();  // the readings before the change first
    if (runner == runner_) onState(state);
    if (runner == runner_ && state == ModuleRunner::State::Measuring) showCalibration();
  });
  connect(runner, &ModuleRunner::calibrationChanged, this, [this, runner] {
    if (runner == runner_) showCalibration();
  });
}

void ModulePanel::showCalibration() {
  const auto c = runner_->calibration();
  std::string text = engine::StatusText(c);
  const int64_t now = std::chrono::duration_cast<std::chrono::microseconds>(
                          std::chrono::system_clock::now().time_since_epoch())
                          .count();
  if (c && engine::IsStale(*c, now)) text += " \u2014 over a year old";
  calibration_->setText(QString::fromStdString(text));
}

QString ModulePanel::calibrationText() const {
  return calibration_->text();
}

void ModulePanel::showLog(const std::vector<engine::Reading>& readings) {
  for (const engine::Reading& reading : readings) take(reading);
  setState(PanelState::Log);
}

void ModulePanel::drain() {
  if (!runner_) return;
  for (const ModuleRunner::Taken& taken : runner_->takeReadings()) {
    if (taken.pauseMark) {
      record(taken.reading, true);  // the feed's trend breaks at the pause by itself
    } else {
      take(taken.reading);
    }
  }
}

void ModulePanel::take(const engine::Reading& reading) {
  feed_.add(reading);
  // A block begun while the module measured at Auto: Auto changed the gate.
  if (const auto& blocks = feed_.gateBlocks();
      !blocks.empty() && blocks.back().first != lastBlock_) {
    lastBlock_ = blocks.back().first;
    if (runner_ && runner_->gate() == engine::Gate::Auto) autoBlocks_.insert(lastBlock_);
  }
  if (reading.status == engine::ReadingStatus::Ok) lastOk_ = reading;
  if (state_ != PanelState::Log && state_ != PanelState::Paused) setState(StateOf(reading.status));
  record(reading, false);
}

void ModulePanel::record(const engine::Reading& reading, bool pauseMark) {
  if (!recording_) return;
  std::string error;
  if (!(pauseMark ? recording_->writePause(reading, error) : recording_->write(reading, error))) {
    recording_.reset();
    stateChanged_ = true;
    emit recordingFailed(Text(error));
  }
}

void ModulePanel::onState(ModuleRunner::State state) {
  switch (state) {
    case ModuleRunner::State::Measuring:
      setState(PanelState::Starting);
      break;
    case ModuleRunner::State::Paused:
      setState(PanelState::Paused);
      break;
    case ModuleRunner::State::Lost:
      setState(PanelState::Lost);
      break;
    case ModuleRunner::State::Failed:
      setState(PanelState::Failed);
      break;
    case ModuleRunner::State::Idle:
      setState(PanelState::Starting);
      break;
  }
}

void ModulePanel::setState(PanelState state) {
  if (state == state_) return;
  state_ = state;
  stateChanged_ = true;
}

void ModulePanel::showStartFailure(const std::string& text) {
  failure_ = text;
  setState(PanelState::Failed);
  stateChanged_ = true;
  refresh();
}

void ModulePanel::setNominal(double hz) {
  feed_.setNominal(hz);
}

void ModulePanel::setSpan(monitor::Span span) {
  span_ = span;
  trend_->setSpan(span);
  histogram_->setSpan(span);
  stateChanged_ = true;
}

void ModulePanel::setDeviation(monitor::Deviation deviation) {
  stability_->setDeviation(deviation);
  showStabilityTable();
}

void ModulePanel::setShowOffset(bool offset) {
  trend_->setShowOffset(offset);
}

void ModulePanel::followLatest() {
  trend_->follow();
}

bool ModulePanel::followingLatest() const {
  return trend_->following();
}

void ModulePanel::clearStatistics() {
  feed_.clear();
  lastOk_.reset();
  autoBlocks_.clear();
  lastBlock_ = -1;
}

bool ModulePanel::startRecording(const std::string& path, const timing::ClockSync& clock,
                                 const std::string& host,
                                 const std::optional<engine::Calibration>& calibration,
                                 bool applied, std::string& error) {
  recording_ = Recording::Start(path, error, clock, host, calibration, applied);
  stateChanged_ = true;
  return recording_ != nullptr;
}

std::string ModulePanel::stopRecording() {
  if (!recording_) return {};
  drain();  // what was taken before the stop is in the log
  std::string summary = recording_ ? recording_->summary() : std::string();
  recording_.reset();
  stateChanged_ = true;
  return summary;
}

std::string ModulePanel::waitingText() const {
  const bool waits = state_ == PanelState::Starting || state_ == PanelState::Measuring ||
                     state_ == PanelState::Timeout || state_ == PanelState::Overflow;
  const std::optional<double> waited = runner_ && waits ? runner_->secondsWaiting() : std::nullopt;
  if (!waited) return {};
  const std::optional<engine::Reading> last = feed_.last();
  const auto overdue =
      OverdueSeconds(*waited, DueSeconds(runner_->gate(), last ? last->gateSeconds : 0));
  return overdue ? WaitingText(*overdue) : std::string();
}

void ModulePanel::refresh() {
  const uint64_t generation = feed_.generation();
  // An overdue reply changes what is shown while nothing comes.
  if (std::string waiting = waitingText(); waiting != waiting_) {
    waiting_ = std::move(waiting);
    stateChanged_ = true;
  }
  const bool stateChanged = std::exchange(stateChanged_, false);
  if (generation != shownGeneration_ || stateChanged) {
    shownGeneration_ = generation;
    showReading();
    trend_->refresh();
    histogram_->refresh();
  }
  // The table's numbers are read, not watched: five times a second, and
  // brought up to date after the readings stop.
  const uint64_t frame = frames_++;
  if ((generation != tableGeneration_ && frame % kStatisticsEvery == 0) || stateChanged) {
    tableGeneration_ = generation;
    showStatistics();
  }
  // σ(τ) moves slowly once past its first points: twice a second is enough
  // (the plot repaints only when the feed changed since it last painted).
  if (frame % kStabilityEvery == 0 || stateChanged) {
    stability_->refresh();
    if (stabilityTable_->isVisible() || stabilityTable_->rowCount() == 0) showStabilityTable();
  }
}

void ModulePanel::showReading() {
  const bool current = !frequencyGreyed();
  if (lastOk_) {
    frequency_->setText(Text(FrequencyDigits(lastOk_->frequencyHz, lastOk_->resolutionHz)));
    std::string details = current ? "gate " : "last reading: gate ";
    details += GateText(lastOk_->gateSeconds);
    details += "   resolution ";
    details += FrequencyDigits(lastOk_->resolutionHz, lastOk_->resolutionHz);
    details += " Hz";
    details_->setText(Text(details));
    offset_->setText(
        Text(OffsetText(lastOk_->frequencyHz, feed_.nominal(), lastOk_->resolutionHz)));
  } else {
    frequency_->setText(QStringLiteral("\u2014"));
    details_->clear();
    offset_->clear();
  }
  // An old number stays for reference, greyed, never as the current one.
  QPalette palette = frequency_->palette();
  palette.setColor(
      QPalette::WindowText,
      this->palette().color(current ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
  frequency_->setPalette(palette);
  unit_->setPalette(palette);
  offset_->setPalette(palette);

  QString status = Text(StateText(state_));
  if (state_ == PanelState::Failed && !failure_.empty())
    status += QStringLiteral(": ") + Text(failure_);
  // A time-out stays in view while the next reply is awaited in turn.
  if (!waiting_.empty()) {
    status = state_ == PanelState::Timeout || state_ == PanelState::Overflow
                 ? status + QStringLiteral(" \u00b7 ") + Text(waiting_)
                 : Text(waiting_);
  }
  status_->setText(status);
  // A wrapped label gets the height of all its lines.
  status_->setMinimumHeight(status_->heightForWidth(std::max(status_->width(), 360)));
  QPalette statusPalette = status_->palette();
  statusPalette.setColor(
      QPalette::WindowText,
      StatusColour(waiting_.empty() ? state_ : PanelState::Timeout, this->palette()));
  status_->setPalette(statusPalette);
  recordingLabel_->setText(recordingText());
}

QString ModulePanel::frequencyText() const {
  return frequency_->text();
}

QString ModulePanel::statusText() const {
  return status_->text();
}

QString ModulePanel::detailsText() const {
  return details_->text();
}

QString ModulePanel::offsetText() const {
  return offset_->text();
}

bool ModulePanel::frequencyGreyed() const {
  return !ShowsCurrent(state_) || !waiting_.empty();
}

QString ModulePanel::recordingText() const {
  if (!recording_) return {};
  return QStringLiteral("\u25cf Recording to %1: %2 readings")
      .arg(Text(recording_->path()))
      .arg(recording_->written());
}

}  // namespace monitor_app
