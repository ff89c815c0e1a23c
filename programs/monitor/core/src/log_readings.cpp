#include "monitor_app/log_readings.h"

#include <optional>

#include "measure/exchange_core.h"

namespace monitor_app {
namespace {

std::optional<engine::ReadingStatus> BreakAfter(engine::RunEnd end) {
  switch (end) {
    case engine::RunEnd::Timeout:
      return engine::ReadingStatus::Timeout;
    case engine::RunEnd::Overflow:
      return engine::ReadingStatus::Overflow;
    case engine::RunEnd::Gap:
    case engine::RunEnd::Restart:
      return engine::ReadingStatus::Gap;
    case engine::RunEnd::GateChange:
    case engine::RunEnd::EndOfInput:
      return std::nullopt;
  }
  return std::nullopt;
}

engine::Reading At(const engine::Run& run, double elapsed, uint64_t sequence) {
  engine::Reading reading;
  reading.sequence = sequence;
  reading.elapsedSeconds = elapsed;
  // A plain list has no gate: it reads as the 1 s gate.
  reading.gateCode = run.gateCode != 0 ? run.gateCode : Freq_Cnt::Gates.back().code;
  reading.gateSeconds = run.gateSeconds > 0 ? run.gateSeconds : Freq_Cnt::Gates.back().seconds;
  reading.gateStartSeconds = elapsed - reading.gateSeconds;
  reading.resolutionHz = 1.0 / reading.gateSeconds;
  return reading;
}

}  // namespace

std::vector<engine::Reading> ReadingsOf(const engine::Log& log) {
  std::vector<engine::Reading> readings;
  readings.reserve(log.frequency.size() + log.runs.size());
  double shift = 0;
  double last = -1;  // elapsed seconds of the reading before, after the shift
  for (const engine::Run& run : log.runs) {
    for (std::size_t i = run.begin; i < run.end; ++i) {
      double elapsed = log.elapsed.empty() ? static_cast<double>(i) : log.elapsed[i];
      if (i == run.begin && elapsed + shift <= last) shift = last + run.gateSeconds - elapsed;
      elapsed += shift;
      engine::Reading reading = At(run, elapsed, readings.size() + 1);
      reading.status = engine::ReadingStatus::Ok;
      reading.frequencyHz = log.frequency[i];
      readings.push_back(reading);
      last = elapsed;
    }
    if (const auto status = BreakAfter(run.endedBy)) {
      engine::Reading reading = At(run, last + run.gateSeconds, readings.size() + 1);
      reading.status = *status;
      readings.push_back(reading);
      last = reading.elapsedSeconds;
    }
  }
  return readings;
}

}  // namespace monitor_app
