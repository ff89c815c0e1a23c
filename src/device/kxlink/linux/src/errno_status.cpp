#include "errno_status.h"

#include <cerrno>

namespace kxlink::linuxtty {

KX_STATUS StatusFromErrno(int err, ErrnoPhase phase) {
  switch (err) {
    case 0:
      return KX_OK;
    case EBADF:
      return KX_INVALID_HANDLE;
    case EINVAL:
    case EFAULT:
    case ENAMETOOLONG:
      return KX_INVALID_PARAMETER;
    case ENOMEM:
    case ENOBUFS:
    case EMFILE:
    case ENFILE:
    case ENOSPC:
      return KX_INSUFFICIENT_RESOURCES;
    case EIO:
      return KX_IO_ERROR;
    default:
      break;
  }
  if (phase == ErrnoPhase::Open) {
    switch (err) {
      case ENOENT:
      case ENODEV:
      case ENXIO:
      case ENOTDIR:
        return KX_DEVICE_NOT_FOUND;
      default:
        // EBUSY and EWOULDBLOCK (taken by someone else), EACCES and EPERM (no
        // permission), ENOTTY (not a terminal) and anything else: the device
        // exists but could not be opened.
        return KX_DEVICE_NOT_OPENED;
    }
  }
  switch (err) {
    case ENODEV:
    case ENXIO:
    case ENOENT:
    case EPIPE:
    case ESHUTDOWN:
      // The device has gone away under an open handle.
      return KX_IO_ERROR;
    default:
      return KX_OTHER_ERROR;
  }
}

}  // namespace kxlink::linuxtty
