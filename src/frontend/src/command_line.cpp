#include "frontend/command_line.h"

#include <cstdio>
#include <utility>

#include "cmdline/cmdline.h"

namespace frontend {

int UsageError(const QString& program, const std::string& message) {
  const QString text = cmdline::UsageErrorText(program, QString::fromStdString(message));
  std::fputs(text.toLocal8Bit().constData(), stderr);
  return kExitUsage;
}

CommandLine::CommandLine(QString program, QList<QCommandLineOption> options, Help help, int flags)
    : program_(std::move(program)),
      options_(std::move(options)),
      help_(std::move(help)),
      flags_(flags) {
  options_ << cmdline::HelpOption();
  if ((flags_ & kVersion) != 0) options_ << cmdline::VersionOption();
  parser_.addOptions(options_);
}

QString CommandLine::helpText() const {
  return cmdline::HelpText(help_.usage, help_.description, options_, help_.epilog);
}

CommandLine::Asked CommandLine::check(const QStringList& arguments, std::string& message) {
  message.clear();
  const QStringList args =
      (flags_ & kQtOptions) != 0 ? cmdline::WithoutQtOptions(arguments) : arguments;
  if (!parser_.parse(args)) {
    message = cmdline::ParseErrorText(parser_, args).toStdString();
    return Asked::kUsageError;
  }
  if (parser_.isSet(QStringLiteral("help"))) return Asked::kHelp;
  if ((flags_ & kVersion) != 0 && parser_.isSet(QStringLiteral("version"))) {
    return Asked::kVersion;
  }
  if (!parser_.positionalArguments().isEmpty()) {
    message =
        "unexpected argument '" + parser_.positionalArguments().constFirst().toStdString() + "'";
    return Asked::kUsageError;
  }
  return Asked::kRun;
}

std::optional<int> CommandLine::parse(const QStringList& arguments) {
  std::string message;
  switch (check(arguments, message)) {
    case Asked::kRun:
      return std::nullopt;
    case Asked::kHelp:
      std::fputs(helpText().toLocal8Bit().constData(), stdout);
      return kExitOk;
    case Asked::kVersion:
      std::fputs(cmdline::VersionText(program_).toLocal8Bit().constData(), stdout);
      return kExitOk;
    case Asked::kUsageError:
      break;
  }
  return usageError(message);
}

}  // namespace frontend
