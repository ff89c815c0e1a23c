// The C entry points of tarvoprg: argument checks, then the installed backend.
#include "tarvoprg/tarvoprg.h"

#include <atomic>

#include "tarvoprg/backend.h"

namespace tarvoprg {
namespace {
// Installed once at start-up and read by every call, from any thread.
std::atomic<Backend*> g_backend = nullptr;
constexpr int32_t kNoBackend = -1;
constexpr int32_t kBadArgument = -2;
}  // namespace

void SetBackend(Backend* backend) {
  g_backend.store(backend);
}
Backend* CurrentBackend() {
  return g_backend.load();
}

}  // namespace tarvoprg

using tarvoprg::kBadArgument;
using tarvoprg::kNoBackend;

extern "C" {

int32_t GetTarvoICDeviceName(int32_t index, char* name_buffer, int32_t buffer_length) {
  if (name_buffer == nullptr || buffer_length <= 0) return kBadArgument;
  tarvoprg::Backend* const backend = tarvoprg::CurrentBackend();
  if (backend == nullptr) return kNoBackend;
  return backend->deviceName(index, name_buffer, buffer_length);
}

int32_t GetTarvoICDeviceSerialNumber(const char* device_name, int32_t index, char* serial_buffer,
                                     int32_t buffer_length) {
  if (device_name == nullptr || serial_buffer == nullptr || buffer_length <= 0) return kBadArgument;
  tarvoprg::Backend* const backend = tarvoprg::CurrentBackend();
  if (backend == nullptr) return kNoBackend;
  return backend->serialNumber(device_name, index, serial_buffer, buffer_length);
}

int32_t OpenSpecifiedTarvoICDevice(const char* device_name, const char* serial_number,
                                   uint32_t* handle) {
  if (device_name == nullptr || serial_number == nullptr || handle == nullptr) return kBadArgument;
  tarvoprg::Backend* const backend = tarvoprg::CurrentBackend();
  if (backend == nullptr) return kNoBackend;
  return backend->open(device_name, serial_number, *handle);
}

int32_t ProgramTarvoICDevice(uint32_t handle, const char* file_name) {
  if (file_name == nullptr) return kBadArgument;
  tarvoprg::Backend* const backend = tarvoprg::CurrentBackend();
  if (backend == nullptr) return kNoBackend;
  return backend->program(handle, file_name);
}

}  // extern "C"
