#include "soak_harness.h"

#include <sys/resource.h>

#include <QApplication>
#include <QFile>
#include <QTimer>
#include <algorithm>
#include <array>
#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <random>
#include <thread>
#include <vector>

#include "app/cycle.h"
#include "app/freq_cnt.h"
#include "display/reading.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "measure/exchange_core.h"
#include "meter_fixture.h"
#include "testsupport/dialog_recorder.h"

#if defined(__SANITIZE_ADDRESS__)
#define SOAK_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SOAK_ASAN 1
#endif
#endif
#ifdef SOAK_ASAN
// From the sanitizer runtime (GCC ships no header for it): the bytes the
// program holds now, without the quarantine of freed blocks.
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace soak {

using namespace std::chrono_literals;
using sim::Op;
using sim::ReplyFault;
using timing::Nanos;

// --- pieces without a window ------------------------------------------------

timing::Clock& CountingPacer::clock() {
  if (state_ == State::Idle || state_ == State::Passed) {
    ++exchanges_;
    state_ = State::Started;
  } else {
    state_ = State::Passed;
  }
  return clock_;
}

void CountingPacer::pause(int fd, Nanos deadline) {
  state_ = State::Paused;
  inner_.pause(fd, deadline);
}

QString ExpectedDigits(int32_t count, double gateSeconds) {
  const Freq_Cnt::DigitRow row = Freq_Cnt::LayoutDigits(Freq_Cnt::MakeReading(count, gateSeconds));
  QString out;
  for (std::size_t i = 0; i < row.digits.size(); ++i) {
    const char c = row.digits[i];
    out += (c >= '0' && c <= '9') ? QLatin1Char(c) : QLatin1Char('?');
    if (row.points[i]) out += QLatin1Char('.');
  }
  return out;
}

std::string BoxCategory(const QString& text) {
  if (text.isEmpty()) return "(empty text)";
  const qsizetype notFound = text.indexOf(QStringLiteral(" Not Found ... "));
  if (notFound >= 0) return text.left(notFound).toStdString() + " Not Found ...";
  if (text.startsWith(QStringLiteral("Cannot run"))) {
    const QStringList lines = text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return (lines.size() > 1 ? lines[0] + QLatin1Char(' ') + lines[1] : text).toStdString();
  }
  return text.section(QLatin1Char(' '), 0, 0).toStdString();
}

namespace {

[[maybe_unused]] int64_t ResidentBytes() {
  QFile status(QStringLiteral("/proc/self/status"));
  if (!status.open(QIODevice::ReadOnly)) return -1;
  for (const QByteArray& line : status.readAll().split('\n')) {
    if (line.startsWith("VmRSS:"))
      return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
  }
  return -1;
}

int64_t MemoryInUse() {
#ifdef SOAK_ASAN
  return static_cast<int64_t>(__sanitizer_get_current_allocated_bytes());
#else
  return ResidentBytes();
#endif
}

const char* ReplyFaultName(ReplyFault f) {
  switch (f) {
    case ReplyFault::Split:
      return "split";
    case ReplyFault::Late:
      return "late";
    case ReplyFault::Lost:
      return "lost";
    case ReplyFault::Garbage:
      return "garbled";
    case ReplyFault::Extra:
      return "extra bytes";
    case ReplyFault::Missing:
      return "missing byte";
    case ReplyFault::Early:
      return "early";
    case ReplyFault::None:
      break;
  }
  return "none";
}

constexpr std::array<const char*, static_cast<std::size_t>(Op::Count_)> kOpNames = {
    "ListCount",  "ListSerial",      "ListDescription", "Open",
    "Close",      "QueueStatus",     "Write",           "Read",
    "SetLatency", "ReadyDescriptor", "PrgName",         "PrgSerial",
    "PrgOpen",    "PrgProgram"};

constexpr Nanos kCycleGap = 10ms;         // Timer2's interval
constexpr Nanos kExchangeBound = 5001ms;  // time-out plus the last pass
constexpr Nanos kFlushWait = 20s;         // past any late or split reply
constexpr int kMaxRecoveryAttempts = 8;
constexpr int kMaxBoxDepth = 3;
// Input frequencies at the edges of the gates and the 24-bit count.
constexpr std::array<double, 9> kEdges = {0, 1e6, 999'999, 1e5, 99'999, 1e4, 2e3, 1'999, 2e10};
// Queue counts a driver might report beyond what waits.
constexpr std::array<uint32_t, 6> kCounts = {1, 5, 4096, 1048576, 1048577, 0xFFFFFFFFu};

// Watches the main thread from the side: a cycle that never ends is a hang,
// which no check on the main thread could report.
class Watchdog {
 public:
  explicit Watchdog(uint64_t seed) : seed_(seed), thread_([this] { watch(); }) {}
  ~Watchdog() {
    stop_ = true;
    thread_.join();
  }
  void beat(uint64_t step) {
    step_ = step;
    ++beats_;
  }

 private:
  void watch() {
    uint64_t last = beats_;
    int quiet = 0;
    while (!stop_) {
      std::this_thread::sleep_for(100ms);
      if (beats_ != last) {
        last = beats_;
        quiet = 0;
      } else if (++quiet > 1200) {  // two minutes without one finished step
        std::fprintf(stderr, "soak: HANG at step %" PRIu64 " (seed %" PRIu64 ")\n", step_.load(),
                     seed_);
        std::abort();
      }
    }
  }
  const uint64_t seed_;
  std::atomic<bool> stop_{false};
  std::atomic<uint64_t> beats_{0};
  std::atomic<uint64_t> step_{0};
  std::thread thread_;
};

// --- the run ------------------------------------------------------------------

class Harness {
 public:
  explicit Harness(const Options& options);
  Result run();

 private:
  // Random choices
  bool coin(double p) { return std::bernoulli_distribution(p)(rng_); }
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  uint32_t randomStatus();
  double randomFrequency();

  // Steps
  void episode();
  void faultStep();
  void injectFaults(bool midCycle);
  void postNestedAction();
  void changeMenu();
  void changeBus();
  void unplug();
  void replug();
  void tick();
  void runCycle(bool topLevel);
  void pressConnect();
  void letTimer1Tick();
  bool recover();
  void flushChannel();
  bool channelAlive();
  bool channelHeld();
  void closeLostHandles();
  void probe();
  void onBox(const testsupport::RecordedDialog& box);

  // Checks
  void checkTopLevel();
  void fail(const QString& what);
  bool connectShown() const { return !window_->Button1->isHidden(); }
  Freq_Cnt::Module& mod() const { return window_->module(); }
  void note(std::string line);

  Options options_;
  Result result_;
  std::mt19937_64 rng_;
  testsupport::MeterFixture fixture_;
  CountingPacer pacer_;
  testsupport::DialogRecorder recorder_;
  std::unique_ptr<TFreq_Cnt_Top> window_;
  Watchdog watchdog_;
  uint64_t step_ = 0;
  uint64_t cycleStarts_ = 0;
  int boxDepth_ = 0;
  int postedPending_ = 0;
  bool inProbe_ = false;
  KX_HANDLE sweptUpTo_ = 0;
  bool recovering_ = false;  // no new faults from here to the end of the fault-free cycle
  std::deque<std::string> recent_;
};

Harness::Harness(const Options& options)
    : options_(options), rng_(options.seed), pacer_(fixture_.clock), watchdog_(options.seed) {
  recorder_.answerAtOnce();
  recorder_.onDialog([this](const testsupport::RecordedDialog& box) { onBox(box); });
  fixture_.sim->setLateBy(6s);
}

void Harness::note(std::string line) {
  recent_.push_back("step " + std::to_string(step_) + ": " + std::move(line));
  if (recent_.size() > 40) recent_.pop_front();
}

void Harness::fail(const QString& what) {
  if (!result_.failure.isEmpty()) return;
  QString text = QStringLiteral("%1 (seed %2, step %3, exchange %4)\nrecent steps:\n")
                     .arg(what)
                     .arg(options_.seed)
                     .arg(step_)
                     .arg(pacer_.exchanges());
  for (const std::string& line : recent_) text += QString::fromStdString(line) + QLatin1Char('\n');
  result_.failure = text;
}

uint32_t Harness::randomStatus() {
  const int r = pick(0, 99);
  if (r < 70) return static_cast<uint32_t>(pick(1, 17));
  if (r < 76) return 0;  // "success" without the work done
  if (r < 86) return static_cast<uint32_t>(pick(18, 300));
  if (r < 93) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(rng_());
}

double Harness::randomFrequency() {
  if (coin(0.25)) return kEdges[static_cast<std::size_t>(pick(0, kEdges.size() - 1))];
  return std::pow(10.0, std::uniform_real_distribution<double>(0.0, 7.5)(rng_));
}

// --- steps ----------------------------------------------------------------------

Result Harness::run() {
  window_ = std::make_unique<TFreq_Cnt_Top>();
  window_->setPacer(&pacer_);
  // Timer1 ticks at the first chance, as its 1 ms does against a wait that
  // polls without pause; Timer2 is ticked by the soak, after 10 ms of manual time.
  window_->Timer1->setInterval(0);
  window_->Timer2->setInterval(24 * 60 * 60 * 1000);
  note("FormCreate");
  window_->FormCreate();
  letTimer1Tick();
  checkTopLevel();

  bool sampled = false;
  while (result_.failure.isEmpty() && pacer_.exchanges() < options_.exchanges) {
    episode();
    recovering_ = true;
    if (result_.failure.isEmpty() && recover()) probe();
    recovering_ = false;
    fixture_.sim->clearHistory();  // the module's record of every byte would grow
    if (!sampled && pacer_.exchanges() >= options_.exchanges / 10) {
      sampled = true;
      result_.memoryAtTenth = MemoryInUse();
    }
  }
  result_.memoryAtEnd = MemoryInUse();
#ifdef SOAK_ASAN
  result_.memoryKind = "live heap (AddressSanitizer)";
#else
  result_.memoryKind = "resident set";
#endif
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  result_.maxRssKiB = usage.ru_maxrss;
  result_.exchanges = pacer_.exchanges();
  window_.reset();
  return result_;
}

void Harness::episode() {
  auto& sim = *fixture_.sim;
  if (coin(0.3)) {
    const double hz = randomFrequency();
    sim.setInputFrequency(hz);
    note("input " + std::to_string(hz) + " Hz");
  }
  if (coin(0.3)) {
    sim.setJitter(true, static_cast<uint32_t>(rng_()));
    ++result_.faults["jitter on"];
  }
  if (coin(0.03)) {
    const auto op = static_cast<Op>(pick(0, static_cast<int>(Op::Count_) - 1));
    const uint32_t status = randomStatus();
    sim.failAlways(op, status);
    ++result_.faults[std::string("status always ") + kOpNames[static_cast<std::size_t>(op)]];
    note(std::string("failAlways ") + kOpNames[static_cast<std::size_t>(op)] + " " +
         std::to_string(status));
  }
  if (coin(0.02)) {
    const auto f = static_cast<ReplyFault>(pick(1, 6));
    sim.replyFaultAlways(f);
    ++result_.faults[std::string("reply always ") + ReplyFaultName(f)];
    note(std::string("replyFaultAlways ") + ReplyFaultName(f));
  }
  if (coin(0.02)) changeBus();
  if (coin(0.04)) {
    sim.setLongTexts(true);
    ++result_.faults["long texts"];
    note("long texts");
  }
  if (coin(0.04)) {
    sim.setUnterminatedTexts(true);
    ++result_.faults["unterminated texts"];
    note("unterminated texts");
  }
  const int steps = pick(1, 8);
  for (int i = 0; i < steps && result_.failure.isEmpty(); ++i) faultStep();
}

void Harness::faultStep() {
  ++step_;
  if (coin(0.06)) changeMenu();
  if (!fixture_.sim->attached()) {
    if (coin(0.3)) replug();
  } else if (coin(0.01)) {
    unplug();
  }
  injectFaults(false);
  if (coin(connectShown() ? 0.3 : 0.08)) postNestedAction();
  tick();
  if (result_.failure.isEmpty() && connectShown() && coin(0.4)) {
    if (!fixture_.sim->attached() && coin(0.7)) replug();
    pressConnect();
  }
  checkTopLevel();
  watchdog_.beat(step_);
}

void Harness::injectFaults(bool midCycle) {
  auto& sim = *fixture_.sim;
  const char* where = midCycle ? " (mid-cycle)" : "";
  if (coin(0.15)) {
    const auto op = static_cast<Op>(pick(0, static_cast<int>(Op::Count_) - 1));
    const uint32_t status = randomStatus();
    sim.failNext(op, status);
    ++result_.faults[std::string("status ") + kOpNames[static_cast<std::size_t>(op)]];
    ++result_.faults[status == 0             ? "status value 0"
                     : status <= 17          ? "status value 1..17"
                     : status == 0xFFFFFFFFu ? "status value 0xFFFFFFFF"
                                             : "status value other"];
    note(std::string("failNext ") + kOpNames[static_cast<std::size_t>(op)] + " " +
         std::to_string(status) + where);
  }
  if (coin(0.02)) {
    sim.shortWriteNext(0);
    ++result_.faults["short write"];
    note(std::string("short write") + where);
  }
  if (coin(0.25)) {
    const auto f = static_cast<ReplyFault>(pick(1, 6));
    if (f == ReplyFault::Late) sim.setLateBy(std::chrono::milliseconds(pick(0, 8000)));
    if (f == ReplyFault::Split) sim.setSplitGap(std::chrono::milliseconds(pick(0, 2500)));
    if (f == ReplyFault::Missing) sim.setMissingByte(static_cast<unsigned>(pick(0, 3)));
    sim.replyFaultNext(f);
    ++result_.faults[std::string("reply ") + ReplyFaultName(f)];
    note(std::string("reply fault ") + ReplyFaultName(f) + where);
  }
  if (coin(0.03)) {
    const uint32_t count =
        coin(0.5) ? kCounts[static_cast<std::size_t>(pick(0, 5))] : static_cast<uint32_t>(rng_());
    sim.setOversizedQueueCountNext(count);
    ++result_.faults["oversized queue count"];
    note("oversized queue count " + std::to_string(count) + where);
  }
}

// Other USB devices before the module's channels, and the module under the
// second or the third name the meter tries.
void Harness::changeBus() {
  auto& sim = *fixture_.sim;
  sim.clearOtherDevices();
  const int others = pick(0, 3);
  for (int i = 0; i < others; ++i) {
    sim.addOtherDevice({"USB Serial Port " + std::to_string(i), "OTHER" + std::to_string(i)});
  }
  sim.setModuleName(coin(0.5) ? Freq_Cnt::SecondDeviceName : Freq_Cnt::ThirdDeviceName);
  ++result_.faults["bus changed"];
  note("bus: " + std::to_string(others) + " other devices, module " + sim.moduleName());
}

void Harness::changeMenu() {
  const std::array<QAction*, 6> items = {window_->Auto1,   window_->N1sec1, window_->N500ms1,
                                         window_->N100ms1, window_->N10ms1, window_->N1ms1};
  QAction* item = coin(0.4) ? window_->Auto1 : items[static_cast<std::size_t>(pick(1, 5))];
  item->trigger();
  ++result_.faults["menu change"];
  note("menu " + item->text().toStdString());
}

void Harness::unplug() {
  fixture_.sim->unplug();
  ++result_.faults["unplug"];
  note("unplug");
}

void Harness::replug() {
  fixture_.sim->replug();
  ++result_.faults["replug"];
  note("replug");
}

// Something that happens while the next cycle waits for its reply: runs at the
// first pass of the wait that processes events.
void Harness::postNestedAction() {
  const int what = pick(0, 3);
  ++postedPending_;
  QTimer::singleShot(0, window_.get(), [this, what] {
    --postedPending_;
    switch (what) {
      case 0:
        // A click: only where no box blocks the window.
        if (connectShown() && QApplication::activeModalWidget() == nullptr) {
          ++result_.outcomes["reconnects (Connect pressed during a cycle)"];
          note("Connect pressed during a cycle");
          window_->Button1->click();
        }
        break;
      case 1:
        if (QApplication::activeModalWidget() == nullptr) changeMenu();
        break;
      case 2:
        if (fixture_.sim->attached()) {
          unplug();
        } else {
          replug();
        }
        break;
      default:
        injectFaults(true);
        break;
    }
  });
}

void Harness::tick() {
  fixture_.clock.advance(kCycleGap);
  if (window_->Timer2->isActive()) {
    runCycle(true);
  } else if (window_->Timer1->isActive()) {
    letTimer1Tick();
  } else if (connectShown()) {
    pressConnect();
  } else {
    fail(QStringLiteral("the meter neither measures nor offers Connect"));
  }
}

void Harness::runCycle(bool topLevel) {
  TFreq_Cnt_Top& w = *window_;
  const bool willRun = !Freq_Cnt::CycleRunning(mod());
  const Nanos started = fixture_.clock.now();
  const uint64_t exchangesBefore = pacer_.exchanges();
  const uint64_t myStart = ++cycleStarts_;
  const QString spinner = w.Label4->text();
  w.Timer2Timer();
  if (!willRun) return;
  ++result_.cycles;
  const uint64_t nested = cycleStarts_ - myStart;
  const Nanos span = fixture_.clock.now() - started;
  const uint64_t exchanges = pacer_.exchanges() - exchangesBefore;
  if (span > kExchangeBound * 5 * static_cast<int64_t>(nested + 1)) {
    fail(QStringLiteral("a cycle took %1 ms of clock time")
             .arg(std::chrono::duration_cast<std::chrono::milliseconds>(span).count()));
  }
  if (exchanges > 5 * (nested + 1))
    fail(QStringLiteral("a cycle made %1 exchanges").arg(exchanges));
  if (mod().TxCount < 0 || mod().TxCount > static_cast<int32_t>(KXLinkUnit::TxBufferSize)) {
    fail(QStringLiteral("TxCount %1 outside 0..32768").arg(mod().TxCount));
  }
  const QString digits = testsupport::DisplayedDigits(w);
  const QString unit = w.Label3->text();
  const QStringList kUnits = {QStringLiteral("Hz"), QStringLiteral("KHz"), QStringLiteral("MHz")};
  const QStringList kGates = {QStringLiteral("1 ms"), QStringLiteral("10 ms"),
                              QStringLiteral("100 ms"), QStringLiteral("500 ms"),
                              QStringLiteral("1 sec")};
  if (digits.contains(QLatin1Char('?')) || digits.count(QLatin1Char('.')) > 1 ||
      !kUnits.contains(unit) || !kGates.contains(w.Label2->text())) {
    fail(
        QStringLiteral("the window shows \"%1\" %2 at \"%3\"").arg(digits, unit, w.Label2->text()));
  }
  if (nested == 0) {
    if (w.Label4->text() == spinner) {
      ++result_.outcomes[topLevel ? "time-outs" : "time-outs (cycle under a box)"];
      if (digits != QStringLiteral("0.00000") || unit != QStringLiteral("Hz")) {
        fail(QStringLiteral("a time-out shows \"%1\" %2").arg(digits, unit));
      }
    } else {
      ++result_.outcomes[topLevel ? "readings" : "readings (cycle under a box)"];
      if (w.Label4->text().toStdString() != Freq_Cnt::NextSpinner(spinner.toStdString())) {
        fail(QStringLiteral("the spinner went from %1 to %2").arg(spinner, w.Label4->text()));
      }
    }
  }
}

void Harness::letTimer1Tick() {
  for (int i = 0; i < 1000 && window_->Timer1->isActive(); ++i) QCoreApplication::processEvents();
  if (window_->Timer1->isActive()) fail(QStringLiteral("Timer1 never ticked"));
}

void Harness::pressConnect() {
  ++result_.outcomes["reconnects"];
  note("Connect");
  window_->Button1->click();
  if (coin(0.05)) {
    // A double click: the second press comes before Timer1's tick (unless a
    // box of the first one let it tick already).
    ++result_.outcomes["reconnects (pressed twice before the tick)"];
    note("Connect again");
    window_->Button1->click();
  }
  letTimer1Tick();
}

void Harness::onBox(const testsupport::RecordedDialog& box) {
  ++result_.boxes[BoxCategory(box.text)];
  if (inProbe_) fail(QStringLiteral("a box in a fault-free cycle: %1").arg(box.text));
  if (boxDepth_ < kMaxBoxDepth && !recovering_ && coin(0.1)) {
    // The module does not wait for the user: faults and unplugging under a box.
    ++boxDepth_;
    if (coin(0.2)) {
      if (fixture_.sim->attached()) {
        unplug();
      } else {
        replug();
      }
    } else {
      injectFaults(true);
    }
    --boxDepth_;
  }
  // Timer2 goes on ticking under a box (the one inside a cycle never starts
  // another: the cycle has switched it off).
  if (boxDepth_ < kMaxBoxDepth && !inProbe_ && window_ && window_->Timer2->isActive() &&
      coin(0.2)) {
    ++boxDepth_;
    note("Timer2 tick under a box");
    fixture_.clock.advance(kCycleGap);
    runCycle(false);
    --boxDepth_;
  }
}

// --- checks ---------------------------------------------------------------------

void Harness::checkTopLevel() {
  recorder_.clear();  // tallied as they came
  if (window_->Timer1->isActive()) return;
  if (!mod().ChannelOpen && !connectShown()) {
    fail(QStringLiteral("no channel open and no Connect button"));
  }
}

// --- recovery and the fault-free cycle ------------------------------------------

// Whether channel A refuses to open because a handle to it is still open.
bool Harness::channelHeld() {
  auto& sim = *fixture_.sim;
  KX_HANDLE handle = 0;
  const KX_STATUS status = sim.openBySerial((sim.moduleSerial() + "A").c_str(), handle);
  if (status == KX_OK) sim.close(handle);
  return status == KX_DEVICE_NOT_OPENED;
}

bool Harness::channelAlive() {
  uint32_t waiting = 0;
  return fixture_.sim->queueStatus(mod().DeviceHandle, waiting) == KX_OK;
}

// Lets every late or split reply arrive and takes it off the line, so that the
// next exchange meets only its own reply.
void Harness::flushChannel() {
  const bool due = fixture_.sim->nextEventTime().has_value();
  fixture_.clock.advance(kFlushWait);
  uint32_t waiting = 0;
  if (fixture_.sim->queueStatus(mod().DeviceHandle, waiting) != KX_OK || waiting == 0) return;
  // Without this the meter would stay a reply behind: an exchange that meets
  // an old reply ends with it, and its own reply waits for the next one.
  ++result_.outcomes[due ? "fault-free cycles preceded by a late reply taken off the line"
                         : "fault-free cycles preceded by stray bytes taken off the line"];
  std::vector<uint8_t> bytes(waiting);
  uint32_t got = 0;
  fixture_.sim->read(mod().DeviceHandle, bytes.data(), waiting, got);
}

bool Harness::recover() {
  auto& sim = *fixture_.sim;
  sim.clearFaults();
  sim.setJitter(false);
  for (int i = 0; i < 10 && postedPending_ > 0; ++i) QCoreApplication::processEvents();
  for (int attempt = 0; attempt < kMaxRecoveryAttempts && result_.failure.isEmpty(); ++attempt) {
    ++step_;
    if (!sim.attached()) replug();
    letTimer1Tick();
    if (mod().ChannelOpen) {
      if (channelAlive() && sim.fpgaConfigured()) return true;
      // A channel left open on a module that was pulled out (or replugged
      // unconfigured between Connect and the channel phase): the next cycle
      // meets the error, or pulling it out makes it meet one.
      if (!sim.fpgaConfigured()) unplug();
      tick();
      continue;
    }
    if (attempt >= 2) {
      // A device the meter left open after a failed close or queue query
      // refuses a second open until it is pulled out.
      ++result_.outcomes[channelHeld() ? "replugs: channel A still held by the meter"
                                       : "replugs: Connect failed with channel A free"];
      unplug();
      replug();
    }
    if (connectShown()) {
      pressConnect();
    } else {
      tick();
    }
    checkTopLevel();
  }
  if (result_.failure.isEmpty()) fail(QStringLiteral("no measuring after Connect and replug"));
  return false;
}

// The meter keeps no record of a device it left open (after a failed close, a
// failed first queue query, or a second open over an open channel), and never
// closes it. The driver would hold each one for the rest of the run; the
// module holds a handle with its descriptors, so the soak closes them here,
// when the only live channel is the meter's and older handles are dead.
void Harness::closeLostHandles() {
  const KX_HANDLE current = mod().DeviceHandle;
  for (KX_HANDLE h = sweptUpTo_ + 1; h < current; ++h) {
    if (fixture_.sim->close(h) != KX_INVALID_HANDLE) {
      ++result_.outcomes["device handles the meter left open (closed by the soak)"];
    }
  }
  if (current > 0) sweptUpTo_ = std::max(sweptUpTo_, current - 1);
}

void Harness::probe() {
  ++step_;
  flushChannel();
  closeLostHandles();
  auto& sim = *fixture_.sim;
  sim.clearHistory();
  TFreq_Cnt_Top& w = *window_;

  // What a fault-free cycle must do, from the menu and the transmit queue: a
  // byte left queued by a short write is sent in place of every later code.
  int code = Freq_Cnt::StartCode(w.N1sec1->isChecked(), w.N500ms1->isChecked(),
                                 w.N100ms1->isChecked(), w.N10ms1->isChecked());
  const bool autoFlag = w.Auto1->isChecked();
  const bool stale = mod().TxCount > 0;
  const uint8_t staleCode = mod().TxBuffer[0];
  std::vector<uint8_t> sent;
  int32_t count = 0;
  for (;;) {
    const uint8_t s = stale ? staleCode : static_cast<uint8_t>(code);
    sent.push_back(s);
    count = static_cast<int32_t>(sim.nominalCount(s));
    const Freq_Cnt::CycleStep step = Freq_Cnt::NextCycleStep(code, count, autoFlag);
    code = step.code;
    if (step.done) break;
  }
  const Freq_Cnt::GateShown gate = Freq_Cnt::GateForFinalCode(code);
  const QString wantDigits = ExpectedDigits(count, gate.seconds);
  const QString wantUnit =
      QString::fromStdString(Freq_Cnt::MakeReading(count, gate.seconds).unitText);
  const QString wantLabel =
      QString::fromLatin1(gate.label.data(), static_cast<qsizetype>(gate.label.size()));
  const QString spinner = w.Label4->text();

  note("fault-free cycle");
  inProbe_ = true;
  fixture_.clock.advance(kCycleGap);
  runCycle(true);
  inProbe_ = false;
  if (!result_.failure.isEmpty()) return;
  ++result_.outcomes[stale ? "fault-free cycles checked (stale queued code)"
                           : "fault-free cycles checked"];
  const QString digits = testsupport::DisplayedDigits(w);
  if (sim.gateCodesReceived() != sent || digits != wantDigits || w.Label3->text() != wantUnit ||
      w.Label2->text() != wantLabel ||
      w.Label4->text().toStdString() != Freq_Cnt::NextSpinner(spinner.toStdString())) {
    QString sentText;
    for (const uint8_t b : sim.gateCodesReceived())
      sentText += QString::number(b) + QLatin1Char(' ');
    fail(QStringLiteral("fault-free cycle at %1 Hz shows \"%2\" %3 at \"%4\" (spinner %5->%6, "
                        "codes sent %7), expected \"%8\" %9 at \"%10\"")
             .arg(sim.inputFrequency())
             .arg(digits, w.Label3->text(), w.Label2->text(), spinner, w.Label4->text(), sentText,
                  wantDigits, wantUnit)
             .arg(wantLabel));
  }
  checkTopLevel();
  watchdog_.beat(step_);
}

}  // namespace

Result Run(const Options& options) {
  Harness harness(options);
  return harness.run();
}

QString Summary(const Options& options, const Result& r) {
  QString out = QStringLiteral("soak: seed %1, %2 exchanges in %3 cycles\n")
                    .arg(options.seed)
                    .arg(r.exchanges)
                    .arg(r.cycles);
  auto section = [&out](const char* title, const std::map<std::string, uint64_t>& counts) {
    out += QStringLiteral("%1:\n").arg(QLatin1String(title));
    for (const auto& [name, n] : counts) {
      out += QStringLiteral("  %1 %2\n").arg(n, 8).arg(QString::fromStdString(name));
    }
  };
  section("faults injected", r.faults);
  section("outcomes", r.outcomes);
  section("boxes by text prefix", r.boxes);
  out += QStringLiteral(
             "memory (%1): %2 KiB after the first tenth, %3 KiB at the end; "
             "max RSS %4 KiB\n")
             .arg(QString::fromStdString(r.memoryKind))
             .arg(r.memoryAtTenth / 1024)
             .arg(r.memoryAtEnd / 1024)
             .arg(r.maxRssKiB);
  return out;
}

}  // namespace soak
