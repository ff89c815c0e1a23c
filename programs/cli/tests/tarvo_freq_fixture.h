// What the tests of tarvo-freq as a process share: a scratch working folder
// holding the FPGA configuration file, the program started in it, a run to
// its end with its output split into lines, and the rows of the CSV logs it
// wrote. Waits are for the process's own events (its start, its exit).
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <optional>

namespace tarvo_freq_test {

// A run of tarvo-freq that has ended.
struct Result {
  int exitCode = -1;     // -1: it crashed, or did not end in time and was killed
  QStringList out;       // standard output line by line (blank ones kept), but for:
  QStringList comments;  // its '#' lines (the run's header lines)
  QString err;
};

// The lines of `lines` that are not blank.
inline QStringList NonBlank(QStringList lines) {
  lines.removeAll(QString());
  return lines;
}

// The rows of a CSV log, its header and the run's header lines ('#') left out.
inline QStringList LogRows(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList lines =
      QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  if (!lines.isEmpty()) lines.removeFirst();
  lines.removeIf([](const QString& line) { return line.startsWith(QLatin1Char('#')); });
  return lines;
}

// The field at `index` of a CSV row ("" past its end).
inline QString Field(const QString& row, int index) {
  return row.split(QLatin1Char(',')).value(index);
}

// A folder of its own for each test, the working folder of the program, with
// freq_cnt_top.rbf in it.
class Scratch {
 public:
  // A new folder (the last one is removed); false when it cannot be made.
  [[nodiscard]] bool make() {
    dir_.emplace();
    return dir_->isValid() && writeConfigurationFile();
  }
  // Writes freq_cnt_top.rbf (again, after a test took it away).
  [[nodiscard]] bool writeConfigurationFile() const {
    QFile rbf(path(QStringLiteral("freq_cnt_top.rbf")));
    return rbf.open(QIODevice::WriteOnly) && rbf.write("gateware") == 8;
  }
  QString folder() const { return dir_->path(); }
  QString path(const QString& name) const { return dir_->filePath(name); }

  // Starts tarvo-freq with `args` in the folder, with `env` (empty: this
  // process's environment); false when it did not start.
  [[nodiscard]] bool start(QProcess& process, const QStringList& args,
                           const QProcessEnvironment& env = {}) const {
    process.setWorkingDirectory(folder());
    if (!env.isEmpty()) process.setProcessEnvironment(env);
    process.start(QStringLiteral(TARVO_FREQ), args);
    return process.waitForStarted();
  }

  // Runs tarvo-freq to its end, killed after `timeoutMs`.
  Result run(const QStringList& args, const QProcessEnvironment& env = {},
             int timeoutMs = 60000) const {
    QProcess process;
    Result r;
    if (!start(process, args, env) || !process.waitForFinished(timeoutMs)) {
      process.kill();
      process.waitForFinished();
      return r;
    }
    return Finished(process);
  }

  // What a process that has ended gave.
  static Result Finished(QProcess& process) {
    Result r;
    r.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    if (!out.isEmpty()) r.out = out.split(QLatin1Char('\n'));
    if (!r.out.isEmpty() && r.out.last().isEmpty()) r.out.removeLast();
    for (const QString& line : r.out) {
      if (line.startsWith(QLatin1Char('#'))) r.comments << line;
    }
    r.out.removeIf([](const QString& line) { return line.startsWith(QLatin1Char('#')); });
    r.err = QString::fromUtf8(process.readAllStandardError());
    return r;
  }

 private:
  std::optional<QTemporaryDir> dir_;
};

}  // namespace tarvo_freq_test
