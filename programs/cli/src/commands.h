// The subcommands of tarvo-freq. Each takes its arguments with the command's
// name first (as shown in messages, e.g. "tarvo-freq scan") and returns the
// exit status.
#pragma once

#include <QCommandLineOption>
#include <QList>
#include <QStringList>

namespace cli {

// Exit statuses, shown in --help.
inline constexpr int kExitOk = 0;
inline constexpr int kExitCannotStart = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitModuleLost = 3;
inline constexpr int kExitWriteFailed = 4;

int RunScan(const QStringList& arguments);
int RunMeasure(const QStringList& arguments);
int RunServe(const QStringList& arguments);

// The options of measure (the default command), for tarvo-freq --help.
QList<QCommandLineOption> MeasureCommandOptions();

}  // namespace cli
