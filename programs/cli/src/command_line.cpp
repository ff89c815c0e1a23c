#include "command_line.h"

#include <cstdio>

#include "cmdline/cmdline.h"
#include "commands.h"

namespace cli {

int UsageError(const QString& program, const std::string& message) {
  const QByteArray name = program.toLocal8Bit();
  const QByteArray text = cmdline::MessageText(QString::fromStdString(message)).toLocal8Bit();
  std::fprintf(stderr, "%s: %s (see '%s --help')\n", name.constData(), text.constData(),
               name.constData());
  return kExitUsage;
}

std::optional<int> ParseCommand(QCommandLineParser& parser, const QStringList& arguments,
                                QList<QCommandLineOption> options, const QString& usage,
                                const QString& description) {
  const QString& program = arguments.constFirst();
  options << cmdline::HelpOption();
  parser.addOptions(options);
  if (!parser.parse(arguments)) return UsageError(program, parser.errorText().toStdString());
  if (parser.isSet(QStringLiteral("help"))) {
    std::fputs(cmdline::HelpText(usage, description, options).toLocal8Bit().constData(), stdout);
    return kExitOk;
  }
  if (!parser.positionalArguments().isEmpty()) {
    return UsageError(program, "unexpected argument '" +
                                   parser.positionalArguments().constFirst().toStdString() + "'");
  }
  return std::nullopt;
}

}  // namespace cli
