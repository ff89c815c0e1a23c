// One module's recording to a log of exactly the recorder's format (the same
// writer as tarvo-freq measure), so that tarvo-freq analyze reads it. Plain
// C++, no Qt.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/calibration.h"
#include "engine/reading.h"
#include "timing/clock_sync.h"

namespace engine {
class LogWriter;
}

namespace monitor_app {

// JSON lines for a name ending in ".jsonl" or ".json", else CSV.
engine::LogFormat FormatForPath(const std::string& path);

// "run.csv" -> "run-TV2C0002.csv": the log of one of several modules.
std::string PathForModule(const std::string& path, const std::string& serial);

class Recording {
 public:
  // Creates (or empties) `path` and writes what tarvo-freq measure writes
  // before the first reading: a CSV log's header, the line of the PC clock's
  // state `clock` (timing::ReadClockSync as the recording starts), the line
  // of the host tag `host` (none when empty), then, for a module with a
  // stored `calibration`, its line: whether the readings are corrected by it
  // (`applied`) or raw (--no-calibration). Null and a message on failure.
  static std::unique_ptr<Recording> Start(
      const std::string& path, std::string& error, const timing::ClockSync& clock,
      const std::string& host, const std::optional<engine::Calibration>& calibration = std::nullopt,
      bool applied = true);
  ~Recording();
  Recording(const Recording&) = delete;
  Recording& operator=(const Recording&) = delete;

  // Writes the reading's line; false and a message when it could not.
  bool write(const engine::Reading& reading, std::string& error);
  // Writes the row that marks a pause (a gap row, which ends a run for the
  // log's reader); not counted among the readings written.
  bool writePause(const engine::Reading& mark, std::string& error);
  const std::string& path() const { return path_; }
  uint64_t written() const { return written_; }
  uint64_t pauses() const { return pauses_; }
  // "1234 readings written to run.csv" (and the pauses marked in it).
  std::string summary() const;

 private:
  Recording(std::unique_ptr<engine::LogWriter> log, std::string path, engine::LogFormat format);

  std::unique_ptr<engine::LogWriter> log_;
  std::string path_;
  engine::LogFormat format_;
  uint64_t written_ = 0;
  uint64_t pauses_ = 0;
};

}  // namespace monitor_app
