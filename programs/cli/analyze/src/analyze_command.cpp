#include "cli/analyze_command.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>

#include <unistd.h>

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

#include "analyze_options.h"
#include "cmdline/cmdline.h"
#include "core/error_text.h"
#include "engine/log_reader.h"
#include "stability/analysis.h"
#include "stability/plot.h"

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

// Reads FILE (or standard input for "-"); the error names it.
engine::LogResult ReadInput(const QString& file, std::istream& in,
                            const engine::ReadOptions& options) {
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
  const bool stdinput = command.file == QLatin1String("-");
  const std::string name = stdinput ? "standard input" : command.file.toStdString();
  engine::ReadOptions reading;
  reading.lenient = command.lenient;
  if (command.listRuns) reading.minReadings = 0;  // a listing, not an analysis
  engine::LogResult read = ReadInput(command.file, in, reading);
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
  // Without a plot the log is not needed afterwards: its readings become the
  // analysis's working series.
  const stability::AnalysisResult analysed =
      command.plotPath ? stability::Analyze(read.log, command.options)
                       : stability::Analyze(std::move(read.log), command.options);
  command.options.progress = nullptr;
  progress.Finish();
  if (!analysed.ok()) return fail(ExitBadInput, name + ": " + analysed.error);

  if (command.format == QLatin1String("csv")) {
    out << stability::FormatCsv(analysed.analysis);
  } else if (command.format == QLatin1String("json")) {
    out << stability::FormatJson(analysed.analysis);
  } else {
    out << stability::FormatText(analysed.analysis);
  }
  out << std::flush;

  if (command.plotPath) {
    const QString title =
        QStringLiteral("Frequency stability of %1")
            .arg(stdinput ? QStringLiteral("standard input") : QFileInfo(command.file).fileName());
    const QString error = WithGuiApplication(program, [&] {
      return stability::WritePlot(*command.plotPath, read.log, analysed.analysis, title);
    });
    if (!error.isEmpty()) return fail(ExitPlotFailed, error.toStdString());
  }
  return 0;
}

int RunAnalyzeCommand(const QStringList& arguments) {
  return RunAnalyze(arguments, std::cin, std::cout, std::cerr, ::isatty(STDERR_FILENO) == 1);
}

}  // namespace cli
