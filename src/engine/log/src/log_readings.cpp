#include "engine/log_readings.h"

#include <optional>

namespace engine {
namespace {

std::optional<ReadingStatus> BreakAfter(RunEnd end) {
  switch (end) {
    case RunEnd::Timeout:
      return ReadingStatus::Timeout;
    case RunEnd::Overflow:
      return ReadingStatus::Overflow;
    case RunEnd::Gap:
    case RunEnd::Restart:
    case RunEnd::Skipped:
      return ReadingStatus::Gap;
    case RunEnd::GateChange:
    case RunEnd::EndOfInput:
      return std::nullopt;
  }
  return std::nullopt;
}

Reading At(const Run& run, double elapsed, uint64_t sequence) {
  Reading reading;
  reading.sequence = sequence;
  reading.elapsedSeconds = elapsed;
  if (run.gateCode != 0) {
    reading.gateCode = run.gateCode;
    reading.gateSeconds = run.gateSeconds;
    reading.resolutionHz = run.resolutionHz;
  } else {
    SetGate(reading, StartCode(Gate::S1));  // a plain list: no gate of its own
  }
  reading.gateStartSeconds = elapsed - reading.gateSeconds;
  return reading;
}

}  // namespace

std::vector<Reading> ReadingsOf(const Log& log) {
  std::vector<Reading> readings;
  readings.reserve(log.frequency.size() + log.runs.size());
  double shift = 0;
  double last = -1;  // elapsed seconds of the reading before, after the shift
  for (const Run& run : log.runs) {
    for (std::size_t i = run.begin; i < run.end; ++i) {
      double elapsed = log.elapsed.empty() ? static_cast<double>(i) : log.elapsed[i];
      if (i == run.begin && elapsed + shift <= last) shift = last + run.gateSeconds - elapsed;
      elapsed += shift;
      Reading reading = At(run, elapsed, readings.size() + 1);
      reading.status = ReadingStatus::Ok;
      reading.frequencyHz = log.frequency[i];
      readings.push_back(reading);
      last = elapsed;
    }
    if (const auto status = BreakAfter(run.endedBy)) {
      Reading reading = At(run, last + run.gateSeconds, readings.size() + 1);
      reading.status = *status;
      readings.push_back(reading);
      last = reading.elapsedSeconds;
    }
  }
  return readings;
}

}  // namespace engine
