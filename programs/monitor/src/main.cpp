// tarvo-freq-monitor: the live monitor window for one or more modules, real
// or simulated (--sim).
#include <QApplication>
#include <QIcon>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

#include "frontend/backends.h"
#include "frontend/calibrations.h"
#include "frontend/start_failure.h"
#include "metrics/serve.h"
#include "monitor_app/monitor_window.h"
#include "monitor_app/options.h"

namespace {

constexpr const char* kProgram = "tarvo-freq-monitor";

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system is touched, so that --help and
  // --version work without a display (help2man runs them at build time).
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  const auto parsed = monitor_app::ParseOptions(arguments);
  if (const int* exit = std::get_if<int>(&parsed)) return *exit;
  const auto& options = *std::get_if<monitor_app::Options>(&parsed);  // the exit returned above

  QApplication application(argc, argv);
  monitor_app::SetUpMonitorApplication();
  // Without the maker's library the tabs say that no module could be configured.
  std::string problem;
  const auto backends = frontend::Backends::Install(
      options.sim, frontend::Backends::Programmer::kIfThere, problem, options.programmer);
  if (!problem.empty()) {
    std::cerr << kProgram << ": " << frontend::ProgrammerMissingText(problem) << "\n";
  }
  // The board outlives the endpoint that renders it and the window whose
  // modules update it.
  metrics::Board board;
  std::unique_ptr<metrics::Endpoint> endpoint;
  if (!options.metrics.empty()) {
    metrics::Serving serving = metrics::ServeBoard(board, options.metrics);
    for (const std::string& note : serving.notes) std::cerr << kProgram << ": " << note << "\n";
    if (!serving.endpoint) return 1;
    endpoint = std::move(serving.endpoint);
  }
  // The calibrations outlive the window whose modules look theirs up (on
  // the engine's thread, at each start and reconnect); a calibration made in
  // the window reads them again.
  frontend::RunCalibrations calibrations = frontend::RunCalibrations::Load(options.calibration);
  for (const std::string& p : calibrations.problems()) std::cerr << kProgram << ": " << p << "\n";
  std::mutex calibrationsMutex;
  monitor_app::MonitorWindow window;
  if (endpoint) window.setMetrics(&board);
  window.setCalibrationLookup(
      [&](const std::string& serial) {
        const std::lock_guard<std::mutex> lock(calibrationsMutex);
        return calibrations.find(serial);
      },
      calibrations.applied());
  window.setCalibrationStore({}, [&] {
    frontend::RunCalibrations fresh = frontend::RunCalibrations::Load(options.calibration);
    const std::lock_guard<std::mutex> lock(calibrationsMutex);
    calibrations = std::move(fresh);
  });
  window.show();
  window.addModules(window.findConfigurationFile(), options.serials);
  window.startModules();
  return application.exec();
}
