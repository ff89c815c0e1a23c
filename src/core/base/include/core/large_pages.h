// Internal: asks the kernel for large pages under a big buffer about to be
// written, where it supports them (Linux transparent huge pages). A long
// log's series are hundreds of megabytes; in 4 KiB pages their first writes
// cost one page fault each, which is much of the time of a whole analysis.
// Only a hint: nothing changes where it is not supported.
#pragma once

#include <cstddef>
#include <cstdint>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace core {

inline void PreferLargePages(const void* data, std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t Large = std::uintptr_t{2} << 20;
  if (bytes < 2 * Large) return;
  const auto start = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (start + Large - 1) & ~(Large - 1);
  const std::uintptr_t last = (start + bytes) & ~(Large - 1);
  if (last > first) {
    // NOLINTNEXTLINE(performance-no-int-to-ptr): the address of our own buffer
    ::madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);
  }
#else
  (void)data;
  (void)bytes;
#endif
}

}  // namespace core
