// The summary's lines, shared by the text and CSV forms, and the numbers
// every form writes.
#include <algorithm>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "format_parts.h"
#include "numeric/text.h"
#include "stability/analysis.h"

namespace stability {

namespace detail {

// Builds the ordered key and value lines of an analysis summary, along with the number formatting
// and gate ordering that the CSV and JSON forms also use. SummaryLines assembles the lines, and
// helpers such as RunText, GapsText and DriftText each write one value. Rounded figures go through
// Number and Scientific, which show a non-finite value as "-", while Exact writes the shortest
// form and lets the caller choose what stands for a missing one. Nothing here keeps state between
// calls, but InGateOrder hands out pointers into its arguments, which must outlive the result.
std::string Count(std::size_t n) {
  return std::to_string(n);
}

// Only 1 takes the singular, so 0 gives the plural, as in "0 runs".
std::string Plural(std::size_t n, const char* one, const char* many) {
  return Count(n) + " " + (n == 1 ? one : many);
}

// Right-aligns by adding spaces on the left. Text already as wide as the column is returned whole,
// never cut, and the test also keeps the unsigned subtraction from wrapping.
std::string Pad(std::string s, std::size_t width) {
  if (s.size() < width) s.insert(0, width - s.size(), ' ');
  return s;
}

// NaN and the infinities become `missing`: the CSV form passes "" for an empty cell, the JSON form
// "null".
std::string Exact(double v, const char* missing) {
  return std::isfinite(v) ? numeric::Shortest(v) : std::string(missing);
}

namespace {

std::string Hz(double v) {
  return Number(v, 10) + " Hz";
}

// The whole record of a log with several runs: "the whole record at gate
// 0.01 s: 3 runs of 3, lines 2-1203 (1195 readings)".
bool SeveralRuns(const Analysis& a) {
  // Both tests are needed: a whole record made of a single run is described as that run.
  return a.wholeRecord && a.runCount > 1;
}

std::string RecordText(const Analysis& a) {
  std::string s = "the whole record at gate " + Number(a.gateSeconds, 6) + " s";
  // With a single gate in the log there was no choice of gate to explain.
  if (a.gates.size() > 1) {
    s += a.gateGiven ? " (of the log's " + Count(a.gates.size()) + " gates)"
                     : " (the most readings of the log's " + Count(a.gates.size()) +
                           " gates; --gate G for one alone)";
  }
  return s + ": " + Count(a.records.size()) + " of " + Plural(a.runCount, "run", "runs") +
         ", lines " + Count(a.run.firstLine) + "-" + Count(a.run.lastLine) + " (" +
         Plural(a.recordReadings, "reading", "readings") + ")";
}

// "2 (5 readings missing, 0.0505 s without readings); ...".
std::string GapsText(const Analysis& a) {
  // Gaps lie between neighbouring records, so 3 records have 2. The record list must not be empty
  // here, because the size is unsigned and 0 - 1 would wrap.
  const std::size_t gaps = a.records.size() - 1;
  std::string s = Count(gaps);
  if (gaps > 0) {
    s += " (" + Plural(a.missingReadings, "reading", "readings") + " missing, " +
         Number(a.gapSeconds, 6) + " s without readings";
    // No duration can be stated for these gaps, so they get a count of their own.
    if (a.unknownGaps > 0) {
      s += "; " + Count(a.unknownGaps) + " of unknown length, where the times start again";
    }
    s += "); the deviations leave out every term that spans a gap";
  }
  return s;
}

std::string RunText(const Analysis& a) {
  if (SeveralRuns(a)) return RecordText(a);
  // runIndex counts from zero: index 0 of 3 runs reads "run 1 of 3".
  std::string s = "run " + Count(a.runIndex + 1) + " of " + Count(a.runCount);
  if (a.fromLog) s += ", lines " + Count(a.run.firstLine) + "-" + Count(a.run.lastLine);
  return s + " (" + Plural(a.run.size(), "reading", "readings") + ")";
}

std::string DriftText(const DriftFit& d) {
  // Tested before the model, because a fit to phase has its own three coefficients. Frequency is
  // the derivative of x, b + 2c t, so `offset` holds b and `slope` holds 2c, not c.
  if (d.ofPhase) {
    return "quadratic fit to x, x - (a + b t + c t^2): a = " + Scientific(d.phaseOffset, 4) +
           " s, b = " + Scientific(d.offset, 4) +
           " (frequency offset), frequency drift 2c = " + Scientific(d.slope, 4) + " /s (" +
           Scientific(d.slope * 86400, 4) + " /day)";
  }
  switch (d.model) {
    case DriftModel::None:
      return "none";
    // A day has 86400 s, so a slope of 1e-12 /s is also shown as 8.64e-8 /day.
    case DriftModel::Linear:
      return "linear, y - (a + b t): a = " + Scientific(d.offset, 4) +
             ", b = " + Scientific(d.slope, 4) + " /s (" + Scientific(d.slope * 86400, 4) +
             " /day)";
    case DriftModel::Log:
      return "log, y - (a + c ln(1 + b t)): a = " + Scientific(d.offset, 4) +
             ", c = " + Scientific(d.scale, 4) + ", b = " + Scientific(d.rate, 4) + " /s";
  }
  // Reached for a model value that no case names; the function still has to return a string.
  return "?";
}

// "line 139 at 1.39 s: 0 Hz".
std::string OutlierNote(const Outliers::Note& n, const std::string& unit) {
  std::string s;
  if (n.line > 0) s += "line " + Count(n.line);
  if (std::isfinite(n.elapsed)) s += (s.empty() ? "at " : " at ") + Number(n.elapsed, 9) + " s";
  // Twelve digits let a small departure show on a large frequency: at 10 MHz they leave four
  // decimals.
  s += (s.empty() ? "" : ": ") + (unit == "Hz" ? Number(n.value, 12) : Scientific(n.value, 7));
  return unit.empty() || unit != "Hz" ? s : s + " Hz";
}

std::string OutliersText(const Analysis& a) {
  const Outliers& o = a.outliers;
  const std::string unit = InputUnit(a.input);
  std::string s;
  if (o.indices.empty()) {
    s = "none";
  } else {
    s = Count(o.indices.size()) + (o.removed ? ", left out of the analysis"
                                             : ", kept in the analysis (--remove-outliers leaves "
                                               "them out)");
    // `first` may hold fewer notes than there are outliers. With 5 outliers and 3 notes the text
    // lists the three and ends in "; ...", while the count still says 5.
    for (std::size_t k = 0; k < o.first.size(); ++k) {
      s += (k ? "; " : ": ") + OutlierNote(o.first[k], unit);
    }
    if (o.indices.size() > o.first.size()) s += "; ...";
  }
  // MAD is the median absolute deviation; times 1.4826 it estimates the standard deviation of
  // normally distributed readings.
  const std::string sd =
      a.input == InputForm::Frequency ? Number(o.robustSd, 6) + " Hz" : Scientific(o.robustSd, 4);
  return s + " (rule: more than " + Number(OutlierThreshold, 3) + " x " + sd +
         " (1.4826 MAD) from the median of the " + Count(OutlierWindow) + " readings around)";
}

}  // namespace

// The order of the push_back calls is the order shown. Lines that do not apply, such as "gaps" for
// a single run, are left out rather than written empty.
std::vector<Line> SummaryLines(const Analysis& a) {
  std::vector<Line> lines;
  if (a.fromLog) {
    std::string input = std::string(engine::LogFormName(a.form)) +
                        (a.input == InputForm::Frequency
                             ? ""
                             : std::string(" of ") + InputFormName(a.input) + " values") +
                        ", " + Plural(a.rows, "row", "rows");
    if (a.form != engine::LogForm::PlainList) {
      input += ": " + Count(a.readings) + " ok, " + Plural(a.timeouts, "timeout", "timeouts") +
               ", " + Plural(a.overflows, "overflow", "overflows") + ", " +
               Plural(a.gaps, "gap", "gaps") + ", " +
               Plural(a.gateChanges, "gate change", "gate changes") + ", " +
               Plural(a.restarts, "restart", "restarts");
      if (a.skipped > 0) input += ", " + Count(a.skipped) + " skipped (failed their checks)";
    }
    lines.push_back({"input", input + "; " + Plural(a.runCount, "run", "runs")});
  }
  std::string analysed = RunText(a);
  if (a.runCount > 1 && a.runGiven) {
    analysed +=
        ", as asked; deviations never span a run's end (timeout, overflow, gap, gate change)";
  }
  lines.push_back({"analysed", analysed});
  if (SeveralRuns(a)) lines.push_back({"gaps", GapsText(a)});
  if (a.outliers.checked) lines.push_back({"outliers", OutliersText(a)});
  // A gate of zero or less stands for unknown, here and in the dead-time line below.
  lines.push_back({"gate", a.gateSeconds > 0 ? Number(a.gateSeconds, 6) + " s" : "unknown"});
  lines.push_back({"tau0", Number(a.tau0, 6) + " s (" +
                               (a.tau0Given       ? "given"
                                : a.tau0FromTimes ? "the median spacing of the times"
                                                  : "the gate time of the readings") +
                               ")"});
  // In the unit of the values: Hz, none (fractional frequency) or s (phase).
  const std::string unit = InputUnit(a.input);
  // `digits` counts for Hz alone; fractional and phase values get 7 in scientific form whatever is
  // passed.
  const auto in = [&](double v, int digits) {
    return a.input == InputForm::Frequency ? Number(v, digits) + " Hz"
           : unit.empty()                  ? Scientific(v, 7)
                                           : Scientific(v, 7) + " " + unit;
  };
  lines.push_back({"count", Count(a.summary.count)});
  lines.push_back({"mean", in(a.summary.mean, 10)});
  lines.push_back({"standard deviation", in(a.summary.sd, 6)});
  lines.push_back({"min", in(a.summary.min, 10)});
  lines.push_back({"max", in(a.summary.max, 10)});
  lines.push_back({"peak-to-peak", in(a.summary.peakToPeak, 6)});
  const std::string untimed = a.timed ? "" : " (readings taken tau0 apart)";
  if (a.input == InputForm::Phase) {
    // The slope of phase is a frequency; its curvature the frequency drift.
    lines.push_back({"frequency offset", Scientific(a.summary.driftPerSecond, 4) +
                                             " s/s (y, the slope of the phase)" + untimed});
    // For phase, driftPerSecond is already used up as the frequency offset, so the drift of y
    // comes from the quadratic fit in phaseTrend.
    lines.push_back({"drift", Scientific(a.phaseTrend.slope, 4) + " /s, " +
                                  Scientific(a.phaseTrend.slope * 86400, 4) +
                                  " /day (of y; 2c of the least-squares x = a + b t + c t^2)"});
  } else {
    lines.push_back({"drift", Scientific(a.summary.driftPerSecond, 4) + " " + unit + "/s, " +
                                  Scientific(a.summary.driftPerDay, 4) + " " + unit + "/day" +
                                  untimed});
  }
  std::string dead = Number(a.summary.deadTimeRatio, 4);
  if (!a.timed) {
    dead += " (no times in the input)";
  } else if (a.gateSeconds <= 0) {
    dead += " (gate unknown)";
  } else {
    dead += " (median spacing " + Number(a.summary.medianSpacing, 6) + " s / gate " +
            Number(a.gateSeconds, 6) + " s)";
    // Up to one percent of excess spacing passes without remark: 1.005 adds nothing, 1.2 adds the
    // note.
    if (a.summary.deadTimeRatio > 1.01) dead += "; deviations are not corrected for dead time";
  }
  lines.push_back({"dead-time ratio", dead});
  if (a.input == InputForm::Frequency) {
    // With a nominal of 10 MHz, a reading of 10000000.1 Hz gives y = 1e-8.
    lines.push_back({"nominal", Hz(a.nominal) + (a.nominalGiven ? " (given)" : " (the mean)") +
                                    "; y = (f - nominal) / nominal"});
  } else {
    lines.push_back(
        {"nominal", a.input == InputForm::Fractional
                        ? "none: the values are fractional frequency y"
                        : "none: the values are phase x in s; y = (x[i+1] - x[i]) / tau0"});
  }
  lines.push_back({"drift removed", DriftText(a.drift)});
  // Each warning is a line of its own, so the key "warning" can occur several times.
  for (std::string& warning : Warnings(a)) lines.push_back({"warning", std::move(warning)});
  return lines;
}

// Merges `shown` into `others`, which must already be in rising gate order, as nothing is sorted
// here. Shown at 0.1 s among 0.01 s and 1 s lands between them. Each entry has either an analysis
// or an error, and the other pointer is null.
std::vector<Gate> InGateOrder(const Analysis& shown, std::span<const GateAnalysis> others) {
  std::vector<Gate> gates;
  bool placed = false;
  for (const GateAnalysis& other : others) {
    if (!placed && shown.gateSeconds < other.gate) {
      gates.push_back({shown.gateSeconds, &shown, nullptr});
      placed = true;
    }
    const AnalysisResult& r = other.result;
    gates.push_back({other.gate, r.ok() ? &r.analysis : nullptr, r.ok() ? nullptr : &r.error});
  }
  // No other gate was longer, or there were none, so the shown one goes last.
  if (!placed) gates.push_back({shown.gateSeconds, &shown, nullptr});
  return gates;
}

}  // namespace detail

std::string Number(double value, int digits) {
  if (!std::isfinite(value)) return "-";
  // Zero must be caught before the logarithm, which would be minus infinity; negative zero also
  // comes out as "0".
  if (value == 0) return "0";
  const double magnitude = std::abs(value);
  if (magnitude < 1e-4 || magnitude >= 1e15) {
    return Scientific(value, digits);
  }
  // Enough digits that whole numbers stay whole.
  const int integerDigits = static_cast<int>(std::floor(std::log10(magnitude))) + 1;
  // 12345678 asked for in 6 digits has a logarithm of about 7.09, so 8 integer digits, and 8 are
  // used instead of rounding it to hundreds. For 0.05 the integer digits come to -1 and `digits`
  // wins.
  return numeric::General(value, std::max(digits, integerDigits));
}

std::string Scientific(double value, int digits) {
  // The qualifier is needed: a plain Scientific would call this function again without end.
  if (!std::isfinite(value)) return "-";
  return numeric::Scientific(value, digits);
}

}  // namespace stability
