// The cycles of a soak run and their checks: the meter ticked on the manual
// clock, every cycle checked, and after each episode of faults the way back
// to a fault-free cycle that must show the right reading.
#include <sys/resource.h>

#include <QCoreApplication>
#include <algorithm>
#include <string>
#include <vector>

#include "app/cycle.h"
#include "app/freq_cnt.h"
#include "display/reading.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "measure/exchange_core.h"
#include "soak_run.h"

namespace soak {

using namespace std::chrono_literals;
using timing::Nanos;

namespace {

constexpr Nanos kExchangeBound = 5001ms;  // time-out plus the last pass
constexpr Nanos kFlushWait = 20s;         // past any late or split reply
constexpr int kMaxRecoveryAttempts = 8;

}  // namespace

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
  result_.memoryKind = MemoryKind();
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  result_.maxRssKiB = usage.ru_maxrss;
  result_.exchanges = pacer_.exchanges();
  window_.reset();
  return result_;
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

}  // namespace soak
