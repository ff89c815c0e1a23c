#include "stability/analyze_command.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include "stability/analysis.h"
#include "stability/log_reader.h"
#include "stability/plot.h"

namespace stability {

namespace {

constexpr int ExitPlotFailed = 1;
constexpr int ExitBadInput = 2;

std::string HelpText(const QString& program) {
  return "Usage: " + program.toStdString() +
         " [options] FILE\n"
         "How stable is this oscillator? Reads a log of `tarvo-freq measure` (CSV or JSON\n"
         "lines) or a plain list of frequencies, one per line, and prints the summary and\n"
         "the Allan (ADEV), overlapping Allan (OADEV) and modified Allan (MDEV) deviations\n"
         "with their 68 % confidence intervals. Statistics cover the longest run of the\n"
         "log: a timeout, a gap or an appended run ends a run.\n"
         "\n"
         "Arguments:\n"
         "  FILE                  the log, or - for standard input\n"
         "Options:\n"
         "  --tau0 SECONDS        the time each reading averages over (default: the gate\n"
         "                        time of the log; needed for a plain list)\n"
         "  --nominal HZ          nominal frequency for y = (f - nominal) / nominal\n"
         "                        (default: the mean)\n"
         "  --taus octave|decade|all\n"
         "                        tau = m tau0 for m = 1, 2, 4, ... (default), 1, 2, 5, 10,\n"
         "                        ..., or every m (slow for long runs: time grows with the\n"
         "                        square of the number of readings)\n"
         "  --format text|csv|json\n"
         "                        output form (default text); csv puts the summary in\n"
         "                        '# key: value' lines before the table\n"
         "  --plot FILE.png|FILE.svg\n"
         "                        also draw the trend and sigma-tau plot (1200 x 900)\n"
         "  -h, --help            show this help\n"
         "Exit status: 0 done, 1 the plot could not be written, 2 bad usage or input.\n";
}

std::optional<double> PositiveNumber(const QString& text) {
  bool ok = false;
  const double v = text.toDouble(&ok);  // '.' decimal point, any locale
  if (!ok || !std::isfinite(v) || v <= 0) return std::nullopt;
  return v;
}

// While our own QGuiApplication runs, Qt's notes about the environment (such
// as an unset XDG_RUNTIME_DIR) would add lines to the one-line error contract
// of stderr; only its critical messages are let through.
void KeepCriticalOnly(QtMsgType type, const QMessageLogContext& /*context*/, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

// Runs `draw` under a QGuiApplication: the one there is, or one made here.
QString WithGuiApplication(const QString& program, const std::function<QString()>& draw) {
  if (QCoreApplication::instance() != nullptr) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
      return QStringLiteral("cannot draw a plot under a QCoreApplication; start under a "
                            "QGuiApplication");
    }
    return draw();
  }
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QByteArray name = program.toLocal8Bit();
  int argc = 1;
  char* argv[] = {name.data(), nullptr};
  const QtMessageHandler previous = qInstallMessageHandler(KeepCriticalOnly);
  QString result;
  {
    const QGuiApplication app(argc, argv);
    result = draw();
  }
  qInstallMessageHandler(previous);
  return result;
}

}  // namespace

int RunAnalyze(const QStringList& arguments, std::istream& in, std::ostream& out,
               std::ostream& err) {
  const QString program =
      arguments.isEmpty() ? QStringLiteral("tarvo-freq analyze") : arguments.front();
  const auto fail = [&](int status, const std::string& message) {
    err << program.toStdString() << ": " << message << std::endl;
    return status;
  };

  QCommandLineParser parser;
  parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
  const QCommandLineOption tau0Option(QStringLiteral("tau0"), {}, QStringLiteral("SECONDS"));
  const QCommandLineOption nominalOption(QStringLiteral("nominal"), {}, QStringLiteral("HZ"));
  const QCommandLineOption tausOption(QStringLiteral("taus"), {}, QStringLiteral("LIST"),
                                      QStringLiteral("octave"));
  const QCommandLineOption formatOption(QStringLiteral("format"), {}, QStringLiteral("FORM"),
                                        QStringLiteral("text"));
  const QCommandLineOption plotOption(QStringLiteral("plot"), {}, QStringLiteral("FILE"));
  const QCommandLineOption helpOption(QStringList{QStringLiteral("h"), QStringLiteral("help")});
  parser.addOptions({tau0Option, nominalOption, tausOption, formatOption, plotOption, helpOption});
  const QStringList args = arguments.isEmpty() ? QStringList{program} : arguments;
  if (!parser.parse(args)) return fail(ExitBadInput, parser.errorText().toStdString());
  if (parser.isSet(helpOption)) {
    out << HelpText(program) << std::flush;
    return 0;
  }
  const QStringList files = parser.positionalArguments();
  if (files.size() != 1) {
    return fail(ExitBadInput, files.isEmpty() ? "no FILE given (- reads standard input); see --help"
                                              : "give one FILE only; see --help");
  }
  AnalysisOptions options;
  if (parser.isSet(tau0Option)) {
    options.tau0 = PositiveNumber(parser.value(tau0Option));
    if (!options.tau0) {
      return fail(ExitBadInput, "--tau0: not a time above 0 s: '" +
                                    parser.value(tau0Option).toStdString() + "'");
    }
  }
  if (parser.isSet(nominalOption)) {
    options.nominal = PositiveNumber(parser.value(nominalOption));
    if (!options.nominal) {
      return fail(ExitBadInput, "--nominal: not a frequency above 0 Hz: '" +
                                    parser.value(nominalOption).toStdString() + "'");
    }
  }
  const QString taus = parser.value(tausOption);
  if (taus == QLatin1String("octave")) {
    options.spacing = TauSpacing::Octave;
  } else if (taus == QLatin1String("decade")) {
    options.spacing = TauSpacing::Decade;
  } else if (taus == QLatin1String("all")) {
    options.spacing = TauSpacing::All;
  } else {
    return fail(ExitBadInput, "--taus: not octave, decade or all: '" + taus.toStdString() + "'");
  }
  const QString format = parser.value(formatOption);
  if (format != QLatin1String("text") && format != QLatin1String("csv") &&
      format != QLatin1String("json")) {
    return fail(ExitBadInput, "--format: not text, csv or json: '" + format.toStdString() + "'");
  }
  const QString plotPath = parser.value(plotOption);
  if (parser.isSet(plotOption) && !IsPlotPath(plotPath)) {
    return fail(ExitBadInput,
                "--plot: the file name must end in .png or .svg: '" + plotPath.toStdString() + "'");
  }

  const QString file = files.front();
  const std::string name = file == QLatin1String("-") ? "standard input" : file.toStdString();
  LogResult read;
  if (file == QLatin1String("-")) {
    read = ReadLog(in);
  } else {
    const std::string path = QFile::encodeName(file).toStdString();
    if (const std::string why = CheckLogPath(path); !why.empty()) {
      return fail(ExitBadInput, name + ": " + why);
    }
    std::ifstream stream(path, std::ios::binary);
    if (!stream) return fail(ExitBadInput, "cannot open " + name + ": " + std::strerror(errno));
    read = ReadLog(stream);
  }
  if (!read.ok()) return fail(ExitBadInput, name + ": " + read.error);
  const AnalysisResult analysed = Analyze(read.log, options);
  if (!analysed.ok()) return fail(ExitBadInput, name + ": " + analysed.error);

  if (format == QLatin1String("csv")) {
    out << FormatCsv(analysed.analysis);
  } else if (format == QLatin1String("json")) {
    out << FormatJson(analysed.analysis);
  } else {
    out << FormatText(analysed.analysis);
  }
  out << std::flush;

  if (parser.isSet(plotOption)) {
    const QString title = QStringLiteral("Frequency stability of %1")
                              .arg(file == QLatin1String("-") ? QStringLiteral("standard input")
                                                              : QFileInfo(file).fileName());
    const QString error = WithGuiApplication(
        program, [&] { return WritePlot(plotPath, read.log, analysed.analysis, title); });
    if (!error.isEmpty()) return fail(ExitPlotFailed, error.toStdString());
  }
  return 0;
}

}  // namespace stability

int RunAnalyzeCommand(const QStringList& arguments) {
  return stability::RunAnalyze(arguments, std::cin, std::cout, std::cerr);
}
