#include "engine/acquisition.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

namespace engine {
namespace {

using timing::Nanos;

// The longest wait: outputs that draw (a status line) get a look this often.
constexpr Nanos kLongestWait = std::chrono::milliseconds(100);

double Seconds(std::chrono::nanoseconds t) {
  return std::chrono::duration<double>(t).count();
}

}  // namespace

// One module of the run. The loop owns everything but the atomics, which
// other threads may set; while a reconnect attempt is under way, its thread
// alone touches the session, until the loop has joined it.
struct Acquisition::Module {
  Module(std::size_t i, Session& s, Gate g) : index(i), session(s), gate(g) {}
  std::size_t index;
  Session& session;
  std::atomic<Gate> gate;
  std::atomic<bool> running{true};
  std::atomic<ModuleState> state{ModuleState::Measuring};
  std::atomic<uint64_t> readings{0};
  double nextStart = 0;
  bool finished = false;
  bool failed = false;  // its start failed: out of the run until started again
  std::thread attempt;
  bool starting = false;  // the attempt is a start(), not a reconnect
  std::atomic<bool> attemptOver{false};
  Reconnect outcome = Reconnect::NotDue;
  StartFailure startFailure = StartFailure::None;
  // Whether the last wait saw the descriptor of the reading in flight readable.
  bool readable = false;
  // The reading collected in this turn, to be handed to the outputs.
  std::optional<Reading> taken;
};

Acquisition::Acquisition(AcquisitionLimits limits)
    : limits_(limits), wakeFd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}

Acquisition::~Acquisition() {
  for (auto& m : modules_) {
    if (m->attempt.joinable()) m->attempt.join();
  }
  if (wakeFd_ >= 0) ::close(wakeFd_);
}

std::size_t Acquisition::add(Session& session, Gate gate, Waiting waiting, bool running) {
  if (waiting == Waiting::Loop) session.setPacer(&pacer_);
  auto module = std::make_unique<Module>(modules_.size(), session, gate);
  module->running = running;
  const std::lock_guard<std::mutex> lock(modulesMutex_);
  modules_.push_back(std::move(module));
  return modules_.size() - 1;
}

Acquisition::Module& Acquisition::at(std::size_t module) const {
  const std::lock_guard<std::mutex> lock(modulesMutex_);
  return *modules_.at(module);
}

void Acquisition::start(std::size_t module) {
  Module& m = *modules_.at(module);
  if (m.attempt.joinable() || m.session.reading()) return;
  m.failed = false;
  beginAttempt(m, true);
}

void Acquisition::post(std::function<void()> work) {
  {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    posted_.push_back(std::move(work));
  }
  wakeUp();
}

void Acquisition::runPosted() {
  std::vector<std::function<void()>> work;
  {
    const std::lock_guard<std::mutex> lock(postedMutex_);
    work.swap(posted_);
  }
  for (const auto& w : work) w();
}

void Acquisition::addOutput(Output& output) {
  outputs_.push_back(&output);
}

void Acquisition::wakeOn(int fd, std::function<void()> readable) {
  watches_.push_back({fd, std::move(readable)});
}

void Acquisition::wakeUp() {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
}

void Acquisition::stop() {
  ++stops_;
  wakeUp();
}

void Acquisition::abandon() {
  abandoned_ = true;
  wakeUp();
}

void Acquisition::setGate(std::size_t module, Gate gate) {
  at(module).gate = gate;
}

void Acquisition::setRunning(std::size_t module, bool running) {
  at(module).running = running;
  wakeUp();
}

Gate Acquisition::gate(std::size_t module) const {
  return at(module).gate;
}

Acquisition::ModuleState Acquisition::state(std::size_t module) const {
  return at(module).state;
}

Session& Acquisition::session(std::size_t module) {
  return at(module).session;
}

uint64_t Acquisition::readings(std::size_t module) const {
  return at(module).readings;
}

bool Acquisition::limitReached(Module& m) {
  if (limits_.samples && m.readings >= *limits_.samples) return true;
  return limits_.duration && m.session.runSeconds() >= Seconds(*limits_.duration);
}

// A start or the policy's reconnect, on a thread of its own: configuring
// takes as long as the FPGA load, and the loop goes on with the other modules
// meanwhile. Its end wakes the wait.
void Acquisition::beginAttempt(Module& m, bool starting) {
  m.state = starting ? ModuleState::Starting : ModuleState::Reconnecting;
  m.starting = starting;
  m.attemptOver = false;
  m.attempt = std::thread([this, &m, starting] {
    if (starting) {
      m.startFailure = m.session.start();
    } else {
      m.outcome = m.session.reconnectIfDue();
    }
    m.attemptOver = true;
    wakeUp();
  });
}

// False while the module's attempt is under way; one that is over is taken up.
bool Acquisition::settleAttempt(Module& m) {
  if (!m.attempt.joinable()) return true;
  if (!m.attemptOver) return false;
  m.attempt.join();
  if (m.starting) {
    m.failed = m.startFailure != StartFailure::None;
    m.state =
        m.failed ? ModuleState::Failed : (m.running ? ModuleState::Measuring : ModuleState::Paused);
    for (Output* out : outputs_) out->started(m.index, m.startFailure);
    return true;
  }
  if (m.outcome != Reconnect::Back) {
    m.state = ModuleState::Lost;
    if (m.outcome == Reconnect::StillLost) {
      for (Output* out : outputs_) out->stillLost(m.index, m.session.lastFailure());
    }
    return true;
  }
  m.state = m.running ? ModuleState::Measuring : ModuleState::Paused;
  for (Output* out : outputs_) out->back(m.index);
  return true;
}

// Begins the module's next reading when it is due, or an attempt to come back.
void Acquisition::look(Module& m) {
  if (m.finished || m.session.reading() || !settleAttempt(m) || m.failed) return;
  if (limitReached(m)) {
    m.finished = true;
    m.state = ModuleState::Finished;
    return;
  }
  if (!m.session.channelOpen()) {
    if (m.session.runSeconds() >= m.session.nextReconnectSeconds()) {
      beginAttempt(m, false);
    } else {
      m.state = ModuleState::Lost;
    }
    return;
  }
  if (!m.running) {
    m.state = ModuleState::Paused;
    return;
  }
  m.state = ModuleState::Measuring;
  const double t = m.session.runSeconds();
  if (t < m.nextStart) return;
  m.nextStart = t + Seconds(limits_.interval);
  m.session.begin(m.gate);
}

// One sleep on every descriptor that matters, until the earliest moment a
// module must be looked at again.
void Acquisition::wait() {
  std::vector<pollfd>& fds = fds_;
  std::vector<Module*>& polled = polled_;
  fds.clear();
  polled.clear();
  fds.push_back({wakeFd_, POLLIN, 0});
  for (const Watch& w : watches_) fds.push_back({w.fd, POLLIN, 0});
  const std::size_t firstModule = fds.size();
  const Nanos from = pacer_.clock().now();
  Nanos until = from + kLongestWait;
  const auto in = [from](double seconds) {
    return from +
           std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(std::max(0.0, seconds)));
  };
  for (const auto& m : modules_) {
    m->readable = false;
    if (m->finished || m->failed) continue;
    if (m->session.reading()) {
      const Freq_Cnt::Wake wake = m->session.wake();
      if (wake.fd >= 0) {
        fds.push_back({wake.fd, POLLIN, 0});
        polled.push_back(m.get());
      }
      until = std::min(until, wake.at);
      continue;
    }
    if (stops_ > 0 || m->attempt.joinable()) continue;  // an attempt's end wakes the wait
    const double now = m->session.runSeconds();
    std::optional<double> due;
    if (!m->session.channelOpen()) {
      due = m->session.nextReconnectSeconds();
    } else if (m->running) {
      due = m->nextStart;
    }
    if (limits_.duration) {
      const double end = Seconds(*limits_.duration);
      due = due ? std::min(*due, end) : end;
    }
    if (due) until = std::min(until, in(*due - now));
  }
  const Nanos left = std::max(Nanos(0), until - from);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((left - seconds).count())};
  if (::ppoll(fds.data(), fds.size(), &timeout, nullptr) <= 0) return;
  if (fds[0].revents & POLLIN) {
    uint64_t count = 0;
    [[maybe_unused]] const ssize_t got = ::read(wakeFd_, &count, sizeof count);
  }
  for (std::size_t i = 0; i < polled.size(); ++i) {
    polled[i]->readable = (fds[firstModule + i].revents & POLLIN) != 0;
  }
  for (std::size_t i = 0; i < watches_.size(); ++i) {
    if (fds[1 + i].revents & POLLIN) watches_[i].readable();
  }
}

// Collects the module's reading if it is over, and begins the next one at
// once, so that the module never waits for the outputs (nor for the other
// modules' readings ending in the same wait): the reading is handed over
// later, by deliver().
void Acquisition::collect(Module& m, Nanos now) {
  if (!m.session.reading()) return;
  if (!m.readable && now < m.session.wake().at) return;
  m.taken = m.session.pass();
  if (!m.taken || m.taken->status == ReadingStatus::Gap) return;
  ++m.readings;
  if (stops_ == 0 && !abandoned_) look(m);
}

// Hands a reading to the outputs; false when the run must end.
bool Acquisition::deliver(Module& m, const Reading& reading, End& end) {
  const bool gap = reading.status == ReadingStatus::Gap;
  for (Output* out : outputs_) {
    out->take(m.index, reading);
    if (!out->healthy()) {
      end = End::OutputFailed;
      return false;
    }
  }
  if (!gap) return true;
  m.state = ModuleState::Lost;
  for (Output* out : outputs_) out->lost(m.index);
  if (limits_.reconnect) return true;
  lostModule_ = m.index;
  end = End::ModuleLost;
  return false;
}

std::optional<Reading> Acquisition::readNow(std::size_t module, Gate gate) {
  Module& m = *modules_.at(module);
  if (!settleAttempt(m)) return std::nullopt;
  if (!m.session.channelOpen()) {
    if (m.session.runSeconds() >= m.session.nextReconnectSeconds()) beginAttempt(m, false);
    return std::nullopt;
  }
  m.state = ModuleState::Measuring;
  const Reading reading = m.session.read(gate);
  if (reading.status != ReadingStatus::Gap) ++m.readings;
  End end = End::Done;
  deliver(m, reading, end);
  return reading;
}

void Acquisition::poll(std::size_t module) {
  Module& m = *modules_.at(module);
  if (!settleAttempt(m)) return;
  if (!m.session.channelOpen()) {
    if (m.session.runSeconds() >= m.session.nextReconnectSeconds()) beginAttempt(m, false);
    return;
  }
  if (m.session.present()) return;
  // The channel is closed now: the reading is the module's gap, at once.
  End end = End::Done;
  deliver(m, m.session.read(m.gate), end);
}

Acquisition::End Acquisition::exec() {
  End end = End::Done;
  while (true) {
    if (abandoned_) {
      end = End::Abandoned;
      break;
    }
    if (stops_ == 0) {
      runPosted();
      for (auto& m : modules_) look(*m);
    }
    const bool busy = (limits_.untilStopped && stops_ == 0) ||
                      std::any_of(modules_.begin(), modules_.end(), [this](const auto& m) {
                        return m->session.reading() || (!m->finished && !m->failed && stops_ == 0);
                      });
    if (!busy) {
      if (stops_ > 0) end = End::Stopped;
      break;
    }
    wait();
    if (abandoned_) {
      end = End::Abandoned;
      break;
    }
    const Nanos now = pacer_.clock().now();
    for (auto& m : modules_) collect(*m, now);
    bool going = true;
    for (auto& m : modules_) {
      if (!m->taken) continue;
      const Reading reading = *m->taken;
      m->taken.reset();
      if (going) going = deliver(*m, reading, end);
    }
    if (!going) break;
    for (Output* out : outputs_) out->flush();
    if (std::any_of(outputs_.begin(), outputs_.end(),
                    [](const Output* out) { return !out->healthy(); })) {
      end = End::OutputFailed;
      break;
    }
  }
  for (Output* out : outputs_) out->finish();
  return end;
}

}  // namespace engine
