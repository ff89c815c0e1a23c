// Several simulated modules on one USB bus and one clock, behind both
// libraries' backends, so that one process can open and measure them side by
// side. Each module keeps everything of its own (faults, unplug and replug,
// frequency, jitter, trace); the bus only routes each call to its module.
// Calls from several threads are safe; the bus never holds its own lock while
// a module works, so a module that is loading a configuration (see
// SimModule::setConfigureTime) holds up no call on another module.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "kxlink/backend.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "timing/clock.h"

namespace sim {

// Routing rules:
// - The device list is the modules' own lists one after another, in the order
//   they were added: a scan always shows the modules in that order.
// - Handles are the bus's own; each maps to its module and the module's own
//   handle, so two modules' handles never meet.
// - The programming side counts the attached modules: deviceName's index 1 is
//   the first attached module, serialNumber's index 0, 1, ... the attached
//   modules whose name matches (trailing blanks ignored, as on one module),
//   open() takes the module with that serial (the first, should two share one).
// - A request that names no module of the bus (an index past the list, an
//   unknown serial, a handle the bus never gave or has closed) goes to the
//   last module, which refuses it as it would alone, an injected fault first.
//   So a bus of one module answers every call exactly as that module does.
class SimBus final : public kxlink::Backend, public tarvoprg::Backend {
 public:
  explicit SimBus(timing::Clock& clock);
  ~SimBus() override;
  SimBus(const SimBus&) = delete;
  SimBus& operator=(const SimBus&) = delete;

  // Adds a module with the next serial base ("TV2C0001", "TV2C0002", ...
  // by position) and the default name; it stays valid as long as the bus.
  SimModule& add();
  // The module added index-th (from 0); index must be below size().
  SimModule& module(std::size_t index);
  const SimModule& module(std::size_t index) const;
  std::size_t size() const;
  // The earliest moment at which any module's received bytes become available.
  std::optional<timing::Nanos> nextEventTime() const;

  // --- kxlink::Backend ----------------------------------------------------
  KX_STATUS deviceCount(uint32_t& count) override;
  KX_STATUS deviceText(uint32_t index, kxlink::TextKind kind,
                       std::span<char, KX_TEXT_SIZE> out) override;
  KX_STATUS openBySerial(const char* serial, KX_HANDLE& handle) override;
  KX_STATUS close(KX_HANDLE handle) override;
  KX_STATUS queueStatus(KX_HANDLE handle, uint32_t& rx_bytes) override;
  KX_STATUS write(KX_HANDLE handle, const uint8_t* data, uint32_t count,
                  uint32_t& written) override;
  KX_STATUS read(KX_HANDLE handle, uint8_t* data, uint32_t count, uint32_t& got) override;
  KX_STATUS setLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) override;
  KX_STATUS readyDescriptor(KX_HANDLE handle, int& fd) override;

  // --- tarvoprg::Backend --------------------------------------------------
  int32_t deviceName(int32_t index, char* buffer, int32_t length) override;
  int32_t serialNumber(const char* name, int32_t index, char* buffer, int32_t length) override;
  int32_t open(const char* name, const char* serial, uint32_t& handle) override;
  int32_t program(uint32_t handle, const char* file_name) override;

 private:
  // A bus handle's module and that module's own handle.
  struct Route {
    SimModule* module;
    uint32_t inner;
  };
  // The route of a bus handle; an unknown one goes to the last module with a
  // handle no module ever gives (no module at all on an empty bus).
  Route route(const std::map<uint32_t, Route>& routes, uint32_t handle) const;
  // The modules in the order they were added.
  std::vector<SimModule*> modules() const;
  // The attached modules in order, once each has brought its scheduled unplug
  // or replug up to the clock.
  std::vector<SimModule*> attachedModules();

  timing::Clock& clock_;
  mutable std::mutex mutex_;  // guards the members below
  std::vector<std::unique_ptr<SimModule>> modules_;
  std::map<uint32_t, Route> kxRoutes_;
  uint32_t nextKxHandle_ = 1;
  std::map<uint32_t, Route> prgRoutes_;
  uint32_t nextPrgHandle_ = 1;
};

}  // namespace sim
