// Shared pieces of the fuzz targets: a failed-check report that stops the run
// (so libFuzzer and the replay tests both see it as a crash), and a reader that
// hands out the fuzz input a byte or a word at a time, yielding zeros once the
// input is used up.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>

#define FUZZ_CHECK(cond)                                                                   \
  do {                                                                                     \
    if (!(cond)) {                                                                         \
      std::fprintf(stderr, "FUZZ_CHECK failed: %s at %s:%d\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                                        \
    }                                                                                      \
  } while (false)

namespace fuzzsupport {

class Input {
 public:
  Input(const uint8_t* data, std::size_t size) : bytes_(data, size) {}

  bool empty() const { return pos_ >= bytes_.size(); }
  std::size_t remaining() const { return bytes_.size() - pos_; }

  uint8_t byte() { return empty() ? 0 : bytes_[pos_++]; }

  // Little-endian words made of the next bytes.
  uint16_t u16() {
    const uint16_t lo = byte();
    return static_cast<uint16_t>(lo | (static_cast<uint16_t>(byte()) << 8));
  }
  uint32_t u32() {
    const uint32_t lo = u16();
    return lo | (static_cast<uint32_t>(u16()) << 16);
  }
  uint64_t u64() {
    const uint64_t lo = u32();
    return lo | (static_cast<uint64_t>(u32()) << 32);
  }

  // Up to `n` of the next bytes (fewer at the end of the input).
  std::span<const uint8_t> take(std::size_t n) {
    const std::size_t k = n < remaining() ? n : remaining();
    const auto out = bytes_.subspan(pos_, k);
    pos_ += k;
    return out;
  }
  std::span<const uint8_t> rest() { return take(remaining()); }

 private:
  std::span<const uint8_t> bytes_;
  std::size_t pos_ = 0;
};

}  // namespace fuzzsupport
