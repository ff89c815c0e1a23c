// What every tarvo-freq command does first with its arguments.
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>
#include <string>

namespace cli {

// Prints "<program>: <message> (see '<program> --help')" on standard error
// and gives the exit status of bad usage.
int UsageError(const QString& program, const std::string& message);

// Parses `arguments` (the command's name first) with `options` and --help.
// Answers --help with the command's help text, a parse error or a stray
// argument with a usage error; then the exit status to end with is returned.
// Nothing means: go on.
std::optional<int> ParseCommand(QCommandLineParser& parser, const QStringList& arguments,
                                QList<QCommandLineOption> options, const QString& usage,
                                const QString& description);

}  // namespace cli
