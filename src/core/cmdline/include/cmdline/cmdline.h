// What every program of the meter does the same way on its command line: the
// help text, the version, and durations such as "90s".
#pragma once

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <chrono>
#include <optional>

namespace cmdline {

// The version of the programs, "1.0.0".
QString Version();
// "<program> <version>", what --version prints.
QString VersionText(const QString& program);

QCommandLineOption HelpOption();     // -h, --help
QCommandLineOption VersionOption();  // --version

// The help text in the usual layout: "Usage: <usage>", the description (its
// lines longer than 79 columns wrapped), the options with their values in one
// column and their descriptions (and defaults) in the next, wrapped to 79
// columns, then `epilog` as it stands.
QString HelpText(const QString& usage, const QString& description,
                 const QList<QCommandLineOption>& options, const QString& epilog = {});

// A message in the programs' style, from a text written as a sentence (Qt's
// "Unknown option 'x'."): the first letter in lower case unless the word is
// an abbreviation ("USB", "FPGA"), and no full stop at the end.
QString MessageText(const QString& sentence);

// What was wrong with `arguments` (the program first) after `parser` refused
// them, in the words GNU tools use: "unknown option '--bogus'" (the first
// one, with the dashes it was given with), "option '--gate' requires an
// argument", "option '--version' doesn't allow an argument". Qt's own texts
// are rewritten here and nowhere else.
QString ParseErrorText(const QCommandLineParser& parser, const QStringList& arguments);

// A usage error as every program reports it on standard error, two lines:
// "<program>: <message>" and "Try '<program> --help' for more information.".
// `program` is the name the user typed the command by ("tarvo-freq measure").
QString UsageErrorText(const QString& program, const QString& message);

// A duration as systemd.time writes one: numbers with units, summed
// ("250ms", "90s", "10min", "2h", "1.5s", "1h 30min", "2d"): us (usec),
// ms (msec), s (sec, second, seconds), m (min, minute, minutes), h (hr,
// hour, hours), d (day, days), w (week, weeks); a blank may stand between a
// number and its unit. A bare number alone counts seconds. Nothing for
// anything else (months and years too, whose length varies), for negative
// values and for more than a year.
std::optional<std::chrono::nanoseconds> ParseDuration(QStringView text);

// The arguments without the options that Qt's QGuiApplication takes for
// itself (-platform NAME, -display DISPLAY, -style NAME, -reverse, ..., with
// one dash or two), so that a window program hands them to Qt and parses the
// rest. An option that takes a value takes the next argument with it; "--"
// ends the options.
QStringList WithoutQtOptions(const QStringList& arguments);

}  // namespace cmdline
