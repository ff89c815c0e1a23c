#include "frontend/backends.h"

#include "kxlink/backend.h"
#include "kxlink/linux_backend.h"
#include "sim/sim_bus.h"
#include "tarvoprg/backend.h"
#include "tarvoprg/maker_backend.h"
#include "timing/clock.h"

namespace frontend {

struct Backends::Parts {
  timing::SteadyClock clock;
  std::unique_ptr<sim::SimBus> sim;
  std::unique_ptr<kxlink::Backend> usb;
  std::unique_ptr<tarvoprg::Backend> programmer;
};

Backends::Backends() : parts_(std::make_unique<Parts>()) {}

Backends::~Backends() {
  kxlink::SetBackend(nullptr);
  tarvoprg::SetBackend(nullptr);
}

bool Backends::simulated() const {
  return parts_->sim != nullptr;
}

std::unique_ptr<Backends> Backends::Install(const std::optional<sim::SimOptions>& sim,
                                            Programmer programmer, std::string& problem) {
  problem.clear();
  std::unique_ptr<Backends> backends(new Backends);
  Parts& parts = *backends->parts_;
  if (sim) {
    parts.sim = std::make_unique<sim::SimBus>(parts.clock);
    sim::ApplySimOptions(*sim, *parts.sim, parts.clock);
    kxlink::SetBackend(parts.sim.get());
    tarvoprg::SetBackend(parts.sim.get());
    return backends;
  }
  if (programmer != Programmer::kNotNeeded) {
    std::string error;
    parts.programmer = tarvoprg::LoadMakerBackend(error);
    if (!parts.programmer) {
      problem = tarvoprg::MakerLoadErrorText(error);
      if (programmer == Programmer::kNeeded) return nullptr;
    }
  }
  parts.usb = kxlink::MakeLinuxBackend();
  kxlink::SetBackend(parts.usb.get());
  tarvoprg::SetBackend(parts.programmer.get());
  return backends;
}

}  // namespace frontend
