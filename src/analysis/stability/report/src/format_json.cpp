// The JSON form of an analysis: one object.
#include <span>
#include <string>
#include <vector>

#include "format_parts.h"
#include "stability/analysis.h"

namespace stability {

using detail::Count;
using detail::Exact;

namespace {

// The record analysed: its gate, runs and gaps.
std::string RecordJson(const Analysis& a) {
  // Builds the JSON text by hand, by joining strings. Object writes one analysis, calling
  // RecordJson and SummaryJson for their parts, and FormatJson adds a "gates" array when there are
  // other gates. Several pieces are left open, or end in a comma, for the next piece to finish, so
  // their order cannot be changed on its own.
  const auto list = [](const auto& values, const auto& text) {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size(); ++i) out += (i ? "," : "") + text(values[i]);
    return out + "]";
  };
  // Run indices count from zero and are written from one. An empty record list gives 0 gaps
  // instead of a wrapped subtraction, and the closing comma relies on "run" following in Object.
  return "\"record\":{\"gate_s\":" + Exact(a.gateSeconds, "null") +
         ",\"gate_given\":" + (a.gateGiven ? "true" : "false") +
         ",\"gates_s\":" + list(a.gates, [](double g) { return Exact(g, "null"); }) +
         ",\"runs\":" + list(a.runsAnalysed, [](std::size_t i) { return Count(i + 1); }) +
         ",\"readings\":" + Count(a.recordReadings) +
         ",\"gaps\":" + Count(a.records.empty() ? 0 : a.records.size() - 1) +
         ",\"missing_readings\":" + Count(a.missingReadings) +
         ",\"gaps_of_unknown_length\":" + Count(a.unknownGaps) +
         ",\"gap_s\":" + Exact(a.gapSeconds, "null") + "},";
}

// The summary's figures, in "unit" (Hz, "" for fractional frequency, s for
// phase). The keys named in Hz stay for frequency input, where they are
// true; phase input has its frequency offset and drift (of y) instead of a
// drift in its own unit.
std::string SummaryJson(const Analysis& a) {
  // JSON has no NaN or infinity, so such a figure becomes null.
  const auto num = [](double v) { return Exact(v, "null"); };
  const Summary& s = a.summary;
  std::string out = "{\"count\":" + Count(s.count) + ",\"unit\":\"" + InputUnit(a.input) +
                    "\",\"mean\":" + num(s.mean) + ",\"sd\":" + num(s.sd) +
                    ",\"min\":" + num(s.min) + ",\"max\":" + num(s.max) +
                    ",\"peak_to_peak\":" + num(s.peakToPeak);
  if (a.input == InputForm::Phase) {
    // For phase input the slope of the values is itself the frequency offset, which is why
    // driftPerSecond goes under that key.
    out += ",\"frequency_offset\":" + num(s.driftPerSecond) +
           ",\"frequency_drift_per_s\":" + num(a.phaseTrend.slope) +
           ",\"frequency_drift_per_day\":" + num(a.phaseTrend.slope * 86400);
  } else {
    out += ",\"drift_per_s\":" + num(s.driftPerSecond) + ",\"drift_per_day\":" + num(s.driftPerDay);
  }
  if (a.input == InputForm::Frequency) {
    out += ",\"mean_hz\":" + num(s.mean) + ",\"sd_hz\":" + num(s.sd) + ",\"min_hz\":" + num(s.min) +
           ",\"max_hz\":" + num(s.max) + ",\"peak_to_peak_hz\":" + num(s.peakToPeak) +
           ",\"drift_hz_per_s\":" + num(s.driftPerSecond) +
           ",\"drift_hz_per_day\":" + num(s.driftPerDay);
  }
  // The object is returned without its closing brace: Object first adds median_spacing_s and
  // dead_time_ratio to it.
  return out;
}

// `text` as a JSON string.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    // A bare quote would end the string early and a bare backslash would start an escape.
    if (c == '"' || c == '\\') {
      out += '\\';
      // The cast matters where char is signed: bytes of 0x80 and above would be negative and pass
      // for control characters. As it is they are copied unchanged, which keeps UTF-8 text whole.
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      constexpr char Hex[] = "0123456789abcdef";
      out += "\\u00";
      out += Hex[(c >> 4) & 0xf];
      out += Hex[c & 0xf];
    } else {
      out += c;
    }
  }
  return out + "\"";
}

// The JSON object of one analysis, "{...}".
std::string Object(const Analysis& a) {
  // Sections are chained: "run" is opened below and closed by the brace that starts the next
  // section, whether that is "outliers" or "drift_removed". A new section in between has to keep
  // this up.
  const auto num = [](double v) { return Exact(v, "null"); };
  const Summary& s = a.summary;
  std::string out = "{";
  if (a.fromLog) {
    out += "\"input\":{\"form\":\"" + std::string(engine::LogFormName(a.form)) +
           "\",\"rows\":" + Count(a.rows) + ",\"ok\":" + Count(a.readings) +
           ",\"timeouts\":" + Count(a.timeouts) + ",\"overflows\":" + Count(a.overflows) +
           ",\"gaps\":" + Count(a.gaps) + ",\"gate_changes\":" + Count(a.gateChanges) +
           ",\"restarts\":" + Count(a.restarts) + ",\"skipped\":" + Count(a.skipped) +
           ",\"runs\":" + Count(a.runCount) + "},";
  }
  if (a.wholeRecord) out += RecordJson(a);
  // A whole record has no single run number, so it gets null. For "chosen", a run that was asked
  // for takes precedence over the whole record.
  out += "\"run\":{\"number\":" + (a.wholeRecord ? "null" : Count(a.runIndex + 1)) +
         ",\"chosen\":\"" +
         (a.runGiven      ? "given"
          : a.wholeRecord ? "whole record"
                          : "only") +
         "\",\"readings\":" + Count(a.run.size());
  if (a.fromLog) {
    out += ",\"first_line\":" + Count(a.run.firstLine) + ",\"last_line\":" + Count(a.run.lastLine);
  }
  if (a.outliers.checked) {
    const Outliers& o = a.outliers;
    // The leading brace closes "run"; this object in turn stays open until "drift_removed".
    out += "},\"outliers\":{\"count\":" + Count(o.indices.size()) +
           ",\"removed\":" + (o.removed ? "true" : "false") + ",\"robust_sd\":" + num(o.robustSd) +
           ",\"threshold\":" + num(OutlierThreshold) + ",\"window\":" + Count(OutlierWindow) +
           ",\"first\":[";
    for (std::size_t k = 0; k < o.first.size(); ++k) {
      const Outliers::Note& n = o.first[k];
      // The std::string is needed because + cannot join two character pointers. A line of 0 means
      // not known and becomes null.
      out += std::string(k ? "," : "") + "{\"line\":" + (n.line > 0 ? Count(n.line) : "null") +
             ",\"elapsed_s\":" + num(n.elapsed) + ",\"value\":" + num(n.value) + "}";
    }
    out += "]";
  }
  // All the coefficients are written whatever the model, so the keys stay the same; the phase
  // offset is 0 for a fit to frequency.
  out += "},\"drift_removed\":{\"model\":\"" + std::string(DriftModelName(a.drift.model)) +
         "\",\"fitted_to\":\"" + (a.drift.ofPhase ? "phase" : "frequency") +
         "\",\"phase_offset_s\":" + num(a.drift.ofPhase ? a.drift.phaseOffset : 0.0) +
         ",\"offset\":" + num(a.drift.offset) + ",\"slope_per_s\":" + num(a.drift.slope) +
         ",\"scale\":" + num(a.drift.scale) + ",\"rate_per_s\":" + num(a.drift.rate);
  // An unknown gate, zero or less, is written as null and not as a number.
  out += "},\"values\":\"" + std::string(InputFormName(a.input)) + "\",\"unit\":\"" +
         InputUnit(a.input) + "\",\"gate_s\":" + (a.gateSeconds > 0 ? num(a.gateSeconds) : "null") +
         ",\"tau0_s\":" + num(a.tau0) + ",\"tau0_given\":" + (a.tau0Given ? "true" : "false") +
         ",\"nominal_hz\":" + num(a.nominal) +
         ",\"nominal_given\":" + (a.nominalGiven ? "true" : "false") +
         ",\"summary\":" + SummaryJson(a) + ",\"median_spacing_s\":" + num(s.medianSpacing) +
         ",\"dead_time_ratio\":" + num(s.deadTimeRatio) + "},\"warnings\":[";
  const std::vector<std::string> warnings = Warnings(a);
  for (std::size_t i = 0; i < warnings.size(); ++i) {
    // Warnings are free text and so go through Quoted. The names set between plain quotes
    // elsewhere are not escaped and must hold no quote or backslash.
    out += std::string(i ? "," : "") + Quoted(warnings[i]);
  }
  out += std::string("],\"interval_method\":\"") + IntervalMethod(a.givenNoise) + "\",\"taus\":\"" +
         SpacingName(a.spacing) + "\",\"deviations\":[";
  for (std::size_t k = 0; k < a.kinds.size(); ++k) {
    out += std::string(k ? "," : "") + "\"" + KindKey(a.kinds[k]) + "\"";
  }
  out += "],\"table\":[";
  for (std::size_t r = 0; r < a.table.size(); ++r) {
    const TauRow& row = a.table[r];
    out += std::string(r ? "," : "") + "{\"tau_s\":" + num(row.tau) + ",\"m\":" + Count(row.m) +
           ",\"noise\":{\"name\":\"" + NoiseName(row.noise.alpha) +
           "\",\"alpha\":" + std::to_string(row.noise.alpha) + ",\"method\":\"" +
           NoiseMethodName(row.noise.method) + "\"}";
    for (const Kind kind : a.kinds) {
      const Point& p = row.points[KindIndex(kind)];
      out += ",\"" + std::string(KindKey(kind)) + "\":";
      // A kind without terms at this tau keeps its key with null, so each row has the same keys.
      if (p.deviation.terms == 0) {
        out += "null";
        continue;
      }
      out += "{\"sigma\":" + num(p.deviation.sigma) + ",\"terms\":" + Count(p.deviation.terms) +
             ",\"edf\":" + num(p.edf) + ",\"low\":" + num(p.interval.low) +
             ",\"high\":" + num(p.interval.high) +
             ",\"few_terms\":" + (p.FewTerms() ? "true" : "false") + "}";
    }
    out += "}";
  }
  out += "]";
  // The key is absent, not null, when there is no spectrum.
  if (a.psd) out += ",\"psd\":" + FormatSpectrumJson(a);
  return out + "}";
}

}  // namespace

std::string FormatJson(const Analysis& a, std::span<const GateAnalysis> others) {
  // The shown analysis always forms the outer object. With other gates it appears a second time
  // inside "gates", at its place in gate order, so that the array is complete by itself.
  std::string out = Object(a);
  if (others.empty()) return out + "\n";
  out.pop_back();  // the closing brace: "gates" goes in before it
  out += ",\"gates\":[";
  bool first = true;
  for (const detail::Gate& g : detail::InGateOrder(a, others)) {
    out += first ? "" : ",";
    first = false;
    // A failed gate becomes a small object of gate_s and error. gate_s sits at the top level of a
    // full object too, so a reader can look it up the same way in both.
    out += g.analysis != nullptr
               ? Object(*g.analysis)
               : "{\"gate_s\":" + Exact(g.seconds, "null") + ",\"error\":" + Quoted(*g.error) + "}";
  }
  // Ends the array, then puts back the brace that was taken off.
  return out + "]}\n";
}

}  // namespace stability
