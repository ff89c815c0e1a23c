#include "stability/analysis.h"

#include <cmath>
#include <string>
#include <vector>

namespace stability {

namespace {

// Fractional frequency from values that are y already, or phase x in s.
std::string FromOtherInput(InputForm input, std::span<const double> values, double tau0,
                           std::vector<double>& y) {
  if (input == InputForm::Fractional) {
    y.assign(values.begin(), values.end());
    return {};
  }
  if (values.size() < MinReadings + 1) {
    return "a list of phase needs " + std::to_string(MinReadings + 1) + " points or more";
  }
  y.reserve(values.size() - 1);
  for (std::size_t i = 0; i + 1 < values.size(); ++i) y.push_back((values[i + 1] - values[i]) / tau0);
  return {};
}

// Fills the statistics of `a` from one run of readings; returns an error.
std::string AnalyseRun(Analysis& a, std::span<const double> f, std::span<const double> t,
                       const AnalysisOptions& options) {
  a.timed = !t.empty();
  a.spacing = options.spacing;
  if (options.tau0) {
    if (!std::isfinite(*options.tau0) || *options.tau0 <= 0) return "tau0 must be above 0 s";
    a.tau0 = *options.tau0;
    a.tau0Given = true;
  } else if (!a.timed) {
    return "a plain list of frequencies needs --tau0 SECONDS";
  } else if (!(a.gateSeconds > 0) && a.form == LogForm::PlainList && MedianSpacing(t) > 0) {
    // Times and values: each value taken over the spacing of the times.
    a.tau0 = MedianSpacing(t);
    a.tau0FromTimes = true;
  } else if (!(a.gateSeconds > 0)) {
    return "the readings name no gate time; give --tau0 SECONDS";
  } else if (!(MedianSpacing(t) > 0)) {
    return "the elapsed times of the analysed run do not increase; give --tau0 SECONDS";
  } else {
    // Each reading averages over its gate; the time between readings beyond
    // it is dead time, shown as the dead-time ratio.
    a.tau0 = a.gateSeconds;
  }
  a.summary = Summarize(f, t, a.gateSeconds, a.tau0);
  a.input = options.input;
  std::vector<double> y;
  if (a.input != InputForm::Frequency) {
    if (options.nominal) return "--nominal is for frequencies, not " + std::string(InputFormName(a.input));
    if (std::string error = FromOtherInput(a.input, f, a.tau0, y); !error.empty()) return error;
  } else if (options.nominal) {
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
  if (a.input == InputForm::Frequency) y = FractionalFrequency(f, a.nominal);
  if (options.removeDrift != DriftModel::None) {
    std::vector<double> times(y.size());
    for (std::size_t i = 0; i < y.size(); ++i) {
      times[i] = t.size() == y.size() ? t[i] - t[0] : static_cast<double>(i) * a.tau0;
    }
    a.drift = RemoveDrift(y, times, options.removeDrift);
  }
  a.givenNoise = options.noise;
  a.kinds = options.kinds;
  if (a.kinds.empty()) return "no deviation asked for";
  a.table = StabilityTable(y, a.tau0, options.spacing, options.noise, a.kinds);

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

AnalysisResult Analyze(const Log& log, const AnalysisOptions& options) {
  AnalysisResult result;
  Analysis& a = result.analysis;
  if (log.runs.empty()) {
    result.error = "no readings";
    return result;
  }
  if (options.input != InputForm::Frequency && log.form != LogForm::PlainList) {
    result.error = "a log of readings holds frequencies; --input " +
                   std::string(InputFormName(options.input)) + " is for a plain list";
    return result;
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
  a.runCount = log.runs.size();
  a.runIndex = log.LongestRun();
  if (options.run) {
    if (*options.run < 1 || *options.run > log.runs.size()) {
      result.error = "there is no run " + std::to_string(*options.run) + "; the log has " +
                     std::to_string(log.runs.size()) + (log.runs.size() == 1 ? " run" : " runs");
      return result;
    }
    a.runIndex = *options.run - 1;
    a.runGiven = true;
  }
  a.run = log.runs[a.runIndex];
  if (a.run.size() < MinReadings) {
    result.error = "run " + std::to_string(a.runIndex + 1) + " has only " +
                   std::to_string(a.run.size()) + " readings; at least " +
                   std::to_string(MinReadings) + " are needed";
    return result;
  }
  a.gateSeconds = a.run.gateSeconds;
  const std::span<const double> f =
      std::span<const double>(log.frequency).subspan(a.run.begin, a.run.size());
  const std::span<const double> t =
      log.elapsed.size() == log.frequency.size()
          ? std::span<const double>(log.elapsed).subspan(a.run.begin, a.run.size())
          : std::span<const double>();
  result.error = AnalyseRun(a, f, t, options);
  return result;
}

AnalysisResult AnalyzeReadings(std::span<const double> f, std::span<const double> elapsed,
                               double gateSeconds, const AnalysisOptions& options) {
  AnalysisResult result;
  Analysis& a = result.analysis;
  if (f.size() < MinReadings) {
    result.error = "only " + std::to_string(f.size()) + " readings; at least " +
                   std::to_string(MinReadings) + " are needed";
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
  result.error = AnalyseRun(a, f, elapsed, options);
  return result;
}

std::string FormatStabilityReport(std::span<const double> frequencies,
                                  std::span<const double> elapsedSeconds, double gateSeconds) {
  AnalysisOptions options;
  // Without times the readings follow each other at the gate time.
  if (elapsedSeconds.empty() && gateSeconds > 0) options.tau0 = gateSeconds;
  const AnalysisResult r = AnalyzeReadings(frequencies, elapsedSeconds, gateSeconds, options);
  if (!r.ok()) return "no stability figures: " + r.error + "\n";
  return FormatText(r.analysis);
}

}  // namespace stability
