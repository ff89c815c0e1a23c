// The meter with a simulated Tarvo-IC-II attached: for anyone without the
// hardware, and the program that the end-to-end tests run.
#include <QApplication>
#include <iostream>
#include <string>
#include <variant>
#include <vector>

#include "app/environment.h"
#include "app/freq_cnt.h"
#include "app/meter.h"
#include "app/sim_options.h"
#include "cmdline/cmdline.h"
#include "frontend/backends.h"
#include "frontend/command_line.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  const auto parsed = app::ParseSimOptions(args);
  if (const auto* error = std::get_if<app::OptionError>(&parsed)) {
    return frontend::UsageError(QStringLiteral("tarvo-freq-meter-sim"), error->message);
  }
  const auto& options = *std::get_if<app::SimOptions>(&parsed);  // the error returned above
  if (options.help) {
    std::cout << app::SimUsage("tarvo-freq-meter-sim");
    return 0;
  }
  if (options.version) {
    std::cout << cmdline::VersionText(QStringLiteral("tarvo-freq-meter-sim")).toStdString();
    return 0;
  }

  app::PrepareEnvironment();
  QApplication application(argc, argv);
  app::SetUpApplication(application);

  std::string problem;
  const auto backends =
      frontend::Backends::Install(static_cast<const sim::SimOptions&>(options),
                                  frontend::Backends::Programmer::kNeeded, problem);
  return app::RunMeter(application, options.serial);
}
