// The count exchange without a device: reply decoding, the millisecond test on
// two date-times, and the gate tables of the measurement cycle.
#include "measure/exchange_core.h"

#include <cfenv>
#include <cmath>
#include <cstdint>

namespace Freq_Cnt {

namespace {

constexpr int TagShift = 6;
constexpr uint8_t PayloadMask = 0x3F;
constexpr unsigned EndTag = 3;

// Rounds to the nearest integer, halves to even (nearbyintl in FE_TONEAREST),
// whatever rounding mode the caller left set.
long double RoundHalfEven(long double x) {
  const int saved = std::fegetround();
  std::fesetround(FE_TONEAREST);
  const long double r = std::nearbyint(x);
  std::fesetround(saved);
  return r;
}

// The low 32 bits of an integral value, as the two's-complement integer they
// encode. fmod is exact, so this stays defined for any magnitude.
uint32_t Low32(long double integral) {
  const long double twoTo32 = 4294967296.0L;
  const auto wrapped = static_cast<int64_t>(std::fmod(integral, twoTo32));
  return static_cast<uint32_t>(wrapped);
}

long double ToMilliseconds(long double days) {
  return days * 24 * 60 * 60 * 1000;
}

}  // namespace

bool EndsReply(uint8_t byte) {
  return (byte >> TagShift) == EndTag;
}

void ReplyDecoder::feed(std::span<const uint8_t> bytes) {
  for (const uint8_t byte : bytes) {
    const unsigned tag = byte >> TagShift;
    const uint32_t payload = byte & PayloadMask;
    // Repeated tags keep adding; the sum wraps at 32 bits like the original
    // integer rather than overflowing.
    const auto acc = static_cast<uint32_t>(accumulator);
    if (tag == 0) {
      accumulator = static_cast<int32_t>(payload);
    } else {
      accumulator = static_cast<int32_t>(acc + (payload << (TagShift * tag)));
    }
    ended = (tag == EndTag);
  }
}

bool ElapsedAtLeast(int32_t milliseconds, double earlier, double later) {
  const auto laterDays = static_cast<int64_t>(std::trunc(later));
  const auto earlierDays = static_cast<int64_t>(std::trunc(earlier));
  const auto days = static_cast<long double>(laterDays - earlierDays);
  const long double laterFrac = static_cast<long double>(later) - std::trunc(later);
  const long double earlierFrac = static_cast<long double>(earlier) - std::trunc(earlier);
  const long double a = RoundHalfEven(ToMilliseconds(days + laterFrac));
  const long double b = RoundHalfEven(ToMilliseconds(earlierFrac));
  const auto elapsed = static_cast<int32_t>(Low32(a) - Low32(b));
  return elapsed >= milliseconds;
}

double ToDateTime(timing::Nanos t) {
  constexpr long double NanosPerDay = 86400.0L * 1e9L;
  return static_cast<double>(static_cast<long double>(t.count()) / NanosPerDay);
}

int StartCode(bool n1sec, bool n500ms, bool n100ms, bool n10ms) {
  if (n1sec) return Gates[4].code;
  if (n500ms) return Gates[3].code;
  if (n100ms) return Gates[2].code;
  if (n10ms) return Gates[1].code;
  return GateCode1ms;
}

const GateInfo* GateByCode(int code) {
  for (const GateInfo& gate : Gates) {
    if (gate.code == code) return &gate;
  }
  return nullptr;
}

GateShown GateForFinalCode(int code) {
  const GateInfo* gate = GateByCode(code);
  if (gate == nullptr) gate = &Gates.back();  // any other code shows as the 1 s gate
  return {gate->label, gate->seconds};
}

CycleStep NextCycleStep(int code, int32_t count, bool autoFlag) {
  if (count < AutoThreshold && autoFlag) ++code;
  const bool done = count >= AutoThreshold || code == AutoStopMark || !autoFlag || count < 0;
  return {code, done};
}

}  // namespace Freq_Cnt
