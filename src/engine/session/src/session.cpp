#include "engine/session.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <array>

#include "engine/connection.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"

namespace engine {
namespace {

int64_t SystemUtcMicros() {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

// False only for a file that is there but cannot be opened for reading (the
// programming library would take it for a module that is not there); a
// missing one is the configuration's own fault to report.
bool Readable(const std::string& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return true;
  const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  ::close(fd);
  return true;
}

constexpr uint32_t kFullScale = 0xFFFFFF;  // the largest count the gateware's 24 bits hold
constexpr double kReconnectSpacing = 1.0;  // seconds between two attempts to reconnect

}  // namespace

// Passes the module's faults on to the session's listener, unless the session
// is trying quietly, and remembers the kinds it saw since it was last asked.
class Session::Relay final : public report::Listener {
 public:
  explicit Relay(report::Listener* out) : out_(out) {}
  void fault(const report::Fault& fault) override {
    seen_[static_cast<std::size_t>(fault.kind)] = true;
    if (!quiet_) report::Deliver(out_, fault);
  }
  void forward(const report::Fault& fault) { report::Deliver(out_, fault); }
  bool saw(report::FaultKind kind) const { return seen_[static_cast<std::size_t>(kind)]; }
  void forget() { seen_.fill(false); }
  void setQuiet(bool quiet) { quiet_ = quiet; }

 private:
  report::Listener* out_;
  // Which kinds came, not every fault: a session that retries for days
  // without its module must not keep them all.
  std::array<bool, static_cast<std::size_t>(report::FaultKind::Timeout) + 1> seen_{};
  bool quiet_ = false;
};

Session::Session(std::string configurationFile, report::Listener* listener, std::string serial)
    : file_(std::move(configurationFile)),
      relay_(std::make_unique<Relay>(listener)),
      module_(std::make_unique<Freq_Cnt::Module>(relay_.get())),
      utcMicros_(SystemUtcMicros) {
  module_->WantedSerial = std::move(serial);
}

// The channel is closed, so that a session made after this one finds it free;
// quietly: ending a run loses no module.
Session::~Session() {
  if (!module_->ChannelOpen) return;
  relay_->setQuiet(true);
  KXLinkUnit::Close_USB_Device(*module_);
  module_->ChannelOpen = false;
}

void Session::setPacer(Freq_Cnt::Pacer* pacer) {
  pacer_ = pacer;
}

Freq_Cnt::Pacer& Session::pacer() {
  if (pacer_ != nullptr) return *pacer_;
  if (!ownPacer_) ownPacer_ = std::make_unique<Freq_Cnt::EventLoopPacer>();
  return *ownPacer_;
}

void Session::setUtcSource(std::function<int64_t()> utcMicros) {
  utcMicros_ = std::move(utcMicros);
}

timing::Nanos Session::now() {
  return pacer().clock().now();
}

StartFailure Session::start() {
  started_ = now();
  return connect();
}

bool Session::reconnect() {
  return connect() == StartFailure::None;
}

StartFailure Session::connect() {
  relay_->forget();
  owed_.forgive();  // a configuration restarts the gateware
  if (!Readable(file_)) {
    lastFailure_ = StartFailure::NoConfigurationFile;
  } else if (!ConfigureModule(*module_, file_)) {
    lastFailure_ = relay_->saw(report::FaultKind::ConfigurationFileMissing)
                       ? StartFailure::NoConfigurationFile
                       : StartFailure::NoModule;
  } else {
    lastFailure_ =
        opened(OpenChannelA(*module_)) ? StartFailure::None : StartFailure::ChannelNotFound;
  }
  return lastFailure_;
}

// The module on channel A may be another one than before: its own calibration.
bool Session::opened(bool open) {
  if (open) calibration_ = lookup_ ? lookup_(module_->OpenSerial) : std::nullopt;
  return open;
}

Reconnect Session::reconnectIfDue() {
  if (module_->ChannelOpen || runSeconds() < nextReconnect_) return Reconnect::NotDue;
  nextReconnect_ = runSeconds() + kReconnectSpacing;
  relay_->setQuiet(true);
  const bool back = reconnect();
  relay_->setQuiet(false);
  return back ? Reconnect::Back : Reconnect::StillLost;
}

bool Session::channelOpen() const {
  return module_->ChannelOpen;
}

bool Session::present() {
  if (!module_->ChannelOpen) return false;
  if (KXLinkUnit::Get_USB_Device_QueueStatus(*module_) == 0) return true;
  Freq_Cnt::CloseChannel(*module_);
  return false;
}

const std::string& Session::serialNumber() const {
  return module_->OpenSerial;
}

double Session::since(timing::Nanos t) const {
  return std::chrono::duration<double>(t - started_).count();
}

double Session::runSeconds() {
  return since(now());
}

Reading Session::pauseMark(Gate gate) {
  Reading reading;
  reading.sequence = ++sequence_;
  SetGate(reading, StartCode(gate));
  return gap(reading);
}

Reading Session::gap(Reading reading) {
  reading.elapsedSeconds = reading.gateStartSeconds = runSeconds();
  reading.utcMicros = utcMicros_();
  reading.status = ReadingStatus::Gap;
  return reading;
}

Reading Session::read(Gate gate, const Freq_Cnt::GiveUp& giveUp) {
  Reading reading;
  reading.sequence = ++sequence_;
  SetGate(reading, StartCode(gate));
  if (!module_->ChannelOpen) return gap(reading);
  // A closed channel ends the wait at once: nothing more will come.
  Freq_Cnt::Module& m = *module_;
  const auto stop = [&m, &giveUp] { return !m.ChannelOpen || (giveUp && giveUp()); };
  if (owed_.owed()) {
    const timing::Nanos began = now();
    while (!owed_.pass(m, pacer().clock()) && !stop()) {
      const Freq_Cnt::Wake wake = owed_.wake(m);
      pacer().pause(wake.fd, wake.at);
    }
    return resynced(reading, began);
  }
  const Freq_Cnt::CycleResult cycle =
      Freq_Cnt::RunCycle(m, pacer(), StartCode(gate), IsAuto(gate), stop, Freq_Cnt::GuardedReplies);
  return finish(reading, cycle);
}

void Session::begin(Gate gate) {
  pending_ = Reading{};
  pending_.sequence = ++sequence_;
  SetGate(pending_, StartCode(gate));
  if (!module_->ChannelOpen) {
    inFlight_.reset();
    return;
  }
  if (owed_.owed()) {
    resyncing_ = true;
    resyncBegan_ = now();
    return;
  }
  module_->CycleRunning = true;
  inFlight_.emplace(*module_, pacer().clock(), StartCode(gate), IsAuto(gate),
                    Freq_Cnt::GuardedReplies);
}

std::optional<Reading> Session::pass() {
  if (resyncing_) {
    if (!owed_.pass(*module_, pacer().clock()) && module_->ChannelOpen) return std::nullopt;
    resyncing_ = false;
    Reading out = resynced(pending_, resyncBegan_);
    pending_ = Reading{};
    return out;
  }
  if (!inFlight_) {
    if (pending_.sequence == 0) return std::nullopt;  // nothing begun
    Reading out = gap(pending_);
    pending_ = Reading{};
    return out;
  }
  const bool over = inFlight_->pass(pacer().clock());
  // A closed channel ends the wait at once: nothing more will come.
  if (!over && module_->ChannelOpen) return std::nullopt;
  module_->CycleRunning = false;
  Freq_Cnt::CycleResult cycle = inFlight_->result();
  if (!over) {
    // Cut short by the closed channel: the exchange in flight never ended,
    // so the reading ends now (and began now, if its code never went out).
    cycle.timedOut = true;
    cycle.ended = now();
    if (cycle.sent == timing::Nanos(0)) cycle.sent = cycle.ended;
  }
  inFlight_.reset();
  Reading out = finish(pending_, cycle);
  pending_ = Reading{};
  return out;
}

Freq_Cnt::Wake Session::wake() const {
  if (resyncing_) return owed_.wake(*module_);
  if (!inFlight_) return {-1, timing::Nanos(0)};
  return inFlight_->wake();
}

// The reading that waited for an owed reply: no measurement, a time-out that
// says so (or a gap, when the module was lost meanwhile).
Reading Session::resynced(Reading reading, timing::Nanos began) {
  if (!module_->ChannelOpen) {
    reading = gap(reading);
    nextReconnect_ = reading.elapsedSeconds + kReconnectSpacing;
    return reading;
  }
  reading.utcMicros = utcMicros_();
  reading.gateStartSeconds = since(began);
  reading.elapsedSeconds = runSeconds();
  reading.status = ReadingStatus::Timeout;
  relay_->forward({"read", 0, report::FaultKind::Timeout,
                   owed_.owed() ? "a reply is still owed to an earlier gate code: not measured"
                                : "resynchronised: the reply owed to an earlier gate code has "
                                  "come or cannot come any more"});
  return reading;
}

Reading Session::finish(Reading reading, const Freq_Cnt::CycleResult& cycle) {
  reading.utcMicros = utcMicros_();
  reading.gateStartSeconds = since(cycle.sent);
  reading.elapsedSeconds = since(cycle.ended);
  if (!module_->ChannelOpen) {
    SetGate(reading, cycle.lastCode);
    reading.status = ReadingStatus::Gap;
    nextReconnect_ = reading.elapsedSeconds + kReconnectSpacing;
  } else if (cycle.timedOut) {
    SetGate(reading, cycle.lastCode);
    reading.status = ReadingStatus::Timeout;
    // A reply rejected as late was this exchange's own; without one, the
    // reply to the last code sent is still owed.
    if (!cycle.late) owed_.owe(cycle.lastCode, cycle.sent);
    relay_->forward({"read", 0, report::FaultKind::Timeout,
                     cycle.late ? "the reply came too long after its gate: not taken"
                                : "no reply within the time-out"});
  } else if (static_cast<uint32_t>(cycle.count) >= kFullScale) {
    SetGate(reading, cycle.lastCode);
    reading.count = static_cast<uint32_t>(cycle.count);
    reading.status = ReadingStatus::Overflow;
  } else {
    SetCount(reading, cycle.lastCode, static_cast<uint32_t>(cycle.count));
    reading.status = ReadingStatus::Ok;
    if (calibration_) Correct(reading, *calibration_);
  }
  return reading;
}

}  // namespace engine
