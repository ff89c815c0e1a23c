// The backend behind the tarvoprg C interface, installed once at start-up.
#pragma once

#include <cstdint>

namespace tarvoprg {

class Backend {
 public:
  virtual ~Backend() = default;
  virtual int32_t deviceName(int32_t index, char* buffer, int32_t length) = 0;
  virtual int32_t serialNumber(const char* name, int32_t index, char* buffer, int32_t length) = 0;
  virtual int32_t open(const char* name, const char* serial, uint32_t& handle) = 0;
  virtual int32_t program(uint32_t handle, const char* file_name) = 0;
};

// Installs the backend used by every call (nullptr removes it; without a
// backend every call fails with a non-zero status).
void SetBackend(Backend* backend);
Backend* CurrentBackend();

}  // namespace tarvoprg
