#include "measure_lanes.h"

#include <poll.h>
#include <signal.h>

#include <QCoreApplication>
#include <QObject>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "cmdline/signal_watcher.h"
#include "commands.h"
#include "engine/run_keeper.h"
#include "engine/run_summary.h"
#include "engine/session.h"
#include "measure/pacer.h"
#include "stability/analysis.h"
#include "startup.h"

namespace cli {
namespace {

using timing::Nanos;

// One module of the run.
struct Lane {
  Lane(const MeasureSettings& s, const std::string& serialNumber, Console& console)
      : serial(serialNumber), faults(console, serialNumber), session(s.rbf, &faults, serial) {}

  std::string serial;
  SessionFaults faults;
  engine::Session session;
  std::unique_ptr<engine::LogWriter> log;
  std::optional<ReadingLines> lines;  // once the session has started
  RunSummary summary;
  RunKeeper kept;
  double nextStart = 0;
  bool finished = false;
  std::size_t metricsIndex = 0;
};

class Lanes {
 public:
  Lanes(const MeasureSettings& settings, Console& console, MetricsFeed& metrics)
      : s_(settings), console_(console), metrics_(metrics), signals_({SIGINT, SIGTERM, SIGHUP}) {
    QObject::connect(&signals_, &cmdline::SignalWatcher::received, &signals_, [this] {
      if (++stops_ == 1)
        console_.note("stopping after the readings in flight (again to abandon them)");
    });
  }

  // Opens every log and starts every session; the exit status on failure.
  std::optional<int> start();
  int exec();

 private:
  bool limitReached(Lane& lane) const;
  void beginIfDue(Lane& lane);
  void wait();
  // Collects a lane's reading if it is over; false when the run must end.
  bool collect(Lane& lane, int& status);
  void showStatus();
  Nanos now() { return pacer_.clock().now(); }

  const MeasureSettings& s_;
  Console& console_;
  MetricsFeed& metrics_;
  cmdline::SignalWatcher signals_;
  Freq_Cnt::PollPacer pacer_;
  std::vector<std::unique_ptr<Lane>> lanes_;
  std::unique_ptr<InfluxFeed> influx_;  // one for all the modules
  int stops_ = 0;
};

std::optional<int> Lanes::start() {
  for (const std::string& serial : s_.serials) {
    auto lane = std::make_unique<Lane>(s_, serial, console_);
    std::string message;
    lane->log = engine::LogWriter::Open(LogPathFor(s_.output, serial), s_.mode, s_.format, message);
    if (!lane->log) {
      console_.note(message);
      return kExitCannotStart;
    }
    lane->session.setPacer(&pacer_);
    lanes_.push_back(std::move(lane));
  }
  if (s_.influx && !(influx_ = InfluxFeed::Start(*s_.influx, console_))) {
    for (auto& l : lanes_) l->log->discardIfUnused();
    return kExitCannotStart;
  }
  for (auto& lane : lanes_) {
    const StartResult started = StartSession(lane->session, lane->faults);
    if (started.failure != engine::StartFailure::None) {
      ShowStartFailure(console_, StartFailureText(started.failure, s_.rbf, lane->serial), started);
      for (auto& l : lanes_) l->log->discardIfUnused();
      return kExitCannotStart;
    }
    lane->metricsIndex = metrics_.addModule(lane->session, lane->serial);
    lane->lines.emplace(s_.format, s_.gate, lane->session, influx_.get());
    std::string error;
    if (lane->log->headerNeeded() &&
        !lane->log->write(std::string(engine::CsvHeader()) + "\n", error)) {
      console_.note(error);
      return kExitWriteFailed;
    }
  }
  return std::nullopt;
}

bool Lanes::limitReached(Lane& lane) const {
  if (s_.samples && lane.summary.readings() >= *s_.samples) return true;
  return s_.duration &&
         lane.session.runSeconds() >= std::chrono::duration<double>(*s_.duration).count();
}

void Lanes::beginIfDue(Lane& lane) {
  if (lane.finished || lane.session.reading()) return;
  if (limitReached(lane)) {
    lane.finished = true;
    return;
  }
  if (!lane.session.channelOpen()) {
    if (lane.session.reconnectIfDue() != engine::Reconnect::Back) return;
    console_.note(lane.serial + ": the module is back; measuring again");
    metrics_.state(lane.metricsIndex, lane.session);
  }
  const double t = lane.session.runSeconds();
  if (t < lane.nextStart) return;
  lane.nextStart = t + std::chrono::duration<double>(s_.interval).count();
  lane.session.begin(s_.gate);
}

// Sleeps in one poll on every reading lane's descriptor and the signals,
// until the earliest moment a lane must be looked at again.
void Lanes::wait() {
  std::vector<pollfd> fds{{signals_.descriptor(), POLLIN, 0}};
  const Nanos from = now();
  Nanos until = from + std::chrono::milliseconds(100);  // the status line, at the latest
  for (const auto& lane : lanes_) {
    if (lane->finished) continue;
    if (lane->session.reading()) {
      const Freq_Cnt::Wake wake = lane->session.wake();
      if (wake.fd >= 0) fds.push_back({wake.fd, POLLIN, 0});
      until = std::min(until, wake.at);
      continue;
    }
    const double due =
        lane->session.channelOpen() ? lane->nextStart : lane->session.nextReconnectSeconds();
    const double in = std::max(0.0, due - lane->session.runSeconds());
    until = std::min(until,
                     from + std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(in)));
  }
  const Nanos left = std::max(Nanos(0), until - from);
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(left);
  const timespec timeout{static_cast<time_t>(seconds.count()),
                         static_cast<long>((left - seconds).count())};
  ::ppoll(fds.data(), fds.size(), &timeout, nullptr);
  QCoreApplication::processEvents();  // a signal that came is handed on here
}

bool Lanes::collect(Lane& lane, int& status) {
  if (!lane.session.reading()) return true;
  const std::optional<engine::Reading> reading = lane.session.pass();
  if (!reading) return true;
  if (lane.log->isTerminal()) console_.clearStatus();
  std::string error;
  if (!lane.log->write(lane.lines->line(*reading), error)) {
    console_.note(lane.serial + ": " + error);
    status = kExitWriteFailed;
    return false;
  }
  lane.summary.add(*reading);
  if (s_.stats) lane.kept.add(*reading);
  metrics_.reading(lane.metricsIndex, lane.session, *reading);
  if (reading->status == engine::ReadingStatus::Gap && !s_.reconnect) {
    console_.note(lane.serial + ": the module was lost");
    status = kExitModuleLost;
    return false;
  }
  return true;
}

void Lanes::showStatus() {
  if (!console_.statusDue()) return;
  std::string line;
  for (const auto& lane : lanes_) {
    if (!line.empty()) line += " | ";
    line += lane->serial + " " +
            StatusLine(lane->summary, lane->session.runSeconds(), {s_.samples, std::nullopt}, 0);
  }
  const std::size_t columns = console_.columns();
  if (columns > 1 && line.size() > columns - 1) line.resize(columns - 1);
  console_.status(line);
}

int Lanes::exec() {
  int status = kExitOk;
  bool running = true;
  while (running && stops_ < 2) {
    if (stops_ == 0) {
      for (auto& lane : lanes_) beginIfDue(*lane);
    }
    const bool busy = std::any_of(lanes_.begin(), lanes_.end(), [this](const auto& lane) {
      return lane->session.reading() || (!lane->finished && stops_ == 0);
    });
    if (!busy) break;
    wait();
    for (auto& lane : lanes_) running = running && collect(*lane, status);
    if (influx_ && running && !influx_->check()) {
      status = kExitWriteFailed;
      running = false;
    }
    showStatus();
  }
  for (const auto& lane : lanes_) {
    console_.block(lane->serial + " (" + lane->log->name() +
                   "): " + SummaryText(lane->summary, lane->session.runSeconds()));
    if (!s_.stats) continue;
    const RunKeeper::Stretch& run = lane->kept.longest();
    console_.block(
        stability::FormatStabilityReport(run.frequencies, run.elapsedSeconds, run.gateSeconds));
  }
  if (influx_) console_.block(influx_->finish());
  return status;
}

}  // namespace

std::string LogPathFor(const std::string& output, const std::string& serial) {
  std::string path = output;
  const std::string field = "{serial}";
  for (std::size_t at = path.find(field); at != std::string::npos; at = path.find(field, at)) {
    path.replace(at, field.size(), serial);
    at += serial.size();
  }
  return path;
}

int RunLanes(const MeasureSettings& settings, Console& console, MetricsFeed& metrics) {
  Lanes lanes(settings, console, metrics);
  if (const auto failed = lanes.start()) return *failed;
  return lanes.exec();
}

}  // namespace cli
