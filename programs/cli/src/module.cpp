#include "module.h"

#include <variant>

#include "cmdline/cmdline.h"
#include "command_line.h"
#include "commands.h"
#include "console.h"
#include "kxlink/backend.h"
#include "kxlink/linux_backend.h"
#include "sim/sim_bus.h"
#include "sim/sim_options.h"
#include "tarvoprg/backend.h"
#include "tarvoprg/maker_backend.h"
#include "timing/clock.h"

namespace cli {
namespace {

const QString kSim = QStringLiteral("sim");

}  // namespace

struct ModuleBackends::Parts {
  timing::SteadyClock clock;
  std::unique_ptr<sim::SimBus> sim;
  std::unique_ptr<kxlink::Backend> usb;
  std::unique_ptr<tarvoprg::Backend> programmer;
};

QList<QCommandLineOption> ModuleOptions() {
  QList<QCommandLineOption> options = {
      {kSim, QStringLiteral("Use a simulated module instead of a real one (options below).")}};
  options << sim::SimCommandLineOptions();
  return options;
}

ModuleBackends::ModuleBackends() : parts_(std::make_unique<Parts>()) {}

ModuleBackends::~ModuleBackends() {
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
}

bool ModuleBackends::simulated() const {
  return parts_->sim != nullptr;
}

std::unique_ptr<ModuleBackends> ModuleBackends::Install(const QCommandLineParser& parser,
                                                        bool withProgrammer, Failure& failure,
                                                        std::string& message) {
  failure = Failure::None;
  std::unique_ptr<ModuleBackends> backends(new ModuleBackends);
  Parts& parts = *backends->parts_;
  if (!parser.isSet(kSim)) {
    for (const QCommandLineOption& option : sim::SimCommandLineOptions()) {
      if (parser.isSet(option.names().constFirst())) {
        failure = Failure::Usage;
        message = "--" + option.names().constFirst().toStdString() + " needs --sim";
        return nullptr;
      }
    }
    if (withProgrammer) {
      std::string error;
      parts.programmer = tarvoprg::LoadMakerBackend(error);
      if (!parts.programmer) {
        failure = Failure::Unavailable;
        message = tarvoprg::MakerLoadErrorText(error);
        return nullptr;
      }
    }
    parts.usb = kxlink::MakeLinuxBackend();
    kxlink::SetBackend(parts.usb.get());
    tarvoprg::SetBackend(parts.programmer.get());
    return backends;
  }
  auto options = sim::ReadSimOptions(parser);
  if (const auto* error = std::get_if<std::string>(&options)) {
    failure = Failure::Usage;
    message = *error;
    return nullptr;
  }
  parts.sim = std::make_unique<sim::SimBus>(parts.clock);
  sim::ApplySimOptions(std::get<sim::SimOptions>(options), *parts.sim, parts.clock);
  kxlink::SetBackend(parts.sim.get());
  tarvoprg::SetBackend(parts.sim.get());
  return backends;
}

std::unique_ptr<ModuleBackends> ModuleBackends::InstallForCommand(const QCommandLineParser& parser,
                                                                  const QString& program,
                                                                  Console& console,
                                                                  int& exitStatus) {
  Failure failure = Failure::None;
  std::string message;
  auto backends = Install(parser, true, failure, message);
  if (!backends) {
    if (failure == Failure::Usage) {
      exitStatus = UsageError(program, message);
    } else {
      // The loader's text is the window's sentence; the cause comes first.
      const QString reason = cmdline::MessageText(QString::fromStdString(message));
      console.note("cannot start: " + reason.toStdString());
      exitStatus = kExitCannotStart;
    }
  }
  return backends;
}

}  // namespace cli
