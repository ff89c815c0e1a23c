// Micro-benchmarks of the per-reading work that needs no device: decoding the
// four-byte reply (in one read, and split over two reads as it may arrive) and
// turning a count and gate time into the reading and its six digits.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <span>

#include "display/reading.h"
#include "measure/exchange_core.h"

namespace {

// The reply 0x07 0x5A 0xAD 0xC4: 1,234,567 counts.
constexpr std::array<uint8_t, 4> Reply = {0x07, 0x5A, 0xAD, 0xC4};

void BM_DecodeReply(benchmark::State& state) {
  for (auto _ : state) {
    Freq_Cnt::ReplyDecoder decoder;
    decoder.feed(std::span<const uint8_t>(Reply));
    benchmark::DoNotOptimize(decoder);
  }
}
BENCHMARK(BM_DecodeReply);

void BM_DecodeReplySplit(benchmark::State& state) {
  const std::span<const uint8_t> reply(Reply);
  for (auto _ : state) {
    Freq_Cnt::ReplyDecoder decoder;
    decoder.feed(reply.first(2));
    benchmark::DoNotOptimize(decoder);
    decoder.feed(reply.last(2));
    benchmark::DoNotOptimize(decoder);
  }
}
BENCHMARK(BM_DecodeReplySplit);

struct Case {
  int32_t count;
  double gate;
  const char* label;
};

// Zero, hertz, kilohertz with a fraction, megahertz cut after six digits, and
// the largest 24-bit count in the shortest gate.
constexpr std::array<Case, 5> Cases = {{
    {0, 1.0, "0 counts / 1 s"},
    {999, 1.0, "999 counts / 1 s"},
    {12345, 0.1, "12345 counts / 100 ms"},
    {1234567, 0.01, "1234567 counts / 10 ms"},
    {16777215, 0.001, "16777215 counts / 1 ms"},
}};

void BM_FormatReading(benchmark::State& state) {
  const Case c = Cases[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(c.label);
  for (auto _ : state) {
    const Freq_Cnt::Reading reading = Freq_Cnt::MakeReading(c.count, c.gate);
    const Freq_Cnt::DigitRow row = Freq_Cnt::LayoutDigits(reading);
    benchmark::DoNotOptimize(row);
  }
}
BENCHMARK(BM_FormatReading)->DenseRange(0, static_cast<int>(Cases.size()) - 1);

}  // namespace
