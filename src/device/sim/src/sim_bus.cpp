// The bus only routes: every call goes to one module, which does the work and
// keeps the books (calls, faults, trace) as it would alone. The bus's lock
// guards its modules and routes only and is never held while a module works,
// so one module's slow call (a configuration loading) holds up no other.
#include "sim/sim_bus.h"

#include <algorithm>
#include <cstdio>
#include <string_view>

namespace sim {
namespace {

// No module gives this handle (they count from 1), so a module refuses it.
constexpr uint32_t kNoHandle = 0;
constexpr KX_STATUS kInvalidHandle = KX_INVALID_HANDLE;  // typed, for the conditionals

// Whether `asked`, less its trailing blanks, is `text`.
bool SameTrimmed(std::string_view asked, const std::string& text) {
  const auto end = asked.find_last_not_of(' ');
  return asked.substr(0, end == std::string_view::npos ? 0 : end + 1) == text;
}

}  // namespace

SimBus::SimBus(timing::Clock& clock) : clock_(clock) {}
SimBus::~SimBus() = default;

SimModule& SimBus::add() {
  const std::lock_guard lock(mutex_);
  auto module = std::make_unique<SimModule>(clock_);
  char base[24];
  std::snprintf(base, sizeof base, "TV2C%04zu", modules_.size() + 1);
  module->setSerial(base);
  modules_.push_back(std::move(module));
  return *modules_.back();
}

SimModule& SimBus::module(std::size_t index) {
  const std::lock_guard lock(mutex_);
  return *modules_.at(index);
}
const SimModule& SimBus::module(std::size_t index) const {
  const std::lock_guard lock(mutex_);
  return *modules_.at(index);
}
std::size_t SimBus::size() const {
  const std::lock_guard lock(mutex_);
  return modules_.size();
}

std::optional<timing::Nanos> SimBus::nextEventTime() const {
  std::optional<timing::Nanos> earliest;
  for (const SimModule* m : modules()) {
    const auto next = m->nextEventTime();
    if (next && (!earliest || *next < *earliest)) earliest = next;
  }
  return earliest;
}

std::vector<SimModule*> SimBus::modules() const {
  const std::lock_guard lock(mutex_);
  std::vector<SimModule*> all;
  all.reserve(modules_.size());
  for (const auto& m : modules_) all.push_back(m.get());
  return all;
}

SimBus::Route SimBus::route(const std::map<uint32_t, Route>& routes, uint32_t handle) const {
  const std::lock_guard lock(mutex_);
  if (const auto it = routes.find(handle); it != routes.end()) return it->second;
  return {modules_.empty() ? nullptr : modules_.back().get(), kNoHandle};
}

std::vector<SimModule*> SimBus::attachedModules() {
  std::vector<SimModule*> attached;
  for (SimModule* m : modules()) {
    m->listedCount();  // runs its schedule: an unplug due now has happened
    if (m->attached()) attached.push_back(m);
  }
  return attached;
}

// ---------------------------------------------------------------------------
// kxlink::Backend

KX_STATUS SimBus::deviceCount(uint32_t& count) {
  uint32_t total = 0;
  for (SimModule* m : modules()) {
    uint32_t n = 0;
    if (const KX_STATUS status = m->deviceCount(n); status != KX_OK) return status;
    total += n;
  }
  count = total;
  return KX_OK;
}

KX_STATUS SimBus::deviceText(uint32_t index, kxlink::TextKind kind,
                             std::span<char, KX_TEXT_SIZE> out) {
  const auto all = modules();
  if (all.empty()) return KX_DEVICE_NOT_FOUND;
  for (std::size_t i = 0; i + 1 < all.size(); ++i) {
    const uint32_t listed = all[i]->listedCount();
    if (index < listed) return all[i]->deviceText(index, kind, out);
    index -= listed;
  }
  return all.back()->deviceText(index, kind, out);
}

KX_STATUS SimBus::openBySerial(const char* serial, KX_HANDLE& handle) {
  const auto all = modules();
  if (all.empty()) return KX_DEVICE_NOT_FOUND;
  const auto owner =
      std::find_if(all.begin(), all.end(), [&](SimModule* m) { return m->opensSerial(serial); });
  SimModule& module = owner != all.end() ? **owner : *all.back();
  KX_HANDLE inner = kNoHandle;
  if (const KX_STATUS status = module.openBySerial(serial, inner); status != KX_OK) return status;
  const std::lock_guard lock(mutex_);
  handle = nextKxHandle_++;
  kxRoutes_[handle] = {&module, inner};
  return KX_OK;
}

KX_STATUS SimBus::close(KX_HANDLE handle) {
  const Route r = route(kxRoutes_, handle);
  if (r.module == nullptr) return KX_INVALID_HANDLE;
  const KX_STATUS status = r.module->close(r.inner);
  // Only a successful close surely forgot the module's handle; a route kept
  // after a failed one leads to a handle the module itself then refuses.
  if (status == KX_OK) {
    const std::lock_guard lock(mutex_);
    kxRoutes_.erase(handle);
  }
  return status;
}

KX_STATUS SimBus::queueStatus(KX_HANDLE handle, uint32_t& rx_bytes) {
  const Route r = route(kxRoutes_, handle);
  return r.module != nullptr ? r.module->queueStatus(r.inner, rx_bytes) : kInvalidHandle;
}

KX_STATUS SimBus::write(KX_HANDLE handle, const uint8_t* data, uint32_t count, uint32_t& written) {
  const Route r = route(kxRoutes_, handle);
  return r.module != nullptr ? r.module->write(r.inner, data, count, written) : kInvalidHandle;
}

KX_STATUS SimBus::read(KX_HANDLE handle, uint8_t* data, uint32_t count, uint32_t& got) {
  const Route r = route(kxRoutes_, handle);
  return r.module != nullptr ? r.module->read(r.inner, data, count, got) : kInvalidHandle;
}

KX_STATUS SimBus::setLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) {
  const Route r = route(kxRoutes_, handle);
  return r.module != nullptr ? r.module->setLatencyTimer(r.inner, latency_ms) : kInvalidHandle;
}

KX_STATUS SimBus::readyDescriptor(KX_HANDLE handle, int& fd) {
  const Route r = route(kxRoutes_, handle);
  return r.module != nullptr ? r.module->readyDescriptor(r.inner, fd) : kInvalidHandle;
}

// ---------------------------------------------------------------------------
// tarvoprg::Backend

int32_t SimBus::deviceName(int32_t index, char* buffer, int32_t length) {
  const auto all = modules();
  if (all.empty()) return kPrgNoModule;
  const auto attached = attachedModules();
  if (index >= 1 && static_cast<std::size_t>(index) <= attached.size()) {
    return attached[static_cast<std::size_t>(index) - 1]->deviceName(1, buffer, length);
  }
  return all.back()->deviceName(0, buffer, length);  // index 0 names no module
}

int32_t SimBus::serialNumber(const char* name, int32_t index, char* buffer, int32_t length) {
  const auto all = modules();
  if (all.empty()) return kPrgNoModule;
  std::vector<SimModule*> named;
  for (SimModule* m : attachedModules()) {
    if (SameTrimmed(name, m->moduleName())) named.push_back(m);
  }
  if (index >= 0 && static_cast<std::size_t>(index) < named.size()) {
    return named[static_cast<std::size_t>(index)]->serialNumber(name, 0, buffer, length);
  }
  // No module matches at that index, so the last one refuses it too.
  return all.back()->serialNumber(name, index, buffer, length);
}

int32_t SimBus::open(const char* name, const char* serial, uint32_t& handle) {
  const auto all = modules();
  if (all.empty()) return kPrgNoModule;
  const auto owner = std::find_if(all.begin(), all.end(), [&](const SimModule* m) {
    return SameTrimmed(serial, m->moduleSerial());
  });
  SimModule& module = owner != all.end() ? **owner : *all.back();
  uint32_t inner = kNoHandle;
  if (const int32_t status = module.open(name, serial, inner); status != 0) return status;
  const std::lock_guard lock(mutex_);
  handle = nextPrgHandle_++;
  prgRoutes_[handle] = {&module, inner};
  return 0;
}

int32_t SimBus::program(uint32_t handle, const char* file_name) {
  const Route r = route(prgRoutes_, handle);
  return r.module != nullptr ? r.module->program(r.inner, file_name) : kPrgBadHandle;
}

}  // namespace sim
