// The analysis behind `tarvo-freq analyze`: which run of a log is analysed,
// its summary, and the deviation table, plus the text, CSV and JSON forms of
// the result. Plain C++, no Qt; numbers use '.' whatever the locale.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "engine/log_reader.h"
#include "stability/deviation.h"
#include "stability/drift.h"
#include "stability/outliers.h"
#include "stability/spectrum.h"
#include "stability/summary.h"

namespace stability {

// What the values of a plain list are: frequency in Hz (a log's always are),
// fractional frequency y (analysed as it is, no nominal), or phase (time
// error) x in seconds, whose differences over tau0 give y.
enum class InputForm { Frequency, Fractional, Phase };
const char* InputFormName(InputForm form);  // "frequency", "fractional", "phase"
const char* InputUnit(InputForm form);      // "Hz", "", "s"

struct AnalysisOptions {
  InputForm input = InputForm::Frequency;
  // Removed before the deviations: fitted to y, but for phase input Linear is
  // the least-squares quadratic fit to x unless `driftOfY` asks for the line
  // fitted to y.
  DriftModel removeDrift = DriftModel::None;
  bool driftOfY = false;
  std::optional<double> tau0;     // seconds; default: the gate time of the readings
  std::optional<double> nominal;  // Hz; default: the mean of the analysed run
  TauSpacing spacing = TauSpacing::Octave;
  // 1-based: that run alone; default: the whole record, every run at one
  // gate with the readings between them missing (see stretches.h).
  std::optional<std::size_t> run;
  std::optional<double> gate;  // seconds: the record at this gate (default: the most readings)
  std::optional<int> noise;    // alpha for every tau; default: identified per tau
  std::vector<Kind> kinds{DefaultKinds.begin(), DefaultKinds.end()};  // in this order
  bool removeOutliers = false;  // leave the outliers (see outliers.h) out of the analysis
  Progress progress;            // told after each tau; may be empty
  // The power spectral density of the y analysed (see spectrum.h).
  bool psd = false;
  WelchOptions spectrum;
};

// The outliers of the analysed run of a log (frequency or fractional
// values; a phase list has none to tell): found always, left out on request.
struct Outliers {
  bool checked = false;
  bool removed = false;
  double robustSd = 0;               // in the unit of the values
  std::vector<std::size_t> indices;  // into the run's readings, increasing
  struct Note {
    std::size_t line = 0;  // of the input; 0 when not known
    double elapsed = 0;    // NaN when the input has no times
    double value = 0;
  };
  std::vector<Note> first;  // of the first OutliersNamed
};
inline constexpr std::size_t OutliersNamed = 5;

struct Analysis {
  InputForm input = InputForm::Frequency;
  DriftFit drift;  // what was removed from y (or, ofPhase, from x)
  // Phase input: the least-squares quadratic fit to x, the frequency offset
  // and drift the summary names (not removed unless `drift` says so).
  DriftFit phaseTrend;
  // What was read (a log, or readings held in memory).
  bool fromLog = false;
  engine::LogForm form = engine::LogForm::PlainList;
  std::size_t rows = 0;
  std::size_t readings = 0;  // ok readings in all runs
  std::size_t timeouts = 0;
  std::size_t overflows = 0;
  std::size_t gaps = 0;
  std::size_t gateChanges = 0;
  std::size_t restarts = 0;
  std::size_t skipped = 0;  // ok rows that failed their checks (a lenient read)
  std::size_t runCount = 0;
  // The run the statistics cover: the one asked for, or the only one.
  std::size_t runIndex = 0;  // 0-based
  bool runGiven = false;
  engine::Run run;
  // The whole record: every run of the log at one gate (several, or one
  // among runs at other gates), joined; the readings between them missing.
  bool wholeRecord = false;
  std::vector<std::size_t> runsAnalysed;  // into the log's runs, increasing
  std::vector<engine::Run> records;       // those runs
  std::size_t recordReadings = 0;
  std::vector<std::size_t> breaks;   // where a stretch begins after a gap (see stretches.h)
  std::vector<std::size_t> origins;  // each stretch's first reading in the record, gaps counted
  std::size_t missingReadings = 0;   // in the gaps of known length
  std::size_t unknownGaps = 0;       // gaps of unknown length (a restart of the times)
  double gapSeconds = 0;             // the time without readings in the gaps of known length
  std::vector<double> gates;         // of the log's runs, each once, increasing
  bool gateGiven = false;
  // Whether the statistics cover run `index` of the log, and the log's
  // reading (into its frequency) of reading k of those analysed.
  bool Covers(std::size_t index) const;
  std::size_t LogReading(std::size_t k) const;
  bool timed = false;      // elapsed times known
  double gateSeconds = 0;  // of the analysed run; 0 when unknown
  Outliers outliers;
  Summary summary;  // of the readings analysed (without the outliers when removed)
  double tau0 = 0;
  bool tau0Given = false;      // from the options, else the gate time
  bool tau0FromTimes = false;  // the median spacing of a plain list's times
  double nominal = 0;
  bool nominalGiven = false;
  TauSpacing spacing = TauSpacing::Octave;
  std::optional<int> givenNoise;
  std::vector<Kind> kinds{DefaultKinds.begin(), DefaultKinds.end()};
  std::vector<TauRow> table;
  std::optional<PowerSpectrum> psd;  // when asked for
};

struct AnalysisResult {
  Analysis analysis;
  std::string error;  // one line; empty on success
  bool ok() const { return error.empty(); }
};

AnalysisResult Analyze(const engine::Log& log, const AnalysisOptions& options);
// The same, taking the log's readings over as its working series instead of
// copying them (the log is left empty): the least memory for long logs.
AnalysisResult Analyze(engine::Log&& log, const AnalysisOptions& options);
// The same over readings held in memory: one run, no gaps; `elapsed` empty or
// one time per frequency, `gateSeconds` 0 when unknown.
AnalysisResult AnalyzeReadings(std::span<const double> frequencies, std::span<const double> elapsed,
                               double gateSeconds, const AnalysisOptions& options);

const char* SpacingName(TauSpacing spacing);  // "octave", "decade", "many", "all"

// A dead-time ratio above this is no longer a counter's small overhead
// between gates: the deviations are biased, and every form says so.
inline constexpr double DeadTimeWarningRatio = 1.1;
// The warnings of an analysis, one line each, without a "warning: " prefix.
std::vector<std::string> Warnings(const Analysis& a);

// A log with several gates, analysed without a gate or run asked for: the
// record at each gate other than the one analysed (see OtherGates).
struct GateAnalysis {
  double gate = 0;  // seconds
  AnalysisResult result;
};
// The gates of the log's runs, each once, increasing.
std::vector<double> LogGates(const engine::Log& log);
// When `shown` is the whole record at the gate of the most readings of a
// log with several gates (neither --gate nor --run asked for): the record at
// each of the other gates, analysed alike, in increasing order of gate; else
// none.
std::vector<GateAnalysis> OtherGates(const engine::Log& log, const Analysis& shown,
                                     const AnalysisOptions& options);

// With `columns` (0: no limit) no line of prose is longer: the summary's
// lines and the method's wrap at spaces, the summary's values under each
// other. The deviations come, with Split, in as many tables as it takes to
// keep within `columns` too, a blank line apart; with Whole, in one table
// however wide, its rows never broken (19 columns, 42 a deviation, the noise).
inline constexpr std::size_t SummaryIndent = 21;
enum class TableLayout { Split, Whole };
std::string FormatText(const Analysis& a, std::size_t columns = 0,
                       TableLayout tables = TableLayout::Split);
// The same, then each of the other gates in turn after a blank line (for a
// gate that could not be analysed, one line saying why).
std::string FormatText(const Analysis& a, std::span<const GateAnalysis> others, std::size_t columns,
                       TableLayout tables);
// What `tarvo-freq analyze` prints as text: within TextColumns, the
// deviations in one table.
inline constexpr std::size_t TextColumns = 80;
// The runs of a log, one line each: number, lines, readings, gate and what
// ended it; the longest is marked.
std::string FormatRunList(const engine::Log& log);
// The text form leaves out the rows where no deviation has MinTerms terms.
// CSV: '#' comment lines "# key: value" with the summary, then a header and
// one row per tau where some deviation has a term: sigma, terms, edf, the
// interval and a flag for fewer than MinTerms terms; empty cells where a
// deviation has no term. JSON carries the same rows (null for no term).
// With the other gates of a log (see OtherGates), the CSV holds every gate
// in one table: the summary of each gate as comment lines in order of gate,
// after a line "# gate_s = G" (for a gate that could not be analysed, that
// line and why, "# gate_s = G: ..."), then one header with a leading gate_s
// column and the rows of every gate, in order of gate and tau. The JSON
// keeps its keys for `a` and adds "gates": one object per gate in order of
// gate, each as the JSON of that gate alone (or its gate_s and an "error").
// Without others both are as for one gate.
std::string FormatCsv(const Analysis& a, std::span<const GateAnalysis> others = {});
std::string FormatJson(const Analysis& a, std::span<const GateAnalysis> others = {});
// The spectrum's part of each form (empty without one): in the text its
// method (wrapped within `columns`, 0: no limit), power-law ranges and
// octave bands; in the CSV a second table, after a blank line, of every bin
// (for several gates, FormatCsv gives one such table with a leading gate_s
// column); in the JSON the value of "psd".
std::string FormatSpectrumText(const Analysis& a, std::size_t columns = 0);
std::string FormatSpectrumCsv(const Analysis& a);
std::string FormatSpectrumJson(const Analysis& a);

// What `tarvo-freq measure --stats` prints when a run ends: the summary and
// the octave table of FormatText for readings held in memory (see
// AnalyzeReadings), within StatsColumns. When they cannot be analysed, one
// line saying why.
inline constexpr std::size_t StatsColumns = TextColumns;
std::string FormatStabilityReport(std::span<const double> frequencies,
                                  std::span<const double> elapsedSeconds, double gateSeconds);

// "1 reading", "2 readings".
std::string Readings(std::size_t n);

// Decimal text, '.' always: `digits` significant digits, shortest form.
std::string Number(double value, int digits);
// Scientific text with `digits` significant digits, e.g. "1.234e-09".
std::string Scientific(double value, int digits);

}  // namespace stability
