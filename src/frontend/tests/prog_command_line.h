// The scaffolding of the front-end kit's tests: program "prog" that takes
// the shared options (--serial, --rbf, the simulator's, and --metrics where
// asked), its command line parsed and read as a program reads it, and what
// came of it.
#pragma once

#include <gtest/gtest.h>

#include <QCommandLineOption>
#include <QList>
#include <QStringList>
#include <optional>
#include <string>
#include <vector>

#include "frontend/command_line.h"
#include "frontend/options.h"
#include "sim/sim_options.h"

namespace frontend_tests {

struct Outcome {
  std::optional<int> exit;  // nothing: the program goes on
  std::string out;
  std::string err;
  std::vector<std::string> serials;
  std::string rbf;
  std::string metrics;
  std::optional<sim::SimOptions> sim;
};

// Whether "prog" takes --metrics.
enum class Metrics { kNotTaken, kTaken };

// Parses `args` as "prog" with `flags`, then reads them as a program does,
// the first refusal ending it; with --check (kConfigFile), the settings are
// printed instead.
inline Outcome ParseProg(const QStringList& args, int flags, Metrics metrics) {
  const bool takesMetrics = metrics == Metrics::kTaken;
  QList<QCommandLineOption> options = {frontend::SerialOption(QStringLiteral("The module.")),
                                       frontend::RbfOption()};
  if (takesMetrics) options << frontend::MetricsOption();
  options << frontend::SimOptions();
  frontend::CommandLine line(QStringLiteral("prog"), options,
                             {QStringLiteral("prog [options]"), QStringLiteral("Does it."), {}},
                             flags);
  Outcome o;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  o.exit = line.parse(QStringList{QStringLiteral("/usr/bin/prog")} + args);
  if (!o.exit) {
    std::vector<std::string> problems = {frontend::ReadSerials(line.parser(), o.serials),
                                         frontend::ReadRbf(line.parser(), o.rbf)};
    if (takesMetrics) problems.push_back(frontend::ReadMetrics(line.parser(), o.metrics));
    problems.push_back(frontend::ReadSim(line.parser(), o.sim));
    for (const std::string& problem : problems) {
      if (!problem.empty() && !o.exit) o.exit = line.usageError(problem);
    }
  }
  if (!o.exit && line.checking()) o.exit = line.printSettings();
  o.out = testing::internal::GetCapturedStdout();
  o.err = testing::internal::GetCapturedStderr();
  return o;
}

}  // namespace frontend_tests
