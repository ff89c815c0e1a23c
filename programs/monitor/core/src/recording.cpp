#include "monitor_app/recording.h"

#include <filesystem>

#include "engine/log_header.h"
#include "engine/log_writer.h"

namespace monitor_app {

engine::LogFormat FormatForPath(const std::string& path) {
  const std::string extension = std::filesystem::path(path).extension().string();
  if (extension == ".jsonl" || extension == ".json") return engine::LogFormat::Jsonl;
  return engine::LogFormat::Csv;
}

std::string PathForModule(const std::string& path, const std::string& serial) {
  const std::filesystem::path p(path);
  std::string name = p.stem().string();
  name += "-";
  name += serial;
  name += p.extension().string();
  return (p.parent_path() / name).string();
}

Recording::Recording(std::unique_ptr<engine::LogWriter> log, std::string path,
                     engine::LogFormat format)
    : log_(std::move(log)), path_(std::move(path)), format_(format) {}

Recording::~Recording() = default;

std::unique_ptr<Recording> Recording::Start(const std::string& path, std::string& error,
                                            const timing::ClockSync& clock, const std::string& host,
                                            const std::optional<engine::Calibration>& calibration,
                                            bool applied) {
  const engine::LogFormat format = FormatForPath(path);
  auto log = engine::LogWriter::Open(path, engine::LogWriter::Mode::Overwrite, format, error);
  if (!log) return nullptr;
  // In one write, as the recorder's log series writes them.
  std::string lines = log->headerNeeded() ? std::string(engine::CsvHeader()) + "\n" : std::string();
  lines += engine::ClockHeaderLine(format, clock) + engine::HostHeaderLine(format, host);
  if (calibration) lines += engine::LogHeaderLine(format, calibration, applied);
  if (!log->write(lines, error)) return nullptr;
  return std::unique_ptr<Recording>(new Recording(std::move(log), path, format));
}

bool Recording::write(const engine::Reading& reading, std::string& error) {
  if (!log_->write(engine::LogLine(reading, format_), error)) return false;
  ++written_;
  return true;
}

bool Recording::writePause(const engine::Reading& mark, std::string& error) {
  if (!log_->write(engine::LogLine(mark, format_), error)) return false;
  ++pauses_;
  return true;
}

std::string Recording::summary() const {
  std::string text = std::to_string(written_) + (written_ == 1 ? " reading" : " readings") +
                     " written to " + path_;
  if (pauses_ > 0) {
    text +=
        " (" + std::to_string(pauses_) + (pauses_ == 1 ? " pause" : " pauses") + " marked as gaps)";
  }
  return text;
}

}  // namespace monitor_app
