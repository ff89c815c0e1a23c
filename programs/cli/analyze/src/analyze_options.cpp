#include "analyze_options.h"

#include <QCommandLineOption>
#include <QCommandLineParser>

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>

#include "cmdline/cmdline.h"
#include "stability/deviation.h"
#include "stability/noise.h"
#include "stability/plot.h"
#include "stability/report_file.h"

namespace cli::detail {

std::string HelpText(const QString& program) {
  return "Usage: " + program.toStdString() +
         " [options] FILE\n"
         "How stable is this oscillator? Reads a log of `tarvo-freq measure` (CSV or JSON\n"
         "lines) or a plain list of frequencies, one per line, and prints the summary and\n"
         "the Allan (ADEV), overlapping Allan (OADEV) and modified Allan (MDEV) deviations\n"
         "with their 68 % confidence intervals for the noise at each tau. Statistics\n"
         "cover the whole record at one gate: the readings of a timeout, an overflow or\n"
         "a gap are missing, and every term that would span one is left out.\n"
         "\n"
         "Arguments:\n"
         "  FILE...               the log, or - for standard input; several files or a\n"
         "                        folder of one module's record (rotated logs) are\n"
         "                        joined in time order, with a gap where they do not meet\n"
         "Options:\n"
         "  --tau0 SECONDS        the time each reading averages over (default: the gate\n"
         "                        time of the log; needed for a plain list)\n"
         "  --nominal HZ          nominal frequency for y = (f - nominal) / nominal\n"
         "                        (default: the mean)\n"
         "  --input frequency|fractional|phase\n"
         "                        what the values of a plain list are: frequency in Hz\n"
         "                        (default), fractional frequency y (analysed as it is),\n"
         "                        or phase x in s (y from its differences over tau0)\n"
         "  --remove-drift none|linear|linear-y|log\n"
         "                        remove a frequency drift before the deviations (default\n"
         "                        none): linear fits a line to y, and for phase input the\n"
         "                        least-squares quadratic a + b t + c t^2 to x; linear-y\n"
         "                        fits the line to y for phase input too; log fits\n"
         "                        a + c ln(1 + b t) to y\n"
         "  --gate SECONDS        only the record at this gate; a log with several (Auto)\n"
         "                        gives each: in text in turn, the most readings first;\n"
         "                        in CSV in one table, gate_s its first column; in JSON\n"
         "                        in \"gates\" (its other keys: the gate of the most\n"
         "                        readings); on the plot and in the report, each gate's\n"
         "                        deviations\n"
         "  --run N               analyse run N alone (see --list-runs; a timeout, an\n"
         "                        overflow, a gap, a change of gate or an appended run\n"
         "                        ends a run)\n"
         "  --list-runs           list the runs of the log with their gates and lengths,\n"
         "                        however short\n"
         "  --lenient             skip and count ok rows that fail their checks (a count\n"
         "                        beyond 24 bits, a frequency_hz that is not count /\n"
         "                        gate_s) instead of refusing the log; each ends its run\n"
         "  --remove-outliers     leave out the readings far from their neighbours (more\n"
         "                        than 5 x 1.4826 MAD from the median of the 11 around);\n"
         "                        they are reported either way\n"
         "  --noise auto|wpm|fpm|wfm|ffm|rwfm\n"
         "                        the noise the confidence intervals assume at every tau\n"
         "                        (default auto: identified at each tau by the lag-1\n"
         "                        autocorrelation, or B1 and R(n) where few data remain)\n"
         "  --deviations LIST     which deviations, comma-separated, or all (default\n"
         "                        adev,oadev,mdev): adev, oadev, mdev, hdev, ohdev\n"
         "                        (Hadamard), totdev (total), tdev (time, s), mtie and\n"
         "                        tierms (time-interval error, s: maximum, rms),\n"
         "                        mtotdev, ttotdev (s) and htotdev (modified, time and\n"
         "                        Hadamard total), theo1 and theoh (at tau = 0.75 m tau0,\n"
         "                        to 3/4 of the record; theoh is oadev up to a tenth of\n"
         "                        it, then theo1 with its bias to oadev removed), pdev\n"
         "                        (parabolic); the total and theo deviations take time\n"
         "                        growing as N m at each tau: slow on long runs\n"
         "  --taus octave|decade|many|all\n"
         "                        tau = m tau0 for m = 1, 2, 4, ... (default), 1, 2, 5,\n"
         "                        10, ..., about 10 a decade, or every m (slow for long\n"
         "                        runs: time grows with the square of the number of\n"
         "                        readings; a terminal shows how far it has come)\n"
         "  --psd                 also the power spectral density S_y(f) and S_x(f) of the\n"
         "                        readings by Welch's method (Hann window, segments\n"
         "                        overlapping by half), with the power-law noise read\n"
         "                        off it: h_alpha of S_y(f) = h_alpha f^alpha\n"
         "  --psd-segment POINTS  readings a segment, even, 16 or more (default: the\n"
         "                        largest power of two up to an eighth of the readings)\n"
         "  --carrier HZ          with --psd, also the phase noise L(f) in dBc/Hz of a\n"
         "                        carrier of HZ\n"
         "  --format text|csv|json\n"
         "                        output form (default text); csv puts the summary in\n"
         "                        '# key: value' lines before the table\n"
         "  --plot FILE.png|FILE.svg\n"
         "                        also draw the plot (1200 x 900): trend, histogram,\n"
         "                        phase (frequency input) and sigma-tau\n"
         "  --compare FILE...     analyse every FILE given alike and overlay their\n"
         "                        deviations on one --plot (one colour each)\n"
         "  --report FILE.html|FILE.pdf\n"
         "                        also write a report to file: summary, trend,\n"
         "                        histogram, table, plot, gaps and outliers, the method,\n"
         "                        the version and command line (HTML: one file, inline\n"
         "                        SVG, nothing fetched; PDF: Qt's PDF writer)\n"
         "  -h, --help            show this help\n"
         "Exit status: 0 done, 1 the plot or report could not be written, 2 bad usage or\n"
         "input.\n";
}

namespace {

std::optional<double> PositiveNumber(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);  // '.' decimal point, any locale
  if (!ok || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

// "invalid value 'x' for --option: give ...", as every program says it.
std::string Invalid(const QString& value, const char* option, const char* want) {
  std::string message = "invalid value '";
  message += value.toStdString();
  message += "' for --";
  message += option;
  message += ": give ";
  message += want;
  return message;
}

// The index of `value` among `choices`, or nothing.
std::optional<std::size_t> Choice(const QString& value,
                                  std::initializer_list<const char*> choices) {
  std::size_t i = 0;
  for (const char* choice : choices) {
    if (value == QLatin1String(choice)) return i;
    ++i;
  }
  return std::nullopt;
}

// The options that take numbers, into `options`.
std::string ReadNumbers(const QCommandLineParser& parser, const QCommandLineOption& tau0,
                        const QCommandLineOption& nominal, const QCommandLineOption& run,
                        const QCommandLineOption& gate, stability::AnalysisOptions& options) {
  if (parser.isSet(gate)) {
    options.gate = PositiveNumber(parser.value(gate));
    if (!options.gate) return Invalid(parser.value(gate), "gate", "a gate time above 0 s");
  }
  if (parser.isSet(tau0)) {
    options.tau0 = PositiveNumber(parser.value(tau0));
    if (!options.tau0) return Invalid(parser.value(tau0), "tau0", "a time above 0 s");
  }
  if (parser.isSet(nominal)) {
    options.nominal = PositiveNumber(parser.value(nominal));
    if (!options.nominal) {
      return Invalid(parser.value(nominal), "nominal", "a frequency above 0 Hz");
    }
  }
  if (parser.isSet(run)) {
    bool ok = false;
    const qulonglong n = parser.value(run).toULongLong(&ok);
    if (!ok || n == 0) return Invalid(parser.value(run), "run", "a run number (1, 2, ...)");
    options.run = static_cast<std::size_t>(n);
  }
  return {};
}

// A comma-separated list of deviation keys, or "all", into `kinds`.
std::string ReadKinds(const QString& list, std::vector<stability::Kind>& kinds) {
  kinds.clear();
  if (list == QLatin1String("all")) {
    kinds.assign(stability::AllKinds.begin(), stability::AllKinds.end());
    return {};
  }
  for (const QString& key : list.split(QLatin1Char(','))) {
    const std::optional<stability::Kind> kind = stability::ParseKind(key.trimmed().toStdString());
    if (!kind) {
      return Invalid(key, "deviations",
                     "adev, oadev, mdev, hdev, ohdev, totdev, tdev, mtie, tierms, mtotdev, "
                     "ttotdev, htotdev, theo1, theoh or pdev, or all");
    }
    if (std::find(kinds.begin(), kinds.end(), *kind) == kinds.end()) kinds.push_back(*kind);
  }
  return {};
}

// --psd, --psd-segment and --carrier, into `options`.
std::string ReadSpectrum(const QCommandLineParser& parser, const QCommandLineOption& psd,
                         const QCommandLineOption& segment, const QCommandLineOption& carrier,
                         stability::AnalysisOptions& options) {
  options.psd = parser.isSet(psd);
  if (!options.psd && (parser.isSet(segment) || parser.isSet(carrier))) {
    return parser.isSet(carrier) ? "--carrier is for --psd" : "--psd-segment is for --psd";
  }
  if (parser.isSet(segment)) {
    bool ok = false;
    const qulonglong n = parser.value(segment).toULongLong(&ok);
    if (!ok || n < stability::MinSegment || n % 2 != 0) {
      return Invalid(parser.value(segment), "psd-segment",
                     "an even number of readings, 16 or more");
    }
    options.spectrum.segment = static_cast<std::size_t>(n);
  }
  if (parser.isSet(carrier)) {
    options.spectrum.carrier = PositiveNumber(parser.value(carrier));
    if (!options.spectrum.carrier) {
      return Invalid(parser.value(carrier), "carrier", "a frequency above 0 Hz");
    }
  }
  return {};
}

// --compare and --report, and what they allow.
std::string ReadPlotOptions(const QCommandLineParser& parser, const QCommandLineOption& compare,
                            const QCommandLineOption& report, const QStringList& files,
                            CommandLine& out) {
  if (parser.isSet(report)) {
    out.reportPath = parser.value(report);
    if (!stability::IsReportPath(*out.reportPath)) {
      return Invalid(*out.reportPath, "report", "a file name that ends in .html or .pdf");
    }
  }
  if (!parser.isSet(compare)) return {};
  if (files.size() < 2) return "--compare needs two FILEs or more";
  if (files.contains(QStringLiteral("-"))) return "--compare reads files, not standard input";
  if (out.reportPath) return "--report covers one FILE; leave out --compare";
  out.compare = files;
  return {};
}

}  // namespace

std::string ParseCommandLine(const QStringList& arguments, CommandLine& out) {
  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption tau0(QStringLiteral("tau0"), {}, QStringLiteral("SECONDS"));
  const QCommandLineOption nominal(QStringLiteral("nominal"), {}, QStringLiteral("HZ"));
  const QCommandLineOption taus(QStringLiteral("taus"), {}, QStringLiteral("LIST"),
                                QStringLiteral("octave"));
  const QCommandLineOption format(QStringLiteral("format"), {}, QStringLiteral("FORM"),
                                  QStringLiteral("text"));
  const QCommandLineOption plot(QStringLiteral("plot"), {}, QStringLiteral("FILE"));
  const QCommandLineOption run(QStringLiteral("run"), {}, QStringLiteral("N"));
  const QCommandLineOption gate(QStringLiteral("gate"), {}, QStringLiteral("SECONDS"));
  const QCommandLineOption noise(QStringLiteral("noise"), {}, QStringLiteral("NOISE"),
                                 QStringLiteral("auto"));
  const QCommandLineOption listRuns(QStringLiteral("list-runs"));
  const QCommandLineOption deviations(QStringLiteral("deviations"), {}, QStringLiteral("LIST"));
  const QCommandLineOption input(QStringLiteral("input"), {}, QStringLiteral("FORM"),
                                 QStringLiteral("frequency"));
  const QCommandLineOption removeDrift(QStringLiteral("remove-drift"), {}, QStringLiteral("MODEL"),
                                       QStringLiteral("none"));
  const QCommandLineOption lenient(QStringLiteral("lenient"));
  const QCommandLineOption removeOutliers(QStringLiteral("remove-outliers"));
  const QCommandLineOption help(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  parser.addOptions({tau0, nominal, taus, format, plot, run, gate, noise, listRuns, deviations,
                     input, removeDrift, lenient, removeOutliers, help});
  // The spectrum's.
  const QCommandLineOption psd(QStringLiteral("psd"));
  const QCommandLineOption psdSegment(QStringLiteral("psd-segment"), {}, QStringLiteral("POINTS"));
  const QCommandLineOption carrier(QStringLiteral("carrier"), {}, QStringLiteral("HZ"));
  parser.addOptions({psd, psdSegment, carrier});
  const QCommandLineOption compare(QStringLiteral("compare"));
  const QCommandLineOption report(QStringLiteral("report"), {}, QStringLiteral("FILE"));
  parser.addOptions({compare, report});
  if (!parser.parse(arguments)) return cmdline::ParseErrorText(parser, arguments).toStdString();
  out.help = parser.isSet(help);
  out.arguments = arguments;
  if (out.help) return {};
  const QStringList files = parser.positionalArguments();
  if (std::string error = ReadPlotOptions(parser, compare, report, files, out); !error.empty()) {
    return error;
  }
  if (files.isEmpty()) return "no FILE given (- reads standard input)";
  if (files.size() > 1 && files.contains(QStringLiteral("-"))) {
    return "- (standard input) is read alone, not with other files";
  }
  out.file = files.front();
  out.files = files;
  if (std::string error = ReadNumbers(parser, tau0, nominal, run, gate, out.options);
      !error.empty()) {
    return error;
  }
  if (std::string error = ReadSpectrum(parser, psd, psdSegment, carrier, out.options);
      !error.empty()) {
    return error;
  }
  const std::optional<std::size_t> spacing =
      Choice(parser.value(taus), {"octave", "decade", "many", "all"});
  if (!spacing) return Invalid(parser.value(taus), "taus", "octave, decade, many or all");
  out.options.spacing =
      std::array{stability::TauSpacing::Octave, stability::TauSpacing::Decade,
                 stability::TauSpacing::Many, stability::TauSpacing::All}[*spacing];
  if (parser.isSet(deviations)) {
    std::string error = ReadKinds(parser.value(deviations), out.options.kinds);
    if (!error.empty()) return error;
  }
  const QString noiseName = parser.value(noise);
  if (noiseName != QLatin1String("auto")) {
    out.options.noise = noiseName == noiseName.toLower()
                            ? stability::ParseNoise(noiseName.toStdString().c_str())
                            : std::nullopt;
    if (!out.options.noise) {
      return Invalid(noiseName, "noise", "auto, wpm, fpm, wfm, ffm or rwfm");
    }
  }
  const std::optional<std::size_t> form =
      Choice(parser.value(input), {"frequency", "fractional", "phase"});
  if (!form) return Invalid(parser.value(input), "input", "frequency, fractional or phase");
  out.options.input = std::array{stability::InputForm::Frequency, stability::InputForm::Fractional,
                                 stability::InputForm::Phase}[*form];
  // linear-y: the line fitted to y whatever the input (for phase, not the quadratic to x).
  const QString driftName = parser.value(removeDrift);
  out.options.driftOfY = driftName == QLatin1String("linear-y");
  const std::optional<stability::DriftModel> drift = stability::ParseDriftModel(
      out.options.driftOfY ? std::string("linear") : driftName.toStdString());
  if (!drift) return Invalid(driftName, "remove-drift", "none, linear, linear-y or log");
  out.options.removeDrift = *drift;
  out.format = parser.value(format);
  if (!Choice(out.format, {"text", "csv", "json"})) {
    return Invalid(out.format, "format", "text, csv or json");
  }
  if (parser.isSet(plot)) {
    out.plotPath = parser.value(plot);
    if (!stability::IsPlotPath(*out.plotPath)) {
      return Invalid(*out.plotPath, "plot", "a file name that ends in .png or .svg");
    }
  }
  out.listRuns = parser.isSet(listRuns);
  out.lenient = parser.isSet(lenient);
  out.options.removeOutliers = parser.isSet(removeOutliers);
  return {};
}

}  // namespace cli::detail
