// What a recording run does with its readings, as outputs of the one
// acquisition loop: each module's log, the running summary (and the stretch
// the stability report needs), and the status line on a terminal.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "console.h"
#include "engine/acquisition.h"
#include "engine/log_series.h"
#include "engine/run_keeper.h"
#include "engine/run_summary.h"
#include "influx_feed.h"

namespace cli {

// Each module's readings, one line each, to its own log. With labels (several
// modules), a failed write is reported after the module's serial number.
class LogOutput final : public engine::Output {
 public:
  LogOutput(Console& console, bool labelled) : console_(console), labelled_(labelled) {}
  // The next module's log (null: opened later, setLog()); its lines once
  // its session has started.
  void addLog(std::unique_ptr<engine::LogSeries> log, std::string serial);
  void setLog(std::size_t module, std::unique_ptr<engine::LogSeries> log);
  bool opened(std::size_t module) const { return logs_.at(module).log != nullptr; }
  void setLines(std::size_t module, ReadingLines lines);
  // The run cannot go on (a log that could not be begun): unhealthy from now.
  void fail() { failed_ = true; }
  engine::LogSeries& log(std::size_t module) { return *logs_.at(module).log; }
  // The lines before the module's first reading, in each of its files: the
  // CSV header where the file has none yet, then `runLines` (what the run
  // says of itself).
  bool begin(std::size_t module, const std::string& runLines, std::string& error);
  // Leaves no empty new file behind (a run that did not start).
  void discardUnused();

  void take(std::size_t module, const engine::Reading& reading) override;
  bool healthy() const override { return !failed_; }

 private:
  struct Log {
    std::unique_ptr<engine::LogSeries> log;
    std::string serial;
    std::optional<ReadingLines> lines;
  };
  Console& console_;
  bool labelled_;
  std::vector<Log> logs_;
  bool failed_ = false;
};

// The running summary of each module and, with --stats, its longest stretch
// of ok readings. At the end: each module's closing summary (with labels,
// "SERIAL (LOG): " before it and its stability report after it).
class SummaryOutput final : public engine::Output {
 public:
  struct Label {
    std::string serial;
    const engine::LogSeries* log = nullptr;  // its files
  };
  SummaryOutput(Console& console, engine::Acquisition& run, bool keepStretches,
                std::vector<Label> labels = {});
  const engine::RunSummary& summary(std::size_t module) const { return summaries_.at(module); }
  // The stability report of the module's longest stretch (with --stats).
  std::string stabilityReport(std::size_t module) const;

  void take(std::size_t module, const engine::Reading& reading) override;
  void finish() override;

 private:
  Console& console_;
  engine::Acquisition& run_;
  bool keep_;
  std::vector<Label> labels_;
  std::vector<engine::RunSummary> summaries_;
  std::vector<engine::RunKeeper> kept_;
};

// The status line, redrawn at most ten times a second: one module's
// readings, rate and last value, or every module's count and last value;
// with --influx the lines still waiting for the server.
class StatusOutput final : public engine::Output {
 public:
  // `serials`: one per module; with more than one, each module's part of the
  // line and each note begins with its serial number.
  // `influx`: the feed whose queue the line shows (null: none).
  StatusOutput(Console& console, engine::Acquisition& run, const SummaryOutput& summaries,
               const engine::AcquisitionLimits& limits, std::vector<std::string> serials,
               const InfluxFeed* influx);

  void take(std::size_t, const engine::Reading&) override {}
  void flush() override;

 private:
  Console& console_;
  engine::Acquisition& run_;
  const SummaryOutput& summaries_;
  engine::AcquisitionLimits limits_;
  std::vector<std::string> serials_;
  const InfluxFeed* influx_;
};

}  // namespace cli
