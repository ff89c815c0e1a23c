#include "cli/analyze_command.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "analyze_options.h"
#include "cmdline/cmdline.h"
#include "core/error_text.h"
#include "engine/log_reader.h"
#include "stability/analysis.h"
#include "stability/plot.h"
#include "stability/report_file.h"

namespace cli {

namespace {

constexpr int ExitPlotFailed = 1;
constexpr int ExitBadInput = 2;

// While our own QGuiApplication runs, Qt's notes about the environment (such
// as an unset XDG_RUNTIME_DIR) would add lines to the one-line error contract
// of stderr; only its critical messages are let through.
void KeepCriticalOnly(QtMsgType type, const QMessageLogContext& /*context*/,
                      const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg) {
    std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
  }
}

// Runs `draw` under a QGuiApplication: the one there is, or one made here.
QString WithGuiApplication(const QString& program, const std::function<QString()>& draw) {
  if (QCoreApplication::instance() != nullptr) {
    if (qobject_cast<QGuiApplication*>(QCoreApplication::instance()) == nullptr) {
      return QStringLiteral(
          "cannot draw a plot under a QCoreApplication; start under a "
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

namespace {

// Reads several FILEs or a folder as one record, in time order.
engine::LogResult ReadRecord(const QStringList& given, const engine::ReadOptions& options) {
  std::vector<std::string> paths;
  for (const QString& file : given) paths.push_back(QFile::encodeName(file).toStdString());
  engine::LogResult read;
  const std::vector<std::string> files = engine::RecordFiles(paths, read.error);
  return files.empty() ? read : engine::ReadLogFiles(files, options);
}

// Reads FILE (or standard input for "-"); the error names it.
engine::LogResult ReadInput(const QStringList& given, std::istream& in,
                            const engine::ReadOptions& options) {
  const QString& file = given.front();
  if (given.size() > 1 || QFileInfo(file).isDir()) return ReadRecord(given, options);
  if (file == QLatin1String("-")) return engine::ReadLog(in, options);
  engine::LogResult read;
  const std::string path = QFile::encodeName(file).toStdString();
  if (std::string why = engine::CheckLogPath(path); !why.empty()) {
    read.error = file.toStdString() + ": " + why;
    return read;
  }
  std::ifstream stream(path, std::ios::binary);
  if (!stream) {
    read.error = "cannot open " + file.toStdString() + ": " + core::ErrorText(errno);
    return read;
  }
  read = engine::ReadLog(stream, options);
  if (!read.ok()) read.error = file.toStdString() + ": " + read.error;
  return read;
}

// A line on the terminal that tells how far the table has come, once it
// has taken a second; cleared at the end. Redrawn at most five times a second.
class ProgressLine {
 public:
  explicit ProgressLine(std::ostream& err) : err_(err) {}
  ProgressLine(const ProgressLine&) = delete;
  ProgressLine& operator=(const ProgressLine&) = delete;
  ~ProgressLine() { Finish(); }
  void Finish() {
    if (shown_) err_ << "\r\033[K" << std::flush;
    shown_ = false;
  }
  void operator()(std::size_t done, std::size_t total) {
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1) || now - drawn_ < std::chrono::milliseconds(200)) {
      return;
    }
    drawn_ = now;
    shown_ = true;
    err_ << "\ranalysing: tau " << done << " of " << total << " (" << done * 100 / total << " %)"
         << std::flush;
  }

 private:
  std::ostream& err_;
  std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
  std::chrono::steady_clock::time_point drawn_{};
  bool shown_ = false;
};

// The output of one analysis, and of the log's other gates, in the form
// asked for.
void Print(std::ostream& out, const QString& format, const stability::Analysis& a,
           const std::vector<stability::GateAnalysis>& others) {
  if (format == QLatin1String("csv")) {
    out << stability::FormatCsv(a, others);
  } else if (format == QLatin1String("json")) {
    out << stability::FormatJson(a, others);
  } else {
    out << stability::FormatText(a, others, stability::TextColumns, stability::TableLayout::Whole);
  }
}

// Whether the analysis goes on with the log's other gates (see OtherGates),
// so that the log is needed after the first.
bool OtherGatesToCome(const engine::Log& log, const stability::AnalysisOptions& options) {
  return !options.gate && !options.run && stability::LogGates(log).size() > 1;
}

// --compare: every log analysed alike, each output headed by its name, and
// their deviations overlaid on the plot.
int RunCompare(const detail::CommandLine& command, const QString& program, std::istream& in,
               std::ostream& out, std::ostream& err) {
  engine::ReadOptions reading;
  reading.lenient = command.lenient;
  std::vector<stability::Analysis> analyses;
  for (const QString& file : command.compare) {
    engine::LogResult read = ReadInput(QStringList{file}, in, reading);
    if (!read.ok()) {
      err << program.toStdString() << ": " << read.error << std::endl;
      return ExitBadInput;
    }
    for (const std::string& warning : read.warnings) {
      err << program.toStdString() << ": warning: " << file.toStdString() << ": " << warning
          << std::endl;
    }
    const bool keep = OtherGatesToCome(read.log, command.options);
    stability::AnalysisResult analysed =
        keep ? stability::Analyze(read.log, command.options)
             : stability::Analyze(std::move(read.log), command.options);
    if (!analysed.ok()) {
      err << program.toStdString() << ": " << file.toStdString() << ": " << analysed.error
          << std::endl;
      return ExitBadInput;
    }
    out << (analyses.empty() ? "" : "\n") << "==> " << file.toStdString() << " <==\n";
    Print(out, command.format, analysed.analysis,
          keep ? stability::OtherGates(read.log, analysed.analysis, command.options)
               : std::vector<stability::GateAnalysis>());
    analyses.push_back(std::move(analysed.analysis));
  }
  out << std::flush;
  if (!command.plotPath) return 0;
  std::vector<stability::Compared> compared;
  for (std::size_t i = 0; i < analyses.size(); ++i) {
    compared.push_back(
        {&analyses[i], QFileInfo(command.compare[static_cast<qsizetype>(i)]).fileName()});
  }
  const QString error = WithGuiApplication(program, [&] {
    return stability::WriteComparison(*command.plotPath, compared,
                                      QStringLiteral("Frequency stability compared"));
  });
  if (!error.isEmpty()) {
    err << program.toStdString() << ": " << error.toStdString() << std::endl;
    return ExitPlotFailed;
  }
  return 0;
}

// What the report records of the command that made it.
stability::ReportContext Context(const detail::CommandLine& command, const QString& program) {
  stability::ReportContext context;
  context.input =
      command.file == QLatin1String("-") ? QStringLiteral("standard input") : command.file;
  context.arguments =
      program.split(QLatin1Char(' '), Qt::SkipEmptyParts) + command.arguments.mid(1);
  context.version = cmdline::Version();
  context.created = QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
  return context;
}

}  // namespace

int RunAnalyze(const QStringList& arguments, std::istream& in, std::ostream& out, std::ostream& err,
               bool terminal) {
  const QString program =
      arguments.isEmpty() ? QStringLiteral("tarvo-freq analyze") : arguments.front();
  const auto fail = [&](int status, const std::string& message) {
    err << program.toStdString() << ": " << message << std::endl;
    return status;
  };
  detail::CommandLine command;
  const std::string usage =
      detail::ParseCommandLine(arguments.isEmpty() ? QStringList{program} : arguments, command);
  if (!usage.empty()) {
    err << cmdline::UsageErrorText(program, QString::fromStdString(usage)).toStdString()
        << std::flush;
    return ExitBadInput;
  }
  if (command.help) {
    out << detail::HelpText(program) << std::flush;
    return 0;
  }
  if (!command.compare.isEmpty()) return RunCompare(command, program, in, out, err);
  const bool stdinput = command.file == QLatin1String("-");
  const std::string name =
      stdinput ? "standard input"
               : (command.files.size() > 1 ? std::to_string(command.files.size()) + " files"
                                           : command.file.toStdString());
  engine::ReadOptions reading;
  reading.lenient = command.lenient;
  if (command.listRuns) reading.minReadings = 0;  // a listing, not an analysis
  engine::LogResult read = ReadInput(command.files, in, reading);
  if (!read.ok()) {
    return fail(ExitBadInput, (stdinput ? "standard input: " : "") + read.error);
  }
  for (const std::string& warning : read.warnings) {
    err << program.toStdString() << ": warning: " << name << ": " << warning << std::endl;
  }
  if (command.listRuns) {
    out << stability::FormatRunList(read.log) << std::flush;
    return 0;
  }
  ProgressLine progress(err);
  if (terminal) {
    command.options.progress = [&progress](std::size_t done, std::size_t total) {
      progress(done, total);
    };
  }
  // A log with several gates (Auto): the record at each gate, the one with
  // the most readings first in text, and in the top-level keys of the JSON;
  // the plot and the report draw every gate's deviations, the summary and
  // trend of that one (unless --gate picks another, alone).
  const bool severalGates = OtherGatesToCome(read.log, command.options);
  // Without a plot or other gates the log is not needed afterwards: its
  // readings become the analysis's working series.
  const bool keep = command.plotPath || command.reportPath || severalGates;
  const stability::AnalysisResult analysed =
      keep ? stability::Analyze(read.log, command.options)
           : stability::Analyze(std::move(read.log), command.options);
  command.options.progress = nullptr;
  progress.Finish();
  if (!analysed.ok()) return fail(ExitBadInput, name + ": " + analysed.error);

  const std::vector<stability::GateAnalysis> others =
      severalGates ? stability::OtherGates(read.log, analysed.analysis, command.options)
                   : std::vector<stability::GateAnalysis>();
  Print(out, command.format, analysed.analysis, others);
  out << std::flush;

  if (command.plotPath) {
    const QString title =
        QStringLiteral("Frequency stability of %1")
            .arg(stdinput ? QStringLiteral("standard input") : QFileInfo(command.file).fileName());
    const QString error = WithGuiApplication(program, [&] {
      return stability::WritePlot(*command.plotPath, read.log, analysed.analysis, title, others);
    });
    if (!error.isEmpty()) return fail(ExitPlotFailed, error.toStdString());
  }
  if (command.reportPath) {
    const QString error = WithGuiApplication(program, [&] {
      return stability::WriteReport(*command.reportPath, read.log, analysed.analysis,
                                    Context(command, program), others);
    });
    if (!error.isEmpty()) return fail(ExitPlotFailed, error.toStdString());
  }
  return 0;
}

int RunAnalyzeCommand(const QStringList& arguments) {
  return RunAnalyze(arguments, std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

}  // namespace cli
