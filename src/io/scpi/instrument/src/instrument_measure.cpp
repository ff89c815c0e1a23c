// The measuring commands of the instrument: CONFigure, MEASure, INITiate, READ,
// FETCh, the gate, the sample count and the statistics.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

#include "measure/exchange_core.h"
#include "parameters.h"
#include "scpi/error_queue.h"
#include "scpi/instrument.h"
#include "scpi/number.h"

namespace scpi {

namespace {

// A requested time this close to a gate is that gate (0.1 arrives as 0.1000000000000000055...).
constexpr double GateTolerance = 1e-9;

constexpr detail::Range GateRange{0.001, 1.0, 0.1};
constexpr std::array<detail::Unit, 3> TimeUnits = {{{"S", 1.0}, {"MS", 1e-3}, {"US", 1e-6}}};
constexpr detail::Range SampleRange{1, MaxSampleCount, 1};
// The resolution in Hz of CONFigure and MEASure: one count of the 1 s gate
// (best) to one count of the 1 ms gate.
constexpr detail::Range ResolutionRange{1.0, 1000.0, 0};
constexpr std::array<detail::Unit, 3> FrequencyUnits = {{{"HZ", 1.0}, {"KHZ", 1e3}, {"MHZ", 1e6}}};

void ReportRange(Session& session, const detail::Range& range) {
  session.report(err::DataOutOfRange, FormatNr3(range.min) + " to " + FormatNr3(range.max));
}

}  // namespace

double GateSeconds(int code) {
  const Freq_Cnt::GateInfo* gate = Freq_Cnt::GateByCode(code);
  return gate != nullptr ? gate->seconds : 0;
}

std::optional<int> GateCodeFor(double seconds) {
  const auto& gates = Freq_Cnt::Gates;
  if (!(seconds >= gates.front().seconds * (1 - GateTolerance))) return std::nullopt;  // NaN too
  for (const Freq_Cnt::GateInfo& gate : gates) {
    if (seconds <= gate.seconds * (1 + GateTolerance)) return gate.code;
  }
  return std::nullopt;
}

// CONFigure:FREQuency [<expected>[,<resolution>]]: the expected value is
// accepted and not needed (the counter has one range); the resolution picks the
// shortest gate that resolves it, DEF (or none) the Auto gate.
bool Instrument::configure(Call& call) {
  if (call.parameters.size() > 2) {
    call.session.report(err::ParameterNotAllowed);
    return false;
  }
  if (!call.parameters.empty()) {
    const detail::Range anyFrequency{0, std::numeric_limits<double>::max(), 0};
    if (!detail::NumericValue(call.parameters[0], call.session, anyFrequency, FrequencyUnits)) {
      return false;
    }
  }
  bool autoGate = true;
  int gateCode = gateCode_;
  if (call.parameters.size() == 2 && !detail::IsWord(call.parameters[1], "DEFault")) {
    const auto resolution =
        detail::NumericValue(call.parameters[1], call.session, ResolutionRange, FrequencyUnits);
    if (!resolution) return false;
    if (!(*resolution >= ResolutionRange.min)) {
      ReportRange(call.session, ResolutionRange);
      return false;
    }
    // Coarser than one count of the 1 ms gate: the 1 ms gate resolves it too.
    gateCode = GateCodeFor(std::max(1.0 / *resolution, Freq_Cnt::Gates.front().seconds))
                   .value_or(LastGateCode);
    autoGate = false;
  }
  autoGate_ = autoGate;
  gateCode_ = gateCode;
  sampleCount_ = 1;
  haveReadings_ = false;
  readings_.clear();
  statistics_.clear();
  return true;
}

void Instrument::configureFrequency(Call& call) {
  configure(call);
}

void Instrument::measureFrequency(Call& call) {
  if (!configure(call)) return;
  takeReadings(call.session);
  answerReadings(call);
}

void Instrument::readQuery(Call& call) {
  if (!noParameters(call)) return;
  takeReadings(call.session);
  answerReadings(call);
}

void Instrument::initiate(Call& call) {
  if (noParameters(call)) takeReadings(call.session);
}

void Instrument::fetch(Call& call) {
  if (noParameters(call)) answerReadings(call);
}

// Takes the sample count of readings. A failed reading is kept as NaN and its
// error queued; after a lost module the remaining readings are NaN too, since
// the engine needs time to reconnect.
void Instrument::takeReadings(Session& session) {
  readings_.clear();
  statistics_.clear();
  haveReadings_ = true;
  const int count = sampleCount_;
  const bool autoGate = autoGate_;
  const int gateCode = gateCode_;
  for (int i = 0; i < count; ++i) {
    if (aborting_) {
      readings_.resize(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
      break;
    }
    const CounterReading reading = counter_.read(autoGate, gateCode);
    if (reading.status == CounterReading::Status::Ok) {
      readings_.push_back(reading.frequencyHz);
      if (averaging_) statistics_.add(reading.frequencyHz);
      continue;
    }
    readings_.push_back(std::numeric_limits<double>::quiet_NaN());
    if (reading.status == CounterReading::Status::Timeout) {
      session.report(err::MeasurementTimeout, reading.error);
    } else if (reading.status == CounterReading::Status::Overflow) {
      session.report(err::DataOutOfRange, "count at full scale (" + std::to_string(reading.count) +
                                              "); the frequency is too high for the gate");
    } else {
      session.report(err::ModuleLost, reading.error);
      readings_.resize(static_cast<std::size_t>(count), std::numeric_limits<double>::quiet_NaN());
      break;
    }
  }
}

// The readings, comma-separated. Without readings (none taken since *RST or
// CONFigure) the answer is NaN and -230 is queued, so a client never waits in vain.
void Instrument::answerReadings(Call& call) {
  if (!haveReadings_) {
    call.session.report(err::DataStale, "no readings; INITiate first");
    call.answers.push_back(FormatNr3(NotANumber));
    return;
  }
  std::string out;
  for (const double reading : readings_) {
    if (!out.empty()) out += ',';
    out += FormatNr3(reading);
  }
  call.answers.push_back(std::move(out));
}

// A time between two gates is rounded up to the longer gate; outside 1 ms..1 s
// it is refused with -222. Setting a gate time switches the Auto gate off.
void Instrument::setGateTime(Call& call) {
  const Parameter* parameter = oneParameter(call);
  if (parameter == nullptr) return;
  const auto seconds = detail::NumericValue(*parameter, call.session, GateRange, TimeUnits);
  if (!seconds) return;
  const std::optional<int> code = GateCodeFor(*seconds);
  if (!code) {
    ReportRange(call.session, GateRange);
    return;
  }
  gateCode_ = *code;
  autoGate_ = false;
}

// The fixed gate (the one used while Auto is off); MIN, MAX or DEF ask for the limits.
void Instrument::gateTimeQuery(Call& call) {
  if (call.parameters.empty()) {
    call.answers.push_back(FormatNr3(GateSeconds(gateCode_)));
    return;
  }
  const Parameter* parameter = limitWord(call);
  if (parameter == nullptr) return;
  if (const auto value = detail::NumericValue(*parameter, call.session, GateRange)) {
    call.answers.push_back(FormatNr3(*value));
  }
}

void Instrument::setGateAuto(Call& call) {
  const Parameter* parameter = oneParameter(call);
  if (parameter == nullptr) return;
  if (const auto on = detail::BooleanValue(*parameter, call.session)) autoGate_ = *on;
}

void Instrument::gateAutoQuery(Call& call) {
  if (noParameters(call)) call.answers.push_back(autoGate_ ? "1" : "0");
}

void Instrument::setSampleCount(Call& call) {
  const Parameter* parameter = oneParameter(call);
  if (parameter == nullptr) return;
  if (const auto count = detail::IntegerValue(*parameter, call.session, SampleRange)) {
    sampleCount_ = *count;
  }
}

void Instrument::sampleCountQuery(Call& call) {
  if (call.parameters.empty()) {
    call.answers.push_back(std::to_string(sampleCount_));
    return;
  }
  const Parameter* parameter = limitWord(call);
  if (parameter == nullptr) return;
  if (const auto value = detail::IntegerValue(*parameter, call.session, SampleRange)) {
    call.answers.push_back(std::to_string(*value));
  }
}

void Instrument::setAverageState(Call& call) {
  const Parameter* parameter = oneParameter(call);
  if (parameter == nullptr) return;
  if (const auto on = detail::BooleanValue(*parameter, call.session)) averaging_ = *on;
}

void Instrument::averageStateQuery(Call& call) {
  if (noParameters(call)) call.answers.push_back(averaging_ ? "1" : "0");
}

// Mean, standard deviation, minimum, maximum of the good readings taken with
// averaging on since the last INITiate (READ?, MEASure?) or CLEar.
void Instrument::averageAll(Call& call) {
  if (!noParameters(call)) return;
  if (statistics_.count() == 0) {
    call.session.report(err::DataStale, "no readings to average");
    const std::string nan = FormatNr3(NotANumber);
    call.answers.push_back(nan + "," + nan + "," + nan + "," + nan);
    return;
  }
  call.answers.push_back(FormatNr3(statistics_.mean()) + "," +
                         FormatNr3(statistics_.standardDeviation()) + "," +
                         FormatNr3(statistics_.min()) + "," + FormatNr3(statistics_.max()));
}

void Instrument::averageCount(Call& call) {
  if (noParameters(call)) call.answers.push_back(std::to_string(statistics_.count()));
}

void Instrument::averageClear(Call& call) {
  if (noParameters(call)) statistics_.clear();
}

}  // namespace scpi
