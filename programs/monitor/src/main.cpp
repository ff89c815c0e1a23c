// tarvo-freq-monitor: the live monitor window for one or more modules, real
// or simulated (--sim).
#include <QApplication>
#include <QIcon>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "cmdline/cmdline.h"
#include "kxlink/backend.h"
#include "kxlink/linux_backend.h"
#include "metrics/serve.h"
#include "monitor_app/monitor_window.h"
#include "monitor_app/options.h"
#include "sim/sim_bus.h"
#include "tarvoprg/backend.h"
#include "tarvoprg/maker_backend.h"
#include "timing/clock.h"

namespace {

constexpr const char* kProgram = "tarvo-freq-monitor";

// The two driver libraries' backends for the run: the simulated bus, or the
// Linux USB backend and the maker's programming library (which may be
// missing: the tabs then say that no module could be configured).
class Backends {
 public:
  explicit Backends(const monitor_app::Options& options) {
    if (options.sim) {
      bus_ = std::make_unique<sim::SimBus>(clock_);
      sim::ApplySimOptions(*options.sim, *bus_, clock_);
      kxlink::SetBackend(bus_.get());
      tarvoprg::SetBackend(bus_.get());
      return;
    }
    std::string error;
    programmer_ = tarvoprg::LoadMakerBackend(error);
    if (!programmer_) {
      std::cerr << kProgram << ": " << tarvoprg::MakerLoadErrorText(error) << "\n";
    }
    usb_ = kxlink::MakeLinuxBackend();
    kxlink::SetBackend(usb_.get());
    tarvoprg::SetBackend(programmer_.get());
  }
  ~Backends() {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
  }
  Backends(const Backends&) = delete;
  Backends& operator=(const Backends&) = delete;

 private:
  timing::SteadyClock clock_;
  std::unique_ptr<sim::SimBus> bus_;
  std::unique_ptr<kxlink::Backend> usb_;
  std::unique_ptr<tarvoprg::Backend> programmer_;
};

}  // namespace

int main(int argc, char** argv) {
  // Answered before the window system is touched, so that --help and
  // --version work without a display (help2man runs them at build time).
  const auto parsed = monitor_app::ParseOptions(std::vector<std::string>(argv + 1, argv + argc));
  if (const auto* error = std::get_if<std::string>(&parsed)) {
    std::cerr << kProgram << ": " << *error << "\n"
              << "Try '" << kProgram << " --help'.\n";
    return 2;
  }
  const auto& options = std::get<monitor_app::Options>(parsed);
  if (options.help) {
    std::cout << monitor_app::Usage();
    return 0;
  }
  if (options.version) {
    std::cout << cmdline::VersionText(QString::fromLatin1(kProgram)).toStdString();
    return 0;
  }

  QApplication application(argc, argv);
  monitor_app::SetUpMonitorApplication();
  Backends backends(options);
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
  monitor_app::MonitorWindow window;
  if (endpoint) window.setMetrics(&board);
  window.show();
  window.addModules(window.findConfigurationFile(), options.serials);
  window.startModules();
  return application.exec();
}
