// The backend behind the kxlink C interface. One backend serves the whole
// program; it is installed once at start-up, before the first KX_ call.
#pragma once

#include <cstdint>
#include <span>

#include "kxlink/kxlink.h"

namespace kxlink {

// Location: where the system reaches the device (a device node such as
// /dev/ttyUSB0), for listings shown to the user.
enum class TextKind { SerialNumber, Description, Location };

class Backend {
 public:
  virtual ~Backend() = default;

  virtual KX_STATUS deviceCount(uint32_t& count) = 0;
  // Writes the text of device `index` into `out`, zero-terminated within the
  // 50 bytes; a backend never writes outside `out`.
  virtual KX_STATUS deviceText(uint32_t index, TextKind kind,
                               std::span<char, KX_TEXT_SIZE> out) = 0;
  virtual KX_STATUS openBySerial(const char* serial, KX_HANDLE& handle) = 0;
  virtual KX_STATUS close(KX_HANDLE handle) = 0;
  virtual KX_STATUS queueStatus(KX_HANDLE handle, uint32_t& rx_bytes) = 0;
  virtual KX_STATUS write(KX_HANDLE handle, const uint8_t* data, uint32_t count,
                          uint32_t& written) = 0;
  virtual KX_STATUS read(KX_HANDLE handle, uint8_t* data, uint32_t count, uint32_t& got) = 0;
  virtual KX_STATUS setLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) = 0;
  virtual KX_STATUS readyDescriptor(KX_HANDLE handle, int& fd) = 0;
};

// Installs the backend used by every KX_ call (nullptr removes it; without a
// backend every call fails with KX_DEVICE_NOT_FOUND and a count of 0 devices).
void SetBackend(Backend* backend);
Backend* CurrentBackend();

}  // namespace kxlink
