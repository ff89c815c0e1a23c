// Fuzz target: reply decoding over reads split at arbitrary points.
//
// Input: byte 0 is the number of leading reads k (0..15), the next k bytes are
// their lengths (a read of length 0 is an empty poll), and all remaining bytes
// form the stream; whatever is left after the k reads arrives as the last read.
//
// Each read is fed to one decoder as the exchange does. After every read the
// decoder must hold an independent recomputation (a 64-bit sum since the last
// tag-00 byte, cut to its low 32 bits as a two's-complement value) and its end
// flag must say whether the last byte fed so far had tag 11. A second decoder
// fed the whole stream at once must end in the same state.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "fuzz_support.h"
#include "measure/exchange_core.h"

namespace {

constexpr unsigned MaxLeadingReads = 16;

// The count the bytes decode to, worked out apart from the decoder.
struct Model {
  uint64_t sum = 0;
  bool ended = false;

  void feed(std::span<const uint8_t> bytes) {
    for (const uint8_t b : bytes) {
      const unsigned tag = b >> 6;
      const uint64_t payload = b & 0x3Fu;
      if (tag == 0) {
        sum = payload;
      } else {
        sum += payload << (6 * tag);
      }
      ended = tag == 3;
    }
  }
  int32_t accumulator() const { return static_cast<int32_t>(static_cast<uint32_t>(sum)); }
};

void CheckSame(const Freq_Cnt::ReplyDecoder& decoder, const Model& model) {
  FUZZ_CHECK(decoder.accumulator == model.accumulator());
  FUZZ_CHECK(decoder.ended == model.ended);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzzsupport::Input in(data, size);
  const unsigned leading = in.byte() % MaxLeadingReads;
  std::vector<std::size_t> lengths;
  for (unsigned i = 0; i < leading; ++i) lengths.push_back(in.byte());
  const auto stream = in.rest();

  Freq_Cnt::ReplyDecoder decoder;
  Model model;
  CheckSame(decoder, model);

  std::size_t pos = 0;
  for (const std::size_t wanted : lengths) {
    const std::size_t n = wanted < stream.size() - pos ? wanted : stream.size() - pos;
    const auto read = stream.subspan(pos, n);
    pos += n;
    decoder.feed(read);
    model.feed(read);
    CheckSame(decoder, model);
  }
  const auto last = stream.subspan(pos);
  decoder.feed(last);
  model.feed(last);
  CheckSame(decoder, model);
  if (!stream.empty()) FUZZ_CHECK(decoder.ended == ((stream.back() >> 6) == 3));

  // Where the reads were split does not matter.
  Freq_Cnt::ReplyDecoder whole;
  whole.feed(stream);
  FUZZ_CHECK(whole.accumulator == decoder.accumulator);
  FUZZ_CHECK(whole.ended == decoder.ended);

  // A well-formed reply in order (tags 00, 01, 10, 11) always gives its 24-bit count.
  if (stream.size() >= 4) {
    const auto tail = stream.last(4);
    if ((tail[0] >> 6) == 0 && (tail[1] >> 6) == 1 && (tail[2] >> 6) == 2 && (tail[3] >> 6) == 3) {
      const int32_t expected = (tail[0] & 0x3F) | ((tail[1] & 0x3F) << 6) |
                               ((tail[2] & 0x3F) << 12) | ((tail[3] & 0x3F) << 18);
      FUZZ_CHECK(decoder.accumulator == expected);
      FUZZ_CHECK(decoder.ended);
      FUZZ_CHECK(expected >= 0 && expected <= 16777215);
    }
  }
  return 0;
}
