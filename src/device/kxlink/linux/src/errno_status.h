// Translation of an errno value into the kxlink status whose message says the
// same thing.
#pragma once

#include "kxlink/kxlink.h"

namespace kxlink::linuxtty {

// Opening a device and talking to an open one give some errno values a
// different meaning: ENODEV while opening means there is no such device, while
// talking it means the device has gone away.
enum class ErrnoPhase { Open, Io };

KX_STATUS StatusFromErrno(int err, ErrnoPhase phase);

}  // namespace kxlink::linuxtty
