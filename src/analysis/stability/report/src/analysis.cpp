#include "stability/analysis.h"

#include "record.h"
#include "stability/stretches.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace stability {

std::string Readings(std::size_t n) {
  return std::to_string(n) + (n == 1 ? " reading" : " readings");
}

namespace {

// Fractional frequency in place of values that are y already, or phase x in s.
std::string FromOtherInput(InputForm input, std::vector<double>& values, double tau0) {
  if (input == InputForm::Fractional) return {};
  if (values.size() < engine::MinReadings + 1) {
    return "a list of phase needs " + std::to_string(engine::MinReadings + 1) + " points or more";
  }
  for (std::size_t i = 0; i + 1 < values.size(); ++i)
    values[i] = (values[i + 1] - values[i]) / tau0;
  values.pop_back();
  return {};
}

// tau0 of the analysis: given, the gate time, or a plain list's spacing.
std::string ChooseTau0(Analysis& a, double spacing, const AnalysisOptions& options) {
  if (options.tau0) {
    if (!std::isfinite(*options.tau0) || *options.tau0 <= 0) return "tau0 must be above 0 s";
    a.tau0 = *options.tau0;
    a.tau0Given = true;
  } else if (!a.timed) {
    return "a plain list of frequencies needs --tau0 SECONDS";
  } else if (!(a.gateSeconds > 0) && a.form == engine::LogForm::PlainList && spacing > 0) {
    // Times and values: each value taken over the spacing of the times.
    a.tau0 = spacing;
    a.tau0FromTimes = true;
  } else if (!(a.gateSeconds > 0)) {
    return "the readings name no gate time; give --tau0 SECONDS";
  } else if (!(spacing > 0)) {
    return "the elapsed times of the analysed run do not increase; give --tau0 SECONDS";
  } else {
    // Each reading averages over its gate; the time between readings beyond
    // it is dead time, shown as the dead-time ratio.
    a.tau0 = a.gateSeconds;
  }
  return {};
}

// Turns the values into fractional frequency y, in place.
std::string ToFractional(Analysis& a, std::vector<double>& values, const AnalysisOptions& options) {
  a.input = options.input;
  if (a.input != InputForm::Frequency) {
    if (options.nominal)
      return "--nominal is for frequencies, not " + std::string(InputFormName(a.input));
    return FromOtherInput(a.input, values, a.tau0);
  }
  if (options.nominal) {
    if (!std::isfinite(*options.nominal) || *options.nominal <= 0) {
      return "the nominal frequency must be above 0 Hz";
    }
    a.nominal = *options.nominal;
    a.nominalGiven = true;
  } else {
    a.nominal = a.summary.mean;
    if (!(a.nominal > 0)) {
      return "the mean frequency is " + Number(a.nominal, 6) +
             " Hz, so fractional frequency is undefined; give --nominal HZ";
    }
  }
  for (double& v : values) v = (v - a.nominal) / a.nominal;
  return {};
}

// The input line of reading i of those analysed, where every line of its run
// is one of its readings; else 0.
std::size_t LineOf(const Analysis& a, std::size_t i) {
  if (!a.wholeRecord) {
    return a.run.lastLine - a.run.firstLine + 1 == a.run.size() ? a.run.firstLine + i : 0;
  }
  for (const engine::Run& r : a.records) {
    if (i < r.size()) return r.lastLine - r.firstLine + 1 == r.size() ? r.firstLine + i : 0;
    i -= r.size();
  }
  return 0;
}

// Fills the statistics of `a` from one run of readings; returns an error.
// The values become y and then phase in turn, and the times are let go once
// the drift is removed: the analysis holds no more than two series at once.
// Finds the outliers of a log's run, names the first few, and leaves them
// out when asked to.
void CheckOutliers(Analysis& a, std::vector<double>& values, std::vector<double>& t,
                   const AnalysisOptions& options) {
  if (!a.fromLog || options.input == InputForm::Phase) return;
  Outliers& o = a.outliers;
  const OutlierScan scan =
      FindOutliers(values, options.input == InputForm::Frequency ? a.run.resolutionHz : 0);
  o.checked = true;
  o.robustSd = scan.robustSd;
  o.indices = scan.indices;
  for (std::size_t k = 0; k < o.indices.size() && k < OutliersNamed; ++k) {
    const std::size_t i = o.indices[k];
    o.first.push_back({LineOf(a, i), t.size() == values.size() ? t[i] : std::nan(""), values[i]});
  }
  if (!options.removeOutliers || o.indices.empty()) return;
  o.removed = true;
  const auto keep = [&](std::vector<double>& v) {
    std::size_t out = 0;
    std::size_t next = 0;  // into the indices
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (next < o.indices.size() && o.indices[next] == i) {
        ++next;
        continue;
      }
      v[out++] = v[i];
    }
    v.resize(out);
  };
  keep(values);
  if (t.size() > 0) keep(t);
  // The stretches begin as many readings earlier as were left out before them.
  std::vector<std::size_t> breaks;
  std::size_t before = 0;
  for (const std::size_t b : a.breaks) {
    while (before < o.indices.size() && o.indices[before] < b) ++before;
    const std::size_t moved = b - before;
    if (moved > 0 && moved < values.size() && (breaks.empty() || breaks.back() < moved)) {
      breaks.push_back(moved);
    }
  }
  // The strides of the whole record stay where no stretch closed up.
  if (breaks.size() != a.breaks.size()) a.origins.clear();
  a.breaks = std::move(breaks);
}

// Phase input: the quadratic fit to x at its times (from the first, or k
// tau0), and x less it when `remove`.
void FitPhase(Analysis& a, std::vector<double>& x, const std::vector<double>& t, bool remove) {
  std::vector<double> times(x.size());
  for (std::size_t k = 0; k < x.size(); ++k) {
    times[k] = t.size() == x.size() ? t[k] - t[0] : static_cast<double>(k) * a.tau0;
  }
  a.phaseTrend = FitPhaseDrift(x, times);
  if (remove) a.drift = RemovePhaseDrift(x, times);
}

std::string AnalyseRun(Analysis& a, std::vector<double> values, std::vector<double> t,
                       const AnalysisOptions& options) {
  // The spacing of the record as read; again after outliers are left out.
  const double spacingRead = a.records.size() > 1 ? MedianSpacing(t) : std::nan("");
  if (a.records.size() > 1) detail::MeasureGaps(a, t, spacingRead);
  CheckOutliers(a, values, t, options);
  if (values.size() < engine::MinReadings) {
    return (a.wholeRecord ? std::string("the record") : "run " + std::to_string(a.runIndex + 1)) +
           " has only " + Readings(values.size()) + " besides its outliers; at least " +
           std::to_string(engine::MinReadings) + " are needed";
  }
  a.timed = !t.empty();
  a.spacing = options.spacing;
  const double spacing =
      std::isnan(spacingRead) || a.outliers.removed ? MedianSpacing(t) : spacingRead;
  if (std::string error = ChooseTau0(a, spacing, options); !error.empty()) return error;
  a.summary = Summarize(values, t, a.gateSeconds, a.tau0, spacing);
  const bool phaseFit = options.input == InputForm::Phase &&
                        options.removeDrift == DriftModel::Linear && !options.driftOfY;
  if (options.input == InputForm::Phase) FitPhase(a, values, t, phaseFit);
  std::vector<double>& y = values;
  if (std::string error = ToFractional(a, y, options); !error.empty()) return error;
  if (options.removeDrift != DriftModel::None && !phaseFit) {
    if (t.size() == y.size()) {
      const double start = t[0];
      for (double& time : t) time -= start;
    } else {
      t.resize(y.size());
      for (std::size_t i = 0; i < y.size(); ++i) t[i] = static_cast<double>(i) * a.tau0;
    }
    a.drift = RemoveDrift(y, t, options.removeDrift);
  }
  std::vector<double>().swap(t);
  a.givenNoise = options.noise;
  a.kinds = options.kinds;
  if (a.kinds.empty()) return "no deviation asked for";
  CompensatedSum sum;
  for (const double v : y) sum.Add(v);
  const double offset = sum.Value() / static_cast<double>(y.size()) * a.tau0;
  if (options.psd) {
    // Welch's segments within the stretches between gaps, none across one.
    SpectrumResult spectrum = WelchOfStretches(y, a.breaks, a.tau0, options.spectrum);
    if (!spectrum.ok()) return spectrum.error;
    a.psd = std::move(spectrum.spectrum);
  }
  const std::vector<double> x = CentredPhase(y, a.tau0);
  std::vector<double>().swap(values);
  a.table = StabilityTableOfStretches(x, a.breaks, a.tau0, offset, options.spacing, options.noise,
                                      a.kinds, options.progress, a.origins);
  // Gaps can leave no two readings in a row: then there is no deviation at
  // any tau, and no analysis to report.
  if (a.table.empty()) {
    return "no two readings in a row at one gate (the gaps leave no deviation to compute)";
  }

  // Values too large for the arithmetic must not come out as numbers.
  bool finite = std::isfinite(a.summary.sd) && std::isfinite(a.summary.driftPerDay) &&
                std::isfinite(a.summary.peakToPeak);
  for (const TauRow& row : a.table) {
    for (const Point& p : row.points) {
      if (p.deviation.terms > 0 && !std::isfinite(p.deviation.sigma)) finite = false;
    }
  }
  if (!finite) return "the frequencies are too large to analyse";
  return {};
}

}  // namespace

const char* SpacingName(TauSpacing spacing) {
  switch (spacing) {
    case TauSpacing::Octave:
      return "octave";
    case TauSpacing::Decade:
      return "decade";
    case TauSpacing::Many:
      return "many";
    case TauSpacing::All:
      return "all";
  }
  return "?";
}

std::vector<std::string> Warnings(const Analysis& a) {
  std::vector<std::string> warnings;
  if (a.timed && a.gateSeconds > 0 && a.summary.deadTimeRatio > DeadTimeWarningRatio) {
    warnings.push_back("dead time: the readings are " + Number(a.summary.deadTimeRatio, 3) +
                       " gate times apart; the deviations assume readings back to back and are "
                       "biased by the dead time (not corrected)");
  }
  return warnings;
}

const char* InputFormName(InputForm form) {
  switch (form) {
    case InputForm::Frequency:
      return "frequency";
    case InputForm::Fractional:
      return "fractional";
    case InputForm::Phase:
      return "phase";
  }
  return "?";
}

const char* InputUnit(InputForm form) {
  switch (form) {
    case InputForm::Frequency:
      return "Hz";
    case InputForm::Fractional:
      return "";
    case InputForm::Phase:
      return "s";
  }
  return "?";
}

namespace {

// What the log says, and which run is analysed; an error when there is none.
std::string ChooseRun(Analysis& a, const engine::Log& log, const AnalysisOptions& options) {
  if (log.runs.empty()) return "no readings";
  if (options.input != InputForm::Frequency && log.form != engine::LogForm::PlainList) {
    return "a log of readings holds frequencies; --input " +
           std::string(InputFormName(options.input)) + " is for a plain list";
  }
  a.fromLog = true;
  a.form = log.form;
  a.rows = log.rows;
  a.readings = log.frequency.size();
  a.timeouts = log.timeouts;
  a.overflows = log.overflows;
  a.gaps = log.gaps;
  a.gateChanges = log.gateChanges;
  a.restarts = log.restarts;
  a.skipped = log.skipped;
  a.runCount = log.runs.size();
  if (!options.run) return detail::ChooseRecord(a, log, options);
  if (options.gate) return "--gate picks the record at a gate; --run N analyses one run alone";
  if (*options.run < 1 || *options.run > log.runs.size()) {
    return "there is no run " + std::to_string(*options.run) + "; the log has " +
           std::to_string(log.runs.size()) + (log.runs.size() == 1 ? " run" : " runs");
  }
  a.runIndex = *options.run - 1;
  a.runGiven = true;
  a.run = log.runs[a.runIndex];
  if (a.run.size() < engine::MinReadings) {
    return "run " + std::to_string(a.runIndex + 1) + " has only " + Readings(a.run.size()) +
           "; at least " + std::to_string(engine::MinReadings) + " are needed";
  }
  a.gateSeconds = a.run.gateSeconds;
  return {};
}

// The readings [begin, end) of `v` alone, moved to its front.
std::vector<double> Slice(std::vector<double>&& v, const engine::Run& run) {
  std::move(v.begin() + static_cast<std::ptrdiff_t>(run.begin),
            v.begin() + static_cast<std::ptrdiff_t>(run.end), v.begin());
  v.resize(run.size());
  return std::move(v);
}

}  // namespace

AnalysisResult Analyze(const engine::Log& log, const AnalysisOptions& options) {
  AnalysisResult result;
  Analysis& a = result.analysis;
  result.error = ChooseRun(a, log, options);
  if (!result.ok()) return result;
  const auto copy = [&a](const std::vector<double>& from) {
    std::vector<double> v;
    v.reserve(a.run.size());
    for (const engine::Run& r : a.wholeRecord ? a.records : std::vector<engine::Run>{a.run}) {
      v.insert(v.end(), from.begin() + static_cast<std::ptrdiff_t>(r.begin),
               from.begin() + static_cast<std::ptrdiff_t>(r.end));
    }
    return v;
  };
  std::vector<double> f = copy(log.frequency);
  std::vector<double> t;
  if (log.elapsed.size() == log.frequency.size()) t = copy(log.elapsed);
  result.error = AnalyseRun(a, std::move(f), std::move(t), options);
  return result;
}

AnalysisResult Analyze(engine::Log&& log, const AnalysisOptions& options) {
  AnalysisResult result;
  Analysis& a = result.analysis;
  result.error = ChooseRun(a, log, options);
  if (!result.ok()) return result;
  const bool timed = log.elapsed.size() == log.frequency.size();
  std::vector<double> f;
  std::vector<double> t;
  if (a.wholeRecord) {
    detail::CloseUp(a, log.frequency);
    f = std::move(log.frequency);
    if (timed) {
      detail::CloseUp(a, log.elapsed);
      t = std::move(log.elapsed);
    }
  } else {
    f = Slice(std::move(log.frequency), a.run);
    if (timed) t = Slice(std::move(log.elapsed), a.run);
  }
  log = engine::Log();
  result.error = AnalyseRun(a, std::move(f), std::move(t), options);
  return result;
}

AnalysisResult AnalyzeReadings(std::span<const double> f, std::span<const double> elapsed,
                               double gateSeconds, const AnalysisOptions& options) {
  AnalysisResult result;
  Analysis& a = result.analysis;
  if (f.size() < engine::MinReadings) {
    result.error = "only " + Readings(f.size()) + "; at least " +
                   std::to_string(engine::MinReadings) + " are needed";
    return result;
  }
  if (!elapsed.empty() && elapsed.size() != f.size()) {
    result.error = "the elapsed times do not match the readings";
    return result;
  }
  for (std::size_t i = 0; i < f.size(); ++i) {
    if (!std::isfinite(f[i]) || (!elapsed.empty() && !std::isfinite(elapsed[i]))) {
      result.error = "reading " + std::to_string(i + 1) + " is not a finite number";
      return result;
    }
  }
  a.readings = a.rows = f.size();
  a.runCount = 1;
  a.run = {0, f.size(), 0, 0};
  a.gateSeconds = gateSeconds > 0 && std::isfinite(gateSeconds) ? gateSeconds : 0;
  result.error = AnalyseRun(a, std::vector<double>(f.begin(), f.end()),
                            std::vector<double>(elapsed.begin(), elapsed.end()), options);
  return result;
}

std::string FormatStabilityReport(std::span<const double> frequencies,
                                  std::span<const double> elapsedSeconds, double gateSeconds) {
  AnalysisOptions options;
  // Without times the readings follow each other at the gate time.
  if (elapsedSeconds.empty() && gateSeconds > 0) options.tau0 = gateSeconds;
  const AnalysisResult r = AnalyzeReadings(frequencies, elapsedSeconds, gateSeconds, options);
  if (!r.ok()) return "no stability figures: " + r.error + "\n";
  return FormatText(r.analysis, StatsColumns);
}

}  // namespace stability
