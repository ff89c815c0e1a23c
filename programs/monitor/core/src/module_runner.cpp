#include "monitor_app/module_runner.h"

#include <QSocketNotifier>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "metrics/module_record.h"

namespace monitor_app {

ModuleRunner::ModuleRunner(std::string configurationFile, std::string serial,
                           report::Listener* listener, QObject* parent)
    : QObject(parent), serial_(serial), session_(std::move(configurationFile), listener, serial) {
  qRegisterMetaType<engine::Reading>();
  qRegisterMetaType<State>();
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);
  connect(&timer_, &QTimer::timeout, this, &ModuleRunner::step);
}

ModuleRunner::~ModuleRunner() = default;

engine::StartFailure ModuleRunner::start() {
  const engine::StartFailure failure = session_.start();
  if (failure != engine::StartFailure::None) {
    setState(State::Failed);
    return failure;
  }
  if (serial_.empty()) serial_ = session_.serialNumber();
  publishState();
  state_ = State::Idle;
  setRunning(true);
  return failure;
}

void ModuleRunner::setRunning(bool running) {
  running_ = running;
  if (state_ == State::Failed || state_ == State::Lost) return;
  setState(running ? State::Measuring : State::Paused);
  if (running && !session_.reading()) beginNext();
}

void ModuleRunner::setMetrics(metrics::Board* board, std::size_t index) {
  board_ = board;
  metricsIndex_ = index;
}

void ModuleRunner::publishState() {
  if (board_) board_->setState(metricsIndex_, serial_, session_.channelOpen());
}

std::vector<engine::Reading> ModuleRunner::takeReadings() {
  std::vector<engine::Reading> out;
  const std::lock_guard<std::mutex> lock(takenMutex_);
  out.swap(taken_);
  return out;
}

void ModuleRunner::setState(State state) {
  if (state == state_) return;
  state_ = state;
  emit stateChanged(state);
}

// One look at the module: collect a reading that is over, come back after a
// loss when an attempt is due, and begin the next reading.
void ModuleRunner::step() {
  if (session_.reading()) {
    const std::optional<engine::Reading> reading = session_.pass();
    if (!reading) {
      waitFor(session_.wake());
      return;
    }
    if (notifier_) notifier_->setEnabled(false);
    const engine::Reading& taken = *reading;
    if (board_) {
      board_->add(metricsIndex_, taken, metrics::MonotonicSeconds(), session_.channelOpen());
    }
    if (taken.status == engine::ReadingStatus::Gap) setState(State::Lost);
    {
      const std::lock_guard<std::mutex> lock(takenMutex_);
      taken_.push_back(taken);
    }
    emit readingTaken(taken);
  }
  beginNext();
}

void ModuleRunner::beginNext() {
  if (state_ == State::Failed) return;
  if (!session_.channelOpen()) {
    setState(State::Lost);
    if (session_.reconnectIfDue() != engine::Reconnect::Back) {
      waitSeconds(session_.nextReconnectSeconds() - session_.runSeconds());
      return;
    }
    publishState();
    setState(running_ ? State::Measuring : State::Paused);
  }
  if (!running_) return;
  session_.begin(gate_);
  waitFor(session_.wake());
}

void ModuleRunner::waitFor(const Freq_Cnt::Wake& wake) {
  if (wake.fd >= 0) {
    if (!notifier_ || notifier_->socket() != wake.fd) {
      notifier_ =
          std::make_unique<QSocketNotifier>(wake.fd, QSocketNotifier::Read);  // in this thread
      connect(notifier_.get(), &QSocketNotifier::activated, this, &ModuleRunner::step);
    }
    notifier_->setEnabled(true);
  } else if (notifier_) {
    notifier_->setEnabled(false);
  }
  const timing::Nanos left = wake.at - session_.pacer().clock().now();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(left).count();
  // Rounded up, so that the timer never fires before the moment has come.
  timer_.start(static_cast<int>(std::max<int64_t>(0, (micros + 999) / 1000)));
}

void ModuleRunner::waitSeconds(double seconds) {
  if (notifier_) notifier_->setEnabled(false);
  timer_.start(static_cast<int>(std::ceil(std::max(0.0, seconds) * 1000)));
}

}  // namespace monitor_app
