// The C entry points of kxlink: argument checks and the promises every caller
// may rely on (texts within 50 bytes, reads never longer than asked), then the
// installed backend does the work.
#include "kxlink/kxlink.h"

#include <atomic>
#include <cstdint>
#include <span>

#include "kxlink/backend.h"

namespace kxlink {
namespace {
// Installed once at start-up and read by every call, from any thread.
std::atomic<Backend*> g_backend = nullptr;
}  // namespace

// Keeps only the pointer, so the backend stays owned by the caller and must outlive any call still
// using it. Passing nullptr uninstalls it, as the link tests do on teardown.
void SetBackend(Backend* backend) {
  g_backend.store(backend);
}
// Callers load the pointer once into a local, so their null check and the call that follows see
// the same backend even if SetBackend runs in between.
Backend* CurrentBackend() {
  return g_backend.load();
}

}  // namespace kxlink

extern "C" {

// The flags decide what the two pointers mean: for the count, arg1 receives a uint32_t and arg2 is
// ignored; for a text, arg1 carries the index and arg2 receives the text.
KX_STATUS KX_ListDevices(void* arg1, void* arg2, uint32_t flags) {
  if (flags == KX_LIST_NUMBER_ONLY) {
    if (arg1 == nullptr) return KX_INVALID_PARAMETER;
    auto* count = static_cast<uint32_t*>(arg1);
    kxlink::Backend* const backend = kxlink::CurrentBackend();
    // Without a backend the count succeeds with 0, so a search over the devices simply finds none.
    if (backend == nullptr) {
      *count = 0;
      return KX_OK;
    }
    return backend->deviceCount(*count);
  }
  kxlink::TextKind kind;
  // The flags are compared whole, so an extra bit or a missing KX_LIST_BY_INDEX ends in
  // KX_INVALID_PARAMETER.
  if (flags == (KX_LIST_BY_INDEX | KX_OPEN_BY_SERIAL_NUMBER)) {
    kind = kxlink::TextKind::SerialNumber;
  } else if (flags == (KX_LIST_BY_INDEX | KX_OPEN_BY_DESCRIPTION)) {
    kind = kxlink::TextKind::Description;
  } else if (flags == (KX_LIST_BY_INDEX | KX_LIST_LOCATION)) {
    kind = kxlink::TextKind::Location;
  } else {
    return KX_INVALID_PARAMETER;
  }
  if (arg2 == nullptr) return KX_INVALID_PARAMETER;
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_DEVICE_NOT_FOUND;
  // The pointer's value is the index and is never dereferenced: device 0 arrives as a null arg1,
  // which is why only arg2 is checked for null.
  const auto index = static_cast<uint32_t>(reinterpret_cast<uintptr_t>(arg1));
  // The caller's buffer must hold KX_TEXT_SIZE bytes; its real size can't be checked here.
  std::span<char, KX_TEXT_SIZE> out(static_cast<char*>(arg2), KX_TEXT_SIZE);
  return backend->deviceText(index, kind, out);
}

KX_STATUS KX_OpenEx(void* arg, uint32_t flags, KX_HANDLE* handle) {
  if (arg == nullptr || handle == nullptr) return KX_INVALID_PARAMETER;
  if (flags != KX_OPEN_BY_SERIAL_NUMBER) return KX_INVALID_PARAMETER;
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_DEVICE_NOT_FOUND;
  return backend->openBySerial(static_cast<const char*>(arg), *handle);
}

KX_STATUS KX_Close(KX_HANDLE handle) {
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_INVALID_HANDLE;
  return backend->close(handle);
}

KX_STATUS KX_GetQueueStatus(KX_HANDLE handle, uint32_t* rx_bytes) {
  if (rx_bytes == nullptr) return KX_INVALID_PARAMETER;
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_INVALID_HANDLE;
  return backend->queueStatus(handle, *rx_bytes);
}

KX_STATUS KX_Write(KX_HANDLE handle, void* buffer, uint32_t count, uint32_t* written) {
  // A null buffer is accepted when count is 0.
  if (written == nullptr || (buffer == nullptr && count > 0)) return KX_INVALID_PARAMETER;
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_INVALID_HANDLE;
  uint32_t sent = 0;
  const KX_STATUS status = backend->write(handle, static_cast<const uint8_t*>(buffer), count, sent);
  *written = sent > count ? count : sent;
  return status;
}

KX_STATUS KX_Read(KX_HANDLE handle, void* buffer, uint32_t count, uint32_t* got) {
  if (got == nullptr || (buffer == nullptr && count > 0)) return KX_INVALID_PARAMETER;
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_INVALID_HANDLE;
  // Starting from 0 means a backend that fails without setting a count yields 0. If 10 bytes were
  // asked for and the backend claims 13, the caller gets 10.
  uint32_t placed = 0;
  const KX_STATUS status = backend->read(handle, static_cast<uint8_t*>(buffer), count, placed);
  *got = placed > count ? count : placed;
  return status;
}

KX_STATUS KX_SetLatencyTimer(KX_HANDLE handle, uint8_t latency_ms) {
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_INVALID_HANDLE;
  return backend->setLatencyTimer(handle, latency_ms);
}

// The descriptor is preset to -1, so a missing backend doesn't leave the caller's old value in
// place.
KX_STATUS KX_GetReadyDescriptor(KX_HANDLE handle, int* fd) {
  if (fd == nullptr) return KX_INVALID_PARAMETER;
  *fd = -1;
  kxlink::Backend* const backend = kxlink::CurrentBackend();
  if (backend == nullptr) return KX_INVALID_HANDLE;
  return backend->readyDescriptor(handle, *fd);
}

}  // extern "C"
