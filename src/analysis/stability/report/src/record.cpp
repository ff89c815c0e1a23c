// The whole record: every run at one gate, the readings between them missing.
#include "record.h"

#include <algorithm>
#include <cmath>

namespace stability {

bool Analysis::Covers(std::size_t index) const {
  if (!wholeRecord) return index == runIndex;
  return std::binary_search(runsAnalysed.begin(), runsAnalysed.end(), index);
}

std::size_t Analysis::LogReading(std::size_t k) const {
  if (!wholeRecord) return run.begin + k;
  for (const engine::Run& r : records) {
    if (k < r.size()) return r.begin + k;
    k -= r.size();
  }
  return records.empty() ? k : records.back().end;
}

namespace {

bool SameGate(double a, double b) {
  return std::abs(a - b) <= 1e-9 * std::max(std::abs(a), std::abs(b));
}

}  // namespace

std::vector<double> LogGates(const engine::Log& log) {
  std::vector<double> gates;
  for (const engine::Run& r : log.runs) {
    if (std::none_of(gates.begin(), gates.end(),
                     [&r](double g) { return SameGate(g, r.gateSeconds); })) {
      gates.push_back(r.gateSeconds);
    }
  }
  std::sort(gates.begin(), gates.end());
  return gates;
}

std::vector<GateAnalysis> OtherGates(const engine::Log& log, const Analysis& shown,
                                     const AnalysisOptions& options) {
  std::vector<GateAnalysis> others;
  if (!shown.wholeRecord || shown.gateGiven || options.gate || options.run) return others;
  for (const double gate : shown.gates) {
    if (SameGate(gate, shown.gateSeconds)) continue;
    AnalysisOptions at = options;
    at.gate = gate;
    others.push_back({gate, Analyze(log, at)});
  }
  return others;
}

namespace detail {

namespace {

std::string GateList(const std::vector<double>& gates) {
  std::string s;
  for (std::size_t i = 0; i < gates.size(); ++i) s += (i ? ", " : "") + Number(gates[i], 6);
  return s + " s";
}

}  // namespace

std::string ChooseRecord(Analysis& a, const engine::Log& log, const AnalysisOptions& options) {
  a.gates = LogGates(log);
  double gate = 0;
  if (options.gate) {
    const auto at = std::find_if(a.gates.begin(), a.gates.end(),
                                 [&](double g) { return SameGate(g, *options.gate); });
    if (at == a.gates.end()) {
      return "the log has no readings at gate " + Number(*options.gate, 6) +
             " s; its gates: " + GateList(a.gates);
    }
    gate = *at;
    a.gateGiven = true;
  } else {
    // The gate with the most readings (the shortest of equals).
    std::size_t most = 0;
    for (const double g : a.gates) {
      std::size_t n = 0;
      for (const engine::Run& r : log.runs) n += SameGate(r.gateSeconds, g) ? r.size() : 0;
      if (n > most) {
        most = n;
        gate = g;
      }
    }
  }
  for (std::size_t i = 0; i < log.runs.size(); ++i) {
    if (!SameGate(log.runs[i].gateSeconds, gate)) continue;
    a.runsAnalysed.push_back(i);
    a.records.push_back(log.runs[i]);
    a.recordReadings += log.runs[i].size();
  }
  a.wholeRecord = true;
  a.runIndex = a.runsAnalysed.front();
  a.run = a.records.front();
  a.run.end = a.run.begin + a.recordReadings;  // its size: the record's readings
  a.run.lastLine = a.records.back().lastLine;
  a.run.endedBy = a.records.back().endedBy;
  if (a.recordReadings < engine::MinReadings) {
    return "the record at gate " + Number(gate, 6) + " s has only " + Readings(a.recordReadings) +
           "; at least " + std::to_string(engine::MinReadings) + " are needed";
  }
  a.gateSeconds = gate;
  return {};
}

void CloseUp(const Analysis& a, std::vector<double>& v) {
  std::size_t out = 0;
  for (const engine::Run& r : a.records) {
    std::move(v.begin() + static_cast<std::ptrdiff_t>(r.begin),
              v.begin() + static_cast<std::ptrdiff_t>(r.end),
              v.begin() + static_cast<std::ptrdiff_t>(out));
    out += r.size();
  }
  v.resize(out);
}

void MeasureGaps(Analysis& a, const std::vector<double>& t, double spacing) {
  std::size_t begin = 0;
  a.origins.push_back(0);
  for (std::size_t k = 0; k + 1 < a.records.size(); ++k) {
    begin += a.records[k].size();
    a.breaks.push_back(begin);
    const double between = t.size() > begin ? t[begin] - t[begin - 1] : NAN;
    std::size_t missing = 1;  // where the length is unknown: one, for the stride
    if (!(between > 0) || !(spacing > 0) || !std::isfinite(between)) {
      ++a.unknownGaps;  // an appended run starts its times again
    } else {
      // Counted in double: a gap of absurd length (times far apart, or a
      // spacing near zero) has more readings missing than any integer holds.
      // Past 2^40 (35 years at 1 ms) it counts as 2^40, so that neither the
      // count nor the stretches' positions can overflow.
      constexpr double kMostMissing = 1099511627776.0;  // 2^40
      missing = static_cast<std::size_t>(
          std::clamp(std::round(between / spacing) - 1, 1.0, kMostMissing));
      a.missingReadings += missing;
      a.gapSeconds += std::max(0.0, between - spacing);
    }
    a.origins.push_back(a.origins.back() + a.records[k].size() + missing);
  }
}

}  // namespace detail

}  // namespace stability
