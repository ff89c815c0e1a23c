// A run of measurements on one module for a program without a window: connect
// as the meter does, take readings one at a time as records, and come back
// after the module was lost. Each session owns its module object, so several
// run side by side in one process; its faults go to the listener it is given.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "engine/calibration.h"
#include "engine/reading.h"
#include "link/module.h"
#include "measure/exchange.h"
#include "measure/exchange_step.h"
#include "measure/pacer.h"
#include "report/report.h"
#include "timing/clock.h"

namespace engine {

enum class StartFailure {
  None,
  NoConfigurationFile,  // the FPGA configuration file is not there
  NoModule,             // the programming library found or configured no module
  ChannelNotFound,      // no channel A matched, or it did not open
};

enum class Reconnect {
  NotDue,     // the channel is open, or the last attempt was less than a second ago
  StillLost,  // an attempt was made and failed
  Back,       // an attempt was made and the module is measuring again
};

class Session {
 public:
  // `configurationFile`: the FPGA configuration file (a path, relative to the
  // working directory unless absolute). `listener` takes every fault of the
  // session (nullptr: none). `serial` chooses the module by the serial number
  // a scan shows; "" takes the first module found.
  Session(std::string configurationFile, report::Listener* listener, std::string serial = {});
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The wait between two polls of the receive queue (default: the session's
  // own event-loop wait). The pacer must outlive the session.
  void setPacer(Freq_Cnt::Pacer* pacer);
  Freq_Cnt::Pacer& pacer();
  // Wall-clock time in microseconds since 1970 UTC (default: the system's).
  void setUtcSource(std::function<int64_t()> utcMicros);

  // Where the module's timebase calibration comes from: once channel A is
  // open (at each start and reconnect), `lookup` is asked for the module's
  // serial number, and what it gives corrects every ok reading from then on
  // (engine::Correct: the frequency corrected, the count raw). Without a
  // lookup, or when it gives nothing, the readings are raw. Set it before
  // start().
  using CalibrationLookup = std::function<std::optional<Calibration>(const std::string& serial)>;
  void setCalibrationLookup(CalibrationLookup lookup) { lookup_ = std::move(lookup); }
  // The calibration the readings are corrected by now (nothing: raw).
  const std::optional<Calibration>& calibration() const { return calibration_; }
  // A calibration of the module made while it measures: its readings are
  // corrected by `calibration` from the next one on (nothing: raw). The
  // lookup should give it too, for the next start or reconnect.
  void setCalibration(std::optional<Calibration> calibration) {
    calibration_ = std::move(calibration);
  }

  // The FPGA configuration file of the next start() or reconnect.
  void setConfigurationFile(std::string configurationFile) { file_ = std::move(configurationFile); }
  // Configures the module (three attempts) and opens channel A (three name
  // candidates, then a drain); the run's clock starts here.
  StartFailure start();
  // One attempt to come back after the module was lost: configuration and
  // channel, as at the start. True when measuring again.
  bool reconnect();
  // Why the last start() or reconnect attempt failed (None: it did not, or
  // there was none). A configuration file that is there but cannot be read
  // is NoConfigurationFile, as a missing one is.
  StartFailure lastFailure() const { return lastFailure_; }
  // The reconnect policy of every front end: while the channel is closed, a
  // quiet attempt (its faults are not passed on) at most once a second.
  Reconnect reconnectIfDue();
  // When the next attempt is due, in run seconds.
  double nextReconnectSeconds() const { return nextReconnect_; }
  bool channelOpen() const;
  // Whether the module is still there, asked without a reading (a query of
  // its receive queue): a module that is gone closes the channel as a failed
  // reading does, with the same faults. False once the channel is closed.
  bool present();

  // One reading with the gate's rule. A lost module (the channel closed by a
  // driver failure, now or before) gives a gap without waiting; a reply that
  // does not come, or comes too long after its gate, gives a time-out (and a
  // time-out fault); a full-scale count gives an overflow. Whatever waits in
  // the queue before the gate code goes out is dropped, and so is a reply
  // that comes sooner than the gate time allows. `giveUp` ends the wait
  // early; the record then says time-out (or gap) and is not a measurement.
  // After an exchange that ended without its reply, that reply is still owed:
  // the next reading sends no gate code but waits until the reply has come or
  // cannot come any more (Freq_Cnt::OwedReplyWait), drops it, and is a
  // time-out with a fault of its own ("resynchronised ..."); the reading after
  // it measures again.
  Reading read(Gate gate, const Freq_Cnt::GiveUp& giveUp = {});

  // The same reading without a wait of its own, for one loop that drives
  // several sessions: begin() sends the first gate code; pass() collects what
  // has arrived whenever the descriptor of wake() is readable or its moment
  // has come, and gives the record once the reading is over. No events are
  // processed on the way.
  void begin(Gate gate);
  std::optional<Reading> pass();
  bool reading() const { return inFlight_.has_value() || resyncing_; }
  Freq_Cnt::Wake wake() const;

  // Where readings stop on purpose (a pause), between two readings: a gap
  // now, at `gate`, with a sequence number of its own, as a lost module's
  // is, so that a log's reader ends the run there.
  Reading pauseMark(Gate gate);

  // The serial number of the module whose channel A is open ("" before).
  const std::string& serialNumber() const;
  // Seconds since start() on the monotonic clock of the reply wait.
  double runSeconds();
  // The module object (for tests and benchmarks that look inside).
  Freq_Cnt::Module& module() { return *module_; }

 private:
  class Relay;
  double since(timing::Nanos t) const;
  timing::Nanos now();
  Reading finish(Reading reading, const Freq_Cnt::CycleResult& cycle);
  Reading gap(Reading reading);
  Reading resynced(Reading reading, timing::Nanos began);
  bool opened(bool open);
  StartFailure connect();

  std::string file_;
  std::unique_ptr<Relay> relay_;
  std::unique_ptr<Freq_Cnt::Module> module_;
  std::unique_ptr<Freq_Cnt::Pacer> ownPacer_;
  Freq_Cnt::Pacer* pacer_ = nullptr;
  std::function<int64_t()> utcMicros_;
  CalibrationLookup lookup_;
  std::optional<Calibration> calibration_;
  timing::Nanos started_{0};
  uint64_t sequence_ = 0;
  double nextReconnect_ = 0;
  StartFailure lastFailure_ = StartFailure::None;
  // The reading begun and not yet over, and its record so far.
  std::optional<Freq_Cnt::CycleInFlight> inFlight_;
  Reading pending_;
  // The reply still owed, and whether the reading begun waits for it (since
  // `resyncBegan_`) instead of measuring.
  Freq_Cnt::OwedReplyWait owed_;
  bool resyncing_ = false;
  timing::Nanos resyncBegan_{0};
};

}  // namespace engine
