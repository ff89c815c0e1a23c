// The faults of a soak run: what the simulated module is told to do wrong,
// the menu, the cable and the Connect button, also while a reply is awaited
// or a box is open.
#include <QApplication>
#include <QTimer>
#include <array>
#include <cmath>
#include <string>

#include "app/freq_cnt.h"
#include "soak_run.h"

namespace soak {

using sim::Op;
using sim::ReplyFault;

namespace {

// None shares the final return with a value that matches no case, so the result is never null and
// can go straight into a std::string.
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

// Indexed by the numeric value of Op, so the order here must follow the enum. The array type takes
// its size from Op::Count_: a surplus name fails to compile, but a name left out leaves a null
// pointer at the end, which the string concatenations below would then read.
constexpr std::array<const char*, static_cast<std::size_t>(Op::Count_)> kOpNames = {
    "ListCount",  "ListSerial",      "ListDescription", "Open",
    "Close",      "QueueStatus",     "Write",           "Read",
    "SetLatency", "ReadyDescriptor", "PrgName",         "PrgSerial",
    "PrgOpen",    "PrgProgram"};

// Input frequencies at the edges of the gates and the 24-bit count.
constexpr std::array<double, 9> kEdges = {0, 1e6, 999'999, 1e5, 99'999, 1e4, 2e3, 1'999, 2e10};
// Queue counts a driver might report beyond what waits.
constexpr std::array<uint32_t, 6> kCounts = {1, 5, 4096, 1048576, 1048577, 0xFFFFFFFFu};

}  // namespace

// Of the 100 values of r, 70 give a status of 1 to 17, 6 give zero, 10 give 18 to 300, 7 give all
// ones and 7 give a free 32-bit draw. That last draw can also land in one of the earlier ranges.
uint32_t Harness::randomStatus() {
  const int r = pick(0, 99);
  if (r < 70) return static_cast<uint32_t>(pick(1, 17));
  if (r < 76) return 0;  // "success" without the work done
  if (r < 86) return static_cast<uint32_t>(pick(18, 300));
  if (r < 93) return 0xFFFFFFFFu;
  return static_cast<uint32_t>(rng_());
}

// A quarter of the draws come from kEdges, which also holds 0 and 2e10, both out of reach of the
// power below. The rest draw the exponent evenly, so each full decade from 1 Hz upwards is equally
// likely and the top is 10^7.5, about 31.6 MHz. An even draw of the frequency itself would hardly
// ever give a low one.
double Harness::randomFrequency() {
  if (coin(0.25)) return kEdges[static_cast<std::size_t>(pick(0, kEdges.size() - 1))];
  return std::pow(10.0, std::uniform_real_distribution<double>(0.0, 7.5)(rng_));
}

// Sets the standing conditions first, then runs one to eight steps under them, stopping at the
// first failure. recover() later calls clearFaults() and setJitter(false). The input frequency
// needs no reset, because probe() works out its expectation from the module's nominal count.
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
    // Count_ is the number of operations and not one itself, hence the minus one: with the 14
    // names above the draw runs from 0 to 13.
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

// Menu, cable, faults and the posted action all come before tick(), so that the cycle or reconnect
// it runs can meet them. The check and the watchdog beat follow once the step has returned.
void Harness::faultStep() {
  ++step_;
  if (coin(0.06)) changeMenu();
  if (!fixture_.sim->attached()) {
    if (coin(0.3)) replug();
  } else if (coin(0.01)) {
    unplug();
  }
  injectFaults(false);
  // The click among the nested actions does nothing unless Connect is shown, so the chance is
  // higher while it is.
  if (coin(connectShown() ? 0.3 : 0.08)) postNestedAction();
  tick();
  // Connect is sometimes pressed at once, and in part of those cases with the module still
  // unplugged. Otherwise a later tick() presses it when neither timer is active.
  if (result_.failure.isEmpty() && connectShown() && coin(0.4)) {
    if (!fixture_.sim->attached() && coin(0.7)) replug();
    pressConnect();
  }
  checkTopLevel();
  watchdog_.beat(step_);
}

// The draws are independent, so one call may arm several faults or none. midCycle changes nothing
// but the text of the notes.
void Harness::injectFaults(bool midCycle) {
  auto& sim = *fixture_.sim;
  const char* where = midCycle ? " (mid-cycle)" : "";
  if (coin(0.15)) {
    const auto op = static_cast<Op>(pick(0, static_cast<int>(Op::Count_) - 1));
    const uint32_t status = randomStatus();
    sim.failNext(op, status);
    ++result_.faults[std::string("status ") + kOpNames[static_cast<std::size_t>(op)]];
    // Each status is tallied a second time by its value. Zero must be tested first because it also
    // satisfies <= 17; a status of 300 falls through to "other".
    ++result_.faults[status == 0             ? "status value 0"
                     : status <= 17          ? "status value 1..17"
                     : status == 0xFFFFFFFFu ? "status value 0xFFFFFFFF"
                                             : "status value other"];
    note(std::string("failNext ") + kOpNames[static_cast<std::size_t>(op)] + " " +
         std::to_string(status) + where);
  }
  // A short write can leave the gate code queued with TxCount above 0. probe() allows for that by
  // expecting TxBuffer[0] instead of the code from the menu.
  if (coin(0.02)) {
    sim.shortWriteNext(0);
    ++result_.faults["short write"];
    note(std::string("short write") + where);
  }
  if (coin(0.25)) {
    const auto f = static_cast<ReplyFault>(pick(1, 6));
    // The details are set before the fault is armed below. A delay of up to 8000 ms falls on
    // either side of the 5001 ms exchange bound, so a late reply may still be in time or may
    // arrive after the time-out. The 20 s wait in flushChannel() outlasts both this delay and the
    // split gap.
    if (f == ReplyFault::Late) sim.setLateBy(std::chrono::milliseconds(pick(0, 8000)));
    if (f == ReplyFault::Split) sim.setSplitGap(std::chrono::milliseconds(pick(0, 2500)));
    if (f == ReplyFault::Missing) sim.setMissingByte(static_cast<unsigned>(pick(0, 3)));
    sim.replyFaultNext(f);
    ++result_.faults[std::string("reply ") + ReplyFaultName(f)];
    note(std::string("reply fault ") + ReplyFaultName(f) + where);
  }
  if (coin(0.03)) {
    // The upper index 5 is tied to the six entries of kCounts and must change with them.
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
  // Cleared first so that repeated changes do not add up: at most three other devices precede the
  // module.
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
  // Auto1 sits at index 0, which pick(1, 5) leaves out, so it comes up in 40% of the changes and
  // each of the five gate items in 12%.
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
  // Counts actions posted but not yet run. recover() processes events until this is back to zero,
  // or ten times at most, so that a leftover action does not strike in the fault-free cycle.
  ++postedPending_;
  // The window is the context object: if it is destroyed before the timer fires, Qt drops the
  // call. The choice is made now, but the conditions in the switch are tested when the action
  // runs, since the button, a box or the cable may have changed by then.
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

void Harness::onBox(const testsupport::RecordedDialog& box) {
  // A cycle run from here can raise another box and so enter onBox() again; boxDepth_ bounds that
  // nesting. No fault is injected while recovering_ is set, as it would undo the fault-free state
  // recover() has just made.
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
    // runCycle() also raises cycleStarts_, from which the cycle outside learns that one ran within
    // it and widens its limits: with one nested cycle it may make 10 exchanges instead of 5.
    runCycle(false);
    --boxDepth_;
  }
}

}  // namespace soak
