// One acquisition loop over several sessions: it begins each module's
// readings at its own pace, waits on every module's descriptor and deadline
// at once, hands each reading that ends to the outputs, and keeps the limits
// of the run. A lost module comes back by the one reconnect policy (a quiet
// attempt at most once a second), each attempt on a thread of its own, so
// that a module being configured (an FPGA load takes most of a second) never
// holds up the others' readings: it simply has none in flight meanwhile.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <poll.h>

#include "engine/reading.h"
#include "engine/session.h"
#include "measure/pacer.h"

namespace engine {

class Acquisition;

// Where readings go: a log, a feed, a board, a summary, a status line. Every
// call comes from the thread that runs the acquisition; `module` is the
// index add() gave.
class Output {
 public:
  virtual ~Output() = default;
  // A reading that has just ended (a gap too: the module was lost).
  virtual void take(std::size_t module, const Reading& reading) = 0;
  // After each wait, once its readings were taken.
  virtual void flush() {}
  // The run is over (called once, after the last reading).
  virtual void finish() {}
  // The module was lost (its channel closed) / is measuring again.
  virtual void lost(std::size_t /*module*/) {}
  virtual void back(std::size_t /*module*/) {}
  // An attempt to bring the lost module back failed, and why (each attempt:
  // an output that says so tells the user once, not each second).
  virtual void stillLost(std::size_t /*module*/, StartFailure /*why*/) {}
  // The start() of the module is over: measuring (None) or failed.
  virtual void started(std::size_t /*module*/, StartFailure /*failure*/) {}
  // False once the output cannot go on (a write failed): the run then ends
  // at once, with the readings in flight left unread.
  virtual bool healthy() const { return true; }
};

struct AcquisitionLimits {
  std::optional<uint64_t> samples;                   // readings per module (gaps not counted)
  std::optional<std::chrono::nanoseconds> duration;  // of each module's run
  std::chrono::nanoseconds interval{0};              // from one reading's start to the next
  bool reconnect = true;                             // false: a lost module ends the run
  // The run goes on with no module measuring (modules may come later, and a
  // window may pause them all) until stop() or abandon().
  bool untilStopped = false;
};

class Acquisition {
 public:
  enum class End {
    Done,          // every module reached the limits (or none was left running)
    Stopped,       // stop(): the readings in flight were finished
    Abandoned,     // abandon(): the readings in flight were left
    ModuleLost,    // a module was lost and the limits say not to reconnect
    OutputFailed,  // an output was no longer healthy
  };
  enum class ModuleState { Measuring, Paused, Lost, Reconnecting, Finished, Starting, Failed };

  explicit Acquisition(AcquisitionLimits limits = {});
  ~Acquisition();  // waits for reconnect attempts still under way
  Acquisition(const Acquisition&) = delete;
  Acquisition& operator=(const Acquisition&) = delete;

  // The pacer whose clock every session of the run must use (set it before
  // the session starts, so that its run seconds count from the same clock).
  Freq_Cnt::Pacer& pacer() { return pacer_; }

  // How a module's readings are waited for: in exec()'s one wait, or in the
  // session's own (readNow(): for a front end that reads only when asked and
  // serves its clients meanwhile).
  enum class Waiting { Loop, Session };

  // A module, started or not (one that is not measuring is reconnected by
  // the policy); the index outputs are told. Before exec() or readNow(), or
  // on the loop's thread (post()). `running`: false adds it paused.
  std::size_t add(Session& session, Gate gate, Waiting waiting = Waiting::Loop,
                  bool running = true);
  // Starts a module added unstarted (or whose start failed) on a thread of
  // its own, as a reconnect attempt runs; the outputs are told started()
  // when it is over. A failed module stays out of the run (no reconnect)
  // until it is started again. On the loop's thread, or before exec().
  void start(std::size_t module);
  // Before exec(), or on the loop's thread.
  void addOutput(Output& output);
  // Runs `work` on the loop's thread at its next turn, before it begins any
  // reading (from any thread; the wait is woken for it). Work still queued
  // when the run ends is not run.
  void post(std::function<void()> work);
  // Also wakes the wait when `fd` is readable, and calls `readable` then (a
  // signal watcher's descriptor, say).
  void wakeOn(int fd, std::function<void()> readable);

  // Runs until the run ends; then finish() to every output.
  End exec();
  // One reading of the module now, in the session's own wait, handed to the
  // outputs as exec() hands them. While the module is lost: nothing, and an
  // attempt to come back begins on its own thread when one is due; a later
  // call takes up its outcome.
  std::optional<Reading> readNow(std::size_t module, Gate gate);
  // A module read with readNow(), looked at without a reading, so that its
  // state is current while no one asks for readings: an attempt that is over
  // is taken up (back() to the outputs), a lost module begins its next
  // attempt when one is due, and an open channel is asked whether the module
  // is still there; one that is gone gives its gap and lost(), as a reading
  // would. Never while a readNow() of the same module is under way.
  void poll(std::size_t module);

  // From any thread. stop(): begin no more readings, finish those in flight.
  // abandon(): end at once. Both wake the wait.
  void stop();
  void abandon();
  // A module's gate from its next reading on; paused, it begins none.
  void setGate(std::size_t module, Gate gate);
  void setRunning(std::size_t module, bool running);
  Gate gate(std::size_t module) const;
  ModuleState state(std::size_t module) const;

  std::size_t size() const { return modules_.size(); }
  Session& session(std::size_t module);
  // The readings of the module so far (gaps not counted).
  uint64_t readings(std::size_t module) const;
  // The module that was lost when the run ended with ModuleLost.
  std::size_t lostModule() const { return lostModule_; }

 private:
  struct Module;
  void look(Module& m);
  bool limitReached(Module& m);
  void beginAttempt(Module& m, bool starting);
  bool settleAttempt(Module& m);
  Module& at(std::size_t module) const;
  void runPosted();
  void wait();
  void collect(Module& m, timing::Nanos now);
  bool deliver(Module& m, const Reading& reading, End& end);
  void wakeUp();

  AcquisitionLimits limits_;
  Freq_Cnt::PollPacer pacer_;
  std::vector<std::unique_ptr<Module>> modules_;  // grown on the loop's thread only
  mutable std::mutex modulesMutex_;               // for the other threads' look-ups
  std::mutex postedMutex_;
  std::vector<std::function<void()>> posted_;
  std::vector<Output*> outputs_;
  struct Watch {
    int fd;
    std::function<void()> readable;
  };
  std::vector<Watch> watches_;
  std::vector<pollfd> fds_;      // the wait's, kept from one wait to the next
  std::vector<Module*> polled_;  // the module of each of fds_ after the watches
  int wakeFd_ = -1;              // an eventfd: stop(), abandon(), a reconnect attempt's end
  std::atomic<int> stops_{0};
  std::atomic<bool> abandoned_{false};
  std::size_t lostModule_ = 0;
};

}  // namespace engine
