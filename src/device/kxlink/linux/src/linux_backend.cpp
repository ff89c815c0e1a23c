#include "kxlink/linux_backend.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "linux_backend_impl.h"
#include "tty_port.h"

namespace kxlink {

std::unique_ptr<Backend> MakeLinuxBackend() {
  return std::make_unique<linuxtty::LinuxBackend>();
}

namespace linuxtty {
namespace {
constexpr std::size_t kMaxTextLength = KX_TEXT_SIZE - 1;
}  // namespace

void CopyText(const std::string& text, std::span<char, KX_TEXT_SIZE> out) {
  const std::size_t n = std::min(text.size(), kMaxTextLength);
  std::memcpy(out.data(), text.data(), n);
  out[n] = '\0';
}

LinuxBackend::LinuxBackend(std::chrono::milliseconds writeWait) : writeWait_(writeWait) {}

LinuxBackend::~LinuxBackend() {
  for (const auto& [handle, tty] : open_) ::close(tty.fd);
}

KX_STATUS LinuxBackend::deviceCount(uint32_t& count) {
  return relist(count);
}

KX_STATUS LinuxBackend::relist(uint32_t& count) {
  std::vector<TtyEntry> now;
  const KX_STATUS status = ListUsbTtys(now);
  const std::lock_guard lock(mutex_);
  listed_ = status == KX_OK;
  list_ = status == KX_OK ? std::move(now) : std::vector<TtyEntry>{};
  if (status != KX_OK) return status;
  count = static_cast<uint32_t>(list_.size());
  return KX_OK;
}

KX_STATUS LinuxBackend::deviceText(uint32_t index, TextKind kind,
                                   std::span<char, KX_TEXT_SIZE> out) {
  bool listed = false;
  {
    const std::lock_guard lock(mutex_);
    listed = listed_;
  }
  if (!listed) {
    // A lookup by index before any count: list once so that it has a list.
    uint32_t count = 0;
    const KX_STATUS status = relist(count);
    if (status != KX_OK) return status;
  }
  const std::lock_guard lock(mutex_);
  if (index >= list_.size()) return KX_DEVICE_NOT_FOUND;
  const TtyEntry& entry = list_[index];
  switch (kind) {
    case TextKind::SerialNumber:
      CopyText(entry.serial, out);
      break;
    case TextKind::Description:
      CopyText(entry.description, out);
      break;
    case TextKind::Location:
      CopyText(entry.node, out);
      break;
  }
  return KX_OK;
}

KX_STATUS LinuxBackend::openBySerial(const char* serial, KX_HANDLE& handle) {
  if (serial == nullptr) return KX_INVALID_PARAMETER;
  // A fresh look, so that a device plugged in since the last count is found;
  // the list used by index lookups stays as it was.
  std::vector<TtyEntry> now;
  const KX_STATUS status = ListUsbTtys(now);
  if (status != KX_OK) return status;
  const std::string wanted(serial);
  // Callers know serial numbers as listed, cut to 49 characters.
  const auto match = std::find_if(now.begin(), now.end(), [&](const TtyEntry& entry) {
    return entry.serial == wanted || entry.serial.substr(0, kMaxTextLength) == wanted;
  });
  if (match == now.end()) return KX_DEVICE_NOT_FOUND;
  return openPath(match->node, match->latencyAttribute, handle);
}

KX_STATUS LinuxBackend::openPath(const std::string& node, const std::string& latencyAttribute,
                                 KX_HANDLE& handle) {
  int fd = -1;
  const KX_STATUS status = OpenTty(node.c_str(), fd);
  if (status != KX_OK) return status;
  const std::lock_guard lock(mutex_);
  handle = nextHandle();
  open_[handle] = Port{fd, latencyAttribute};
  return KX_OK;
}

KX_HANDLE LinuxBackend::nextHandle() {
  // Handles count up from 1 and are not reused soon, so that a stale handle
  // does not reach a device opened later; 0 is never a handle.
  do {
    ++lastHandle_;
  } while (lastHandle_ == 0 || open_.contains(lastHandle_));
  return lastHandle_;
}

std::optional<LinuxBackend::Port> LinuxBackend::find(KX_HANDLE handle) const {
  const std::lock_guard lock(mutex_);
  const auto it = open_.find(handle);
  if (it == open_.end()) return std::nullopt;
  return it->second;
}

std::optional<int> LinuxBackend::descriptor(KX_HANDLE handle) const {
  const std::lock_guard lock(mutex_);
  const auto it = open_.find(handle);
  if (it == open_.end()) return std::nullopt;
  return it->second.fd;
}

KX_STATUS LinuxBackend::close(KX_HANDLE handle) {
  int fd = -1;
  {
    const std::lock_guard lock(mutex_);
    const auto it = open_.find(handle);
    if (it == open_.end()) return KX_INVALID_HANDLE;
    fd = it->second.fd;
    open_.erase(it);
  }
  // The descriptor is released whatever close() says; an EIO here only tells
  // that the device went away before the last bytes left.
  if (::close(fd) != 0 && errno != EINTR) return KX_IO_ERROR;
  return KX_OK;
}

KX_STATUS LinuxBackend::queueStatus(KX_HANDLE handle, uint32_t& rx_bytes) {
  const auto tty = descriptor(handle);
  if (!tty) return KX_INVALID_HANDLE;
  return TtyQueueStatus(*tty, rx_bytes);
}

KX_STATUS LinuxBackend::write(KX_HANDLE handle, const uint8_t* data, uint32_t count,
                              uint32_t& written) {
  written = 0;
  const auto tty = descriptor(handle);
  if (!tty) return KX_INVALID_HANDLE;
  return TtyWrite(*tty, data, count, written, writeWait_);
}

KX_STATUS LinuxBackend::read(KX_HANDLE handle, uint8_t* data, uint32_t count, uint32_t& got) {
  got = 0;
  const auto tty = descriptor(handle);
  if (!tty) return KX_INVALID_HANDLE;
  return TtyRead(*tty, data, count, got);
}

KX_STATUS LinuxBackend::setLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) {
  const auto tty = find(handle);
  if (!tty) return KX_INVALID_HANDLE;
  if (tty->latencyAttribute.empty()) return KX_OK;  // the driver has no latency timer
  return WriteLatencyAttribute(tty->latencyAttribute, latency_ms);
}

KX_STATUS LinuxBackend::readyDescriptor(KX_HANDLE handle, int& fd) {
  const auto tty = descriptor(handle);
  if (!tty) return KX_INVALID_HANDLE;
  fd = *tty;
  return KX_OK;
}

}  // namespace linuxtty
}  // namespace kxlink
