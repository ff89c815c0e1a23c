#include "measure_outputs.h"

#include <algorithm>

#include "stability/analysis.h"

namespace cli {

void LogOutput::addLog(std::unique_ptr<engine::LogSeries> log, std::string serial) {
  logs_.push_back({std::move(log), std::move(serial), std::nullopt});
}

void LogOutput::setLog(std::size_t module, std::unique_ptr<engine::LogSeries> log) {
  logs_.at(module).log = std::move(log);
}

void LogOutput::setLines(std::size_t module, ReadingLines lines) {
  logs_.at(module).lines.emplace(std::move(lines));
}

bool LogOutput::begin(std::size_t module, const std::string& runLines, std::string& error) {
  Log& l = logs_.at(module);
  const bool done = l.log->begin(runLines, error);
  for (const std::string& note : l.log->takeNotes()) console_.note(note);
  return done;
}

void LogOutput::discardUnused() {
  for (Log& l : logs_) {
    if (l.log) l.log->discardIfUnused();
  }
}

void LogOutput::take(std::size_t module, const engine::Reading& reading) {
  Log& l = logs_.at(module);
  if (!l.log) return;  // never begun: the run ends (healthy() is false)
  if (l.log->current().isTerminal()) console_.clearStatus();
  std::string error;
  const bool written = l.log->write(l.lines->line(reading), reading.utcMicros, error);
  for (const std::string& note : l.log->takeNotes()) console_.note(note);
  if (written) return;
  console_.note(labelled_ ? l.serial + ": " + error : error);
  failed_ = true;
}

SummaryOutput::SummaryOutput(Console& console, engine::Acquisition& run, bool keepStretches,
                             std::vector<Label> labels)
    : console_(console),
      run_(run),
      keep_(keepStretches),
      labels_(std::move(labels)),
      summaries_(run.size()),
      kept_(keepStretches ? run.size() : 0) {}

std::string SummaryOutput::stabilityReport(std::size_t module) const {
  const engine::RunKeeper::Stretch& run = kept_.at(module).longest();
  return stability::FormatStabilityReport(run.frequencies, run.elapsedSeconds, run.gateSeconds);
}

void SummaryOutput::take(std::size_t module, const engine::Reading& reading) {
  summaries_.at(module).add(reading);
  if (keep_) kept_.at(module).add(reading);
}

void SummaryOutput::finish() {
  for (std::size_t i = 0; i < summaries_.size(); ++i) {
    const std::string text = engine::SummaryText(summaries_[i], run_.session(i).runSeconds());
    if (labels_.empty()) {
      console_.block(text);
      continue;
    }
    const engine::LogSeries& log = *labels_.at(i).log;
    const std::string more =
        log.files() > 1 ? " and " + std::to_string(log.files() - 1) + " more" : std::string();
    console_.block(labels_.at(i).serial + " (" + log.name() + more + "):\n" + text);
    if (keep_) console_.block(stabilityReport(i));
  }
}

StatusOutput::StatusOutput(Console& console, engine::Acquisition& run,
                           const SummaryOutput& summaries, const engine::AcquisitionLimits& limits,
                           std::vector<std::string> serials, const InfluxFeed* influx)
    : console_(console),
      run_(run),
      summaries_(summaries),
      limits_(limits),
      serials_(std::move(serials)),
      influx_(influx) {}

void StatusOutput::flush() {
  if (!console_.statusDue()) return;
  const double now = run_.session(0).runSeconds();
  std::optional<double> remaining;
  if (limits_.duration) {
    remaining = std::max(0.0, std::chrono::duration<double>(*limits_.duration).count() - now);
  }
  const std::string queue =
      influx_ ? "  InfluxDB " + std::to_string(influx_->waiting()) + " waiting" : std::string();
  const std::size_t columns = console_.columns();
  if (serials_.size() <= 1) {
    std::string line =
        engine::StatusLine(summaries_.summary(0), now, {limits_.samples, remaining}, 0) + queue;
    if (columns > 1 && line.size() > columns - 1) line.resize(columns - 1);
    console_.status(line);
    return;
  }
  std::vector<engine::ModuleStatus> modules;
  for (std::size_t i = 0; i < serials_.size(); ++i) {
    modules.push_back({serials_[i], &summaries_.summary(i)});
  }
  console_.status(engine::ModulesStatusLine(modules, now, remaining, queue, columns));
}

}  // namespace cli
