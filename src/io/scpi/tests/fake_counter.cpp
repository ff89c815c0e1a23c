#include "fake_counter.h"

#include <algorithm>
#include <cmath>

#include "scpi/instrument.h"

namespace scpitest {

scpi::CounterReading SimulatedReading(double hz, bool autoGate, int gateCode) {
  constexpr double MaxCount = 16777215;  // 24 bits
  int code = autoGate ? scpi::FirstGateCode : gateCode;
  for (;;) {
    scpi::CounterReading reading;
    reading.gateCode = code;
    reading.gateSeconds = scpi::GateSeconds(code);
    reading.count = static_cast<uint32_t>(std::min(std::floor(hz * reading.gateSeconds), MaxCount));
    reading.frequencyHz = reading.count / reading.gateSeconds;
    if (!autoGate || reading.count >= 1000 || code == scpi::LastGateCode) return reading;
    ++code;
  }
}

scpi::CounterReading Failed(scpi::CounterReading::Status status, std::string text) {
  scpi::CounterReading reading;
  reading.status = status;
  reading.error = std::move(text);
  return reading;
}

scpi::CounterReading Good(double hz) {
  scpi::CounterReading reading;
  reading.gateCode = scpi::LastGateCode;
  reading.gateSeconds = 1;
  reading.count = static_cast<uint32_t>(hz);
  reading.frequencyHz = hz;
  return reading;
}

scpi::CounterReading ScriptedCounter::read(bool autoGate, int gateCode) {
  calls.push_back({autoGate, gateCode});
  if (script.empty()) return SimulatedReading(hz, autoGate, gateCode);
  scpi::CounterReading reading = std::move(script.front());
  script.pop_front();
  return reading;
}

}  // namespace scpitest
