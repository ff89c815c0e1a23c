// The Linux backend's class, for the tests that reach behind the C interface.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "kxlink/backend.h"
#include "tty_list.h"

namespace kxlink::linuxtty {

// Safe to use from several threads, each on its own handles: the tables of
// open handles and of the last listing are guarded by a lock that is never
// held across a system call on a tty or a udev enumeration, so a write that
// waits for a full queue or a listing holds up no other handle. One handle is
// for one thread at a time (a close meanwhile would free its descriptor).
class LinuxBackend final : public Backend {
 public:
  // `writeWait` bounds how long a write waits for a full output queue.
  explicit LinuxBackend(std::chrono::milliseconds writeWait = std::chrono::seconds(1));
  ~LinuxBackend() override;
  LinuxBackend(const LinuxBackend&) = delete;
  LinuxBackend& operator=(const LinuxBackend&) = delete;

  KX_STATUS deviceCount(uint32_t& count) override;
  KX_STATUS deviceText(uint32_t index, TextKind kind, std::span<char, KX_TEXT_SIZE> out) override;
  KX_STATUS openBySerial(const char* serial, KX_HANDLE& handle) override;
  KX_STATUS close(KX_HANDLE handle) override;
  KX_STATUS queueStatus(KX_HANDLE handle, uint32_t& rx_bytes) override;
  KX_STATUS write(KX_HANDLE handle, const uint8_t* data, uint32_t count,
                  uint32_t& written) override;
  KX_STATUS read(KX_HANDLE handle, uint8_t* data, uint32_t count, uint32_t& got) override;
  KX_STATUS setLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) override;
  KX_STATUS readyDescriptor(KX_HANDLE handle, int& fd) override;

  // Opens a tty node directly, without looking it up; `latencyAttribute` is
  // the sysfs latency_timer file of its driver, or "" when it has none.
  KX_STATUS openPath(const std::string& node, const std::string& latencyAttribute,
                     KX_HANDLE& handle);

 private:
  struct Port {
    int fd = -1;
    std::string latencyAttribute;
  };

  // A copy of the handle's port, or nothing for a handle that is not open;
  // its descriptor alone, for the calls on the data path.
  std::optional<Port> find(KX_HANDLE handle) const;
  std::optional<int> descriptor(KX_HANDLE handle) const;
  // Lists the ttys and keeps the list for lookups by index.
  KX_STATUS relist(uint32_t& count);
  KX_HANDLE nextHandle();  // with mutex_ held

  const std::chrono::milliseconds writeWait_;
  mutable std::mutex mutex_;  // guards the members below
  bool listed_ = false;
  std::vector<TtyEntry> list_;  // the last enumeration, for lookups by index
  std::map<KX_HANDLE, Port> open_;
  KX_HANDLE lastHandle_ = 0;
};

// Copies `text` into `out`, cut to 49 characters and zero-terminated.
void CopyText(const std::string& text, std::span<char, KX_TEXT_SIZE> out);

}  // namespace kxlink::linuxtty
