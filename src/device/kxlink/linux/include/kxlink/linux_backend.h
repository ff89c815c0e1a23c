// The kxlink backend of a real module on Linux. The module's channels appear
// as USB-serial ttys (/dev/ttyUSBn) once the kernel's USB-serial driver has
// bound them; this backend lists them through udev and talks to them through
// the tty layer.
#pragma once

#include <memory>

#include "kxlink/backend.h"

namespace kxlink {

std::unique_ptr<Backend> MakeLinuxBackend();

}  // namespace kxlink
