// Drives one module's session from an event loop without ever blocking it:
// each reading is begun, then collected whenever the module's descriptor is
// readable or the session's next moment has come (a socket notifier and a
// precise single-shot timer), so that several modules share one thread. The
// monitor runs them in a thread of their own, so that drawing never delays a
// reading; start(), setRunning() and the object's end belong to that thread,
// while state(), gate() and setGate() may be used from any. While the module
// is lost it tries to come back once a second.
#pragma once

#include <QObject>
#include <QTimer>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/reading.h"
#include "engine/session.h"

class QSocketNotifier;

namespace metrics {
class Board;
}

namespace monitor_app {

class ModuleRunner : public QObject {
  Q_OBJECT
 public:
  enum class State { Idle, Measuring, Paused, Lost, Failed };

  // `configurationFile`: the FPGA configuration file; `serial`: the module
  // ("" takes the first found). Faults go to `listener` (may be null).
  ModuleRunner(std::string configurationFile, std::string serial,
               report::Listener* listener = nullptr, QObject* parent = nullptr);
  ~ModuleRunner() override;

  // Connects the module (this blocks for the configuration, as in every
  // front end) and starts measuring; the failure when it could not.
  engine::StartFailure start();
  // Measures on (true) or stops after the reading in flight (false).
  void setRunning(bool running);
  bool running() const { return running_; }
  // The gate of the readings begun from now on.
  void setGate(engine::Gate gate) { gate_ = gate; }
  engine::Gate gate() const { return gate_; }

  State state() const { return state_; }
  // The module's serial number: the one asked for, or once started the one
  // found. Read it from another thread only after start() has returned.
  const std::string& serial() const { return serial_; }
  engine::Session& session() { return session_; }
  // The readings taken since the last call, oldest first (from any thread):
  // a window takes them in batches as it repaints instead of being woken for
  // every one.
  std::vector<engine::Reading> takeReadings();
  // Publishes the module's figures on `board` (thread-safe; it must outlive
  // the runner) as module `index`. Set before the runner starts.
  void setMetrics(metrics::Board* board, std::size_t index);
  std::size_t metricsIndex() const { return metricsIndex_; }

 signals:
  // Emitted in the runner's thread as each reading is taken (it is also
  // kept for takeReadings()).
  void readingTaken(const engine::Reading& reading);
  void stateChanged(monitor_app::ModuleRunner::State state);

 private:
  void step();
  void beginNext();
  void waitFor(const Freq_Cnt::Wake& wake);
  void waitSeconds(double seconds);
  void setState(State state);
  void publishState();

  std::string serial_;
  engine::Session session_;
  std::atomic<engine::Gate> gate_ = engine::Gate::Auto;
  std::atomic<bool> running_ = false;
  std::atomic<State> state_ = State::Idle;
  std::mutex takenMutex_;
  std::vector<engine::Reading> taken_;
  metrics::Board* board_ = nullptr;
  std::size_t metricsIndex_ = 0;
  QTimer timer_{this};  // a child, so that it moves to the runner's thread with it
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace monitor_app
