// The tty operations behind one open kxlink handle.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include "kxlink/kxlink.h"

namespace kxlink::linuxtty {

// Opens a tty node for reading and writing, takes it for this process alone
// (TIOCEXCL, and an exclusive flock that holds against root as well), puts it
// into raw 8-bit mode without flow control, where an empty read fails with
// EAGAIN and a read after hang-up returns 0, and flushes both queues.
KX_STATUS OpenTty(const char* path, int& fd);

// The number of received bytes waiting; a hung-up tty is a vanished device
// (KX_IO_ERROR).
KX_STATUS TtyQueueStatus(int fd, uint32_t& rx_bytes);

// Reads what is there, at most `count` bytes; nothing there is success with 0.
KX_STATUS TtyRead(int fd, uint8_t* data, uint32_t count, uint32_t& got);

// Writes `count` bytes, waiting at most `wait` for the tty to take the ones it
// cannot take at once; `written` tells how many it took.
KX_STATUS TtyWrite(int fd, const uint8_t* data, uint32_t count, uint32_t& written,
                   std::chrono::milliseconds wait);

// Writes the latency in milliseconds to a sysfs latency_timer file.
KX_STATUS WriteLatencyAttribute(const std::string& attribute, uint8_t latency_ms);

}  // namespace kxlink::linuxtty
