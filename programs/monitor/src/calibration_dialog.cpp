#include "monitor_app/calibration_dialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>

#include "cmdline/cmdline.h"
#include "monitor_app/calibration_run.h"
#include "monitor_app/module_runner.h"

namespace monitor_app {

namespace {

int64_t NowMicros() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

}  // namespace

CalibrationDialog::CalibrationDialog(std::vector<Module> modules, int chosen, Store store,
                                     QWidget* parent)
    : QDialog(parent), modules_(std::move(modules)), store_(std::move(store)) {
  setMinimumWidth(520);
  auto* v = new QVBoxLayout(this);
  intro_ = new QLabel(this);
  intro_->setObjectName(QStringLiteral("intro"));
  intro_->setWordWrap(true);
  v->addWidget(intro_);
  auto* form = new QFormLayout;
  if (modules_.size() > 1) {
    moduleBox_ = new QComboBox(this);
    moduleBox_->setObjectName(QStringLiteral("module"));
    for (const Module& m : modules_) moduleBox_->addItem(m.name);
    moduleBox_->setCurrentIndex(chosen);
    connect(moduleBox_, &QComboBox::currentIndexChanged, this, &CalibrationDialog::chooseModule);
    form->addRow(tr("Module"), moduleBox_);
  }
  reference_ = new QLineEdit(this);
  reference_->setObjectName(QStringLiteral("reference"));
  reference_->setPlaceholderText(QStringLiteral("10 MHz"));
  duration_ = new QLineEdit(QStringLiteral("10m"), this);
  duration_->setObjectName(QStringLiteral("duration"));
  uncertainty_ = new QLineEdit(this);
  uncertainty_->setObjectName(QStringLiteral("uncertainty"));
  uncertainty_->setPlaceholderText(tr("e.g. 1e-9 or 0.001ppm; empty: the whole duration"));
  form->addRow(tr("Reference frequency"), reference_);
  form->addRow(tr("Duration (at most)"), duration_);
  form->addRow(tr("Target uncertainty"), uncertainty_);
  v->addLayout(form);
  progressBar_ = new QProgressBar(this);
  progressBar_->setRange(0, 1000);
  progressBar_->setValue(0);
  v->addWidget(progressBar_);
  progress_ = new QLabel(this);
  progress_->setObjectName(QStringLiteral("progress"));
  v->addWidget(progress_);
  result_ = new QLabel(this);
  result_->setObjectName(QStringLiteral("result"));
  result_->setWordWrap(true);
  result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  v->addWidget(result_);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, this);
  startButton_ = buttons->addButton(tr("Start"), QDialogButtonBox::ActionRole);
  connect(startButton_, &QPushButton::clicked, this, &CalibrationDialog::start);
  connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
  v->addWidget(buttons);
  chooseModule(std::clamp(chosen, 0, static_cast<int>(modules_.size()) - 1));
}

void CalibrationDialog::chooseModule(int index) {
  if (index < 0 || index >= static_cast<int>(modules_.size()) || index == chosen_ || running()) {
    return;
  }
  chosen_ = index;
  if (moduleBox_) moduleBox_->setCurrentIndex(index);
  const QString& name = modules_[static_cast<std::size_t>(index)].name;
  setWindowTitle(tr("Calibrate the timebase of %1").arg(name));
  intro_->setText(
      tr("Feed a known reference (a GPS-disciplined oscillator, a rubidium standard) to the input "
         "of %1. The readings it gives at the current gate are compared with it.")
          .arg(name));
  result_->clear();
  // Readings come from the engine's thread, each one queued to this one.
  disconnect(readings_);
  readings_ = connect(runner(), &ModuleRunner::readingTaken, this, &CalibrationDialog::onReading,
                      Qt::QueuedConnection);
}

CalibrationDialog::~CalibrationDialog() = default;

void CalibrationDialog::start() {
  const std::optional<std::chrono::nanoseconds> duration =
      cmdline::ParseDuration(duration_->text().trimmed());
  const GoalInput in = ReadGoal(reference_->text().toStdString(),
                                duration ? std::chrono::duration<double>(*duration).count() : 0.0,
                                uncertainty_->text().toStdString());
  if (!duration) {
    result_->setText(tr("duration: \"%1\" is no time (90s, 10m, 1h)").arg(duration_->text()));
    return;
  }
  if (!in.goal) {
    result_->setText(QString::fromStdString(in.problem));
    return;
  }
  goalSeconds_ = in.goal->seconds;
  shownAt_ = 0;
  result_->clear();
  progress_->setText(tr("waiting for the first reading"));
  progressBar_->setValue(0);
  startButton_->setEnabled(false);
  for (QLineEdit* field : {reference_, duration_, uncertainty_}) field->setEnabled(false);
  if (moduleBox_) moduleBox_->setEnabled(false);
  run_ = std::make_unique<CalibrationRun>(*in.goal, runner()->calibration());
}

bool CalibrationDialog::running() const {
  return run_ && !run_->over();
}

QString CalibrationDialog::resultText() const {
  return result_->text();
}

void CalibrationDialog::onReading(const engine::Reading& reading) {
  if (!run_ || run_->over()) return;
  if (run_->add(reading)) {
    finish();
    return;
  }
  // The progress line ten times a second of run time.
  if (run_->seconds() < shownAt_ + 0.1 && run_->readings() > 1) return;
  shownAt_ = run_->seconds();
  progress_->setText(QString::fromStdString(run_->progress()));
  progressBar_->setValue(static_cast<int>(std::min(1.0, run_->seconds() / goalSeconds_) * 1000));
}

void CalibrationDialog::finish() {
  if (!run_) return;
  progress_->setText(QString::fromStdString(run_->progress()));
  progressBar_->setValue(1000);
  const CalibrationRun::Outcome outcome = run_->conclude(runner()->serial(), NowMicros());
  QString text = QString::fromStdString(outcome.message);
  bool stored = false;
  if (outcome.calibration) {
    std::string where, error;
    stored = store_(*runner(), *outcome.calibration, where, error);
    text += stored ? tr("\nstored in %1").arg(QString::fromStdString(where))
                   : tr("\n%1; nothing stored").arg(QString::fromStdString(error));
  }
  result_->setText(text);
  adjustSize();  // the result's lines in full
  startButton_->setEnabled(true);
  for (QLineEdit* field : {reference_, duration_, uncertainty_}) field->setEnabled(true);
  if (moduleBox_) moduleBox_->setEnabled(true);
  emit finished(stored);
}

}  // namespace monitor_app
