// Forwards the four operations to the maker's library, bound with dlopen.
#include "tarvoprg/maker_backend.h"

#include <dlfcn.h>

#include <mutex>
#include <utility>

namespace tarvoprg {
namespace {

using DeviceNameFn = int32_t (*)(int32_t, char*, int32_t);
using SerialNumberFn = int32_t (*)(const char*, int32_t, char*, int32_t);
using OpenFn = int32_t (*)(const char*, const char*, uint32_t*);
using ProgramFn = int32_t (*)(uint32_t, const char*);

// The loader's latest message, or a fallback when it has none.
std::string LastLoaderError() {
  const char* message = ::dlerror();
  return message != nullptr ? std::string(message) : std::string("unknown loader error");
}

// The maker's library does not say whether it may be called from two threads
// at once, so its calls are taken one at a time: a configuration on one
// worker waits for one under way on another. The kxlink side, which carries
// the readings, is a library of its own and is not held up by this.
class MakerBackend final : public Backend {
 public:
  MakerBackend(void* library, DeviceNameFn deviceName, SerialNumberFn serialNumber, OpenFn open,
               ProgramFn program)
      : library_(library),
        deviceName_(deviceName),
        serialNumber_(serialNumber),
        open_(open),
        program_(program) {}
  ~MakerBackend() override { ::dlclose(library_); }
  MakerBackend(const MakerBackend&) = delete;
  MakerBackend& operator=(const MakerBackend&) = delete;

  int32_t deviceName(int32_t index, char* buffer, int32_t length) override {
    const std::lock_guard lock(mutex_);
    return deviceName_(index, buffer, length);
  }
  int32_t serialNumber(const char* name, int32_t index, char* buffer, int32_t length) override {
    const std::lock_guard lock(mutex_);
    return serialNumber_(name, index, buffer, length);
  }
  int32_t open(const char* name, const char* serial, uint32_t& handle) override {
    const std::lock_guard lock(mutex_);
    return open_(name, serial, &handle);
  }
  int32_t program(uint32_t handle, const char* file_name) override {
    const std::lock_guard lock(mutex_);
    return program_(handle, file_name);
  }

 private:
  void* library_;
  DeviceNameFn deviceName_;
  SerialNumberFn serialNumber_;
  OpenFn open_;
  ProgramFn program_;
  std::mutex mutex_;
};

// Looks up one operation; false (with the loader's message) when it is missing.
template <typename Fn>
bool Lookup(void* library, const char* name, Fn& fn, std::string& error) {
  ::dlerror();  // clear any earlier message
  void* symbol = ::dlsym(library, name);
  if (symbol == nullptr) {
    error = LastLoaderError();
    return false;
  }
  fn = reinterpret_cast<Fn>(symbol);
  return true;
}

}  // namespace

std::unique_ptr<Backend> LoadMakerBackend(std::string& error) {
  return LoadMakerBackendFrom(std::string(kMakerLibraryName), error);
}

std::unique_ptr<Backend> LoadMakerBackendFrom(const std::string& library, std::string& error) {
  void* handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    error = LastLoaderError();
    return nullptr;
  }
  DeviceNameFn deviceName = nullptr;
  SerialNumberFn serialNumber = nullptr;
  OpenFn open = nullptr;
  ProgramFn program = nullptr;
  if (!Lookup(handle, "GetTarvoICDeviceName", deviceName, error) ||
      !Lookup(handle, "GetTarvoICDeviceSerialNumber", serialNumber, error) ||
      !Lookup(handle, "OpenSpecifiedTarvoICDevice", open, error) ||
      !Lookup(handle, "ProgramTarvoICDevice", program, error)) {
    ::dlclose(handle);
    return nullptr;
  }
  error.clear();
  return std::make_unique<MakerBackend>(handle, deviceName, serialNumber, open, program);
}

std::string MakerLoadErrorText(std::string_view detail) {
  std::string text = "The module's programming library ";
  text += kMakerLibraryName;
  text += " could not be loaded: ";
  text += detail;
  return text;
}

}  // namespace tarvoprg
