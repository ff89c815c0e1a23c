#include "meter_rig.h"

#include <sys/resource.h>
#include <time.h>

#include <QApplication>
#include <QDir>
#include <QEvent>
#include <QFile>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "kxlink/backend.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "tarvoprg/backend.h"

namespace bench {

namespace {

// "<micros> <text>": the time stamp, and whether the text starts with `what`.
std::optional<Nanos> Stamp(const std::string& line, const std::string& what) {
  const auto blank = line.find(' ');
  if (blank == std::string::npos || line.compare(blank + 1, what.size(), what) != 0) {
    return std::nullopt;
  }
  return std::chrono::microseconds(std::strtoll(line.c_str(), nullptr, 10));
}

Nanos FromTimespec(const timespec& t) {
  return std::chrono::seconds(t.tv_sec) + Nanos(t.tv_nsec);
}

Nanos FromTimeval(const timeval& t) {
  return std::chrono::seconds(t.tv_sec) + std::chrono::microseconds(t.tv_usec);
}

}  // namespace

Nanos Exchange::gate() const {
  return sim::SimModule::GateTime(static_cast<uint8_t>(code)).value_or(Nanos(0));
}

void ExchangeLog::setEnabled(bool on) {
  enabled_ = on;
  open_.reset();
  current_ = Cycle{};
}

void ExchangeLog::clear() {
  open_.reset();
  current_ = Cycle{};
  cycles_.clear();
}

void ExchangeLog::onTrace(const std::string& line) {
  if (!enabled_) return;
  if (const auto sent = Stamp(line, "rx gate ")) {
    closeExchange();
    const std::string hex = line.substr(line.rfind(' ') + 1);
    open_ = Exchange{static_cast<int>(std::strtol(hex.c_str(), nullptr, 16)), *sent, Nanos(0),
                     Nanos(0)};
  } else if (const auto available = Stamp(line, "tx reply"); available && open_) {
    open_->available = *available;
  }
}

void ExchangeLog::closeExchange() {
  if (!open_) return;
  // The clock is read after the send, so a reading before it belongs to an
  // exchange that is not this one (another pacer, say): leave the end unknown.
  if (pacer_ != nullptr && pacer_->lastRead() > open_->sent) open_->ended = pacer_->lastRead();
  current_.exchanges.push_back(*open_);
  open_.reset();
}

void ExchangeLog::onCycleEnd(Nanos at) {
  if (!enabled_) return;
  closeExchange();
  current_.ended = at;
  if (!current_.exchanges.empty()) cycles_.push_back(std::move(current_));
  current_ = Cycle{};
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Paint) ++paints_;
  return QObject::eventFilter(watched, event);
}

MeterRig::MeterRig() : previousDir_(QDir::currentPath()) {
  sim_ = std::make_unique<sim::SimModule>(clock_);
  kxlink::SetBackend(sim_.get());
  tarvoprg::SetBackend(sim_.get());
  QDir::setCurrent(workDir_.path());
  QFile file(workDir_.filePath(QString::fromStdString(Freq_Cnt::BitstreamFileName)));
  if (file.open(QIODevice::WriteOnly)) file.write("bitstream");
  file.close();
  window_ = std::make_unique<TFreq_Cnt_Top>();
  // The module answers to its usual name, so the channel is found without the
  // box the first, user-defined name would bring.
  window_->module().DeviceName = Freq_Cnt::SecondDeviceName;
  // Connected after the window's own handler, so this runs when a cycle returns.
  connect(window_->Timer2, &QTimer::timeout, this, &MeterRig::onCycleEnd);
  window_->FormCreate();
  window_->show();
}

MeterRig::~MeterRig() {
  qApp->removeEventFilter(&paints_);
  window_.reset();
  QDir::setCurrent(previousDir_);
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
}

void MeterRig::trace(bool on) {
  if (on) {
    sim_->setTrace([this](const std::string& line) { log_.onTrace(line); });
  } else {
    sim_->setTrace({});
  }
}

void MeterRig::countPaints(bool on) {
  if (on) {
    qApp->installEventFilter(&paints_);
  } else {
    qApp->removeEventFilter(&paints_);
  }
}

void MeterRig::onCycleEnd() {
  lastCycleEnd_ = SteadyNow();
  ++cyclesEnded_;
  // The module keeps every byte it received (one per exchange) and counts its
  // calls for the tests; forgotten here, so its memory does not count as the
  // meter's.
  sim_->clearHistory();
  log_.onCycleEnd(lastCycleEnd_);
  if (loop_ != nullptr && done_ && done_()) loop_->quit();
}

void MeterRig::onPatienceOver() {
  stalled_ = true;
  if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
    std::fprintf(stderr, "bench_meter: the meter shows a box: \"%s\"\n",
                 box->text().toLocal8Bit().constData());
    box->done(QMessageBox::Ok);
  }
  if (loop_ != nullptr) loop_->quit();
}

bool MeterRig::runUntil(const std::function<bool()>& done, Nanos patience) {
  QEventLoop loop;
  QTimer patienceTimer;
  patienceTimer.setSingleShot(true);
  const auto interval = std::chrono::duration_cast<std::chrono::milliseconds>(patience);
  connect(&patienceTimer, &QTimer::timeout, this, &MeterRig::onPatienceOver);
  // Every cycle that ends gives the next one the full patience again.
  const auto restart = connect(window_->Timer2, &QTimer::timeout, &patienceTimer,
                               [&patienceTimer, interval] { patienceTimer.start(interval); });
  patienceTimer.start(interval);
  loop_ = &loop;
  done_ = done;
  stalled_ = false;
  loop.exec();
  loop_ = nullptr;
  done_ = nullptr;
  disconnect(restart);
  return !stalled_;
}

bool MeterRig::runFor(uint64_t cycles, Nanos duration) {
  const uint64_t first = cyclesEnded_;
  const Nanos from = lastCycleEnd_;
  return runUntil(
      [this, first, from, cycles, duration] {
        return cyclesEnded_ - first >= cycles && lastCycleEnd_ - from >= duration;
      },
      duration + std::chrono::seconds(15));
}

Memory ReadMemory() {
  Memory m;
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) m.maxRssKb = usage.ru_maxrss;
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> m.vmRssKb;
      break;
    }
    status.ignore(1 << 16, '\n');
  }
  return m;
}

CpuTimes ReadCpu() {
  CpuTimes c;
  timespec t{};
  if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t) == 0) c.total = FromTimespec(t);
  rusage usage{};
  if (getrusage(RUSAGE_SELF, &usage) == 0) {
    c.user = FromTimeval(usage.ru_utime);
    c.system = FromTimeval(usage.ru_stime);
  }
  return c;
}

Nanos SteadyNow() {
  return timing::SteadyClock().now();
}

}  // namespace bench
