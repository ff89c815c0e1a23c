#include "stability/summary.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace stability {

namespace {

constexpr std::uint64_t SignBit = std::uint64_t{1} << 63;

// Doubles as unsigned keys in the same order.
std::uint64_t Key(double v) {
  const auto bits = std::bit_cast<std::uint64_t>(v);
  return (bits & SignBit) != 0 ? ~bits : bits | SignBit;
}

double FromKey(std::uint64_t key) {
  return std::bit_cast<double>((key & SignBit) != 0 ? key & ~SignBit : ~key);
}

// The k-th smallest (from 0) spacing, found 16 bits of its key at a time
// from the top: each pass counts the spacings that share the bits found so
// far by their next 16 bits.
double KthSpacing(std::span<const double> times, std::size_t k) {
  constexpr int Bits = 16;
  std::vector<std::size_t> count(std::size_t{1} << Bits);
  std::uint64_t prefix = 0;
  for (int shift = 64 - Bits; shift >= 0; shift -= Bits) {
    std::fill(count.begin(), count.end(), 0);
    const std::uint64_t known =
        shift == 64 - Bits ? 0 : ~((std::uint64_t{1} << (shift + Bits)) - 1);
    for (std::size_t i = 0; i + 1 < times.size(); ++i) {
      const std::uint64_t key = Key(times[i + 1] - times[i]);
      if ((key & known) == prefix) ++count[(key >> shift) & (count.size() - 1)];
    }
    std::size_t bucket = 0;
    while (k >= count[bucket]) k -= count[bucket++];
    prefix |= static_cast<std::uint64_t>(bucket) << shift;
  }
  return FromKey(prefix);
}

}  // namespace

double MedianSpacing(std::span<const double> times) {
  if (times.size() < 2) return std::numeric_limits<double>::quiet_NaN();
  const std::size_t spacings = times.size() - 1;
  const std::size_t half = spacings / 2;
  const double upper = KthSpacing(times, half);
  if (spacings % 2 == 1) return upper;
  return 0.5 * (KthSpacing(times, half - 1) + upper);
}

Summary Summarize(std::span<const double> f, std::span<const double> elapsed, double gateSeconds,
                  double tau0, double medianSpacing) {
  Summary s;
  s.count = f.size();
  if (f.empty()) return s;
  const bool timed = elapsed.size() == f.size();
  const auto timeOf = [&](std::size_t i) {
    return timed ? elapsed[i] : static_cast<double>(i) * tau0;
  };

  long double sum = 0;
  long double sumT = 0;
  s.min = s.max = f[0];
  for (std::size_t i = 0; i < f.size(); ++i) {
    sum += f[i];
    sumT += timeOf(i);
    s.min = std::min(s.min, f[i]);
    s.max = std::max(s.max, f[i]);
  }
  const long double n = static_cast<long double>(f.size());
  const long double mean = sum / n;
  const long double meanT = sumT / n;
  s.mean = static_cast<double>(mean);
  s.peakToPeak = s.max - s.min;

  // Second pass about the means, so that large offsets cost no precision.
  long double ss = 0;
  long double stt = 0;
  long double sft = 0;
  for (std::size_t i = 0; i < f.size(); ++i) {
    const long double df = f[i] - mean;
    const long double dt = timeOf(i) - meanT;
    ss += df * df;
    stt += dt * dt;
    sft += df * dt;
  }
  s.sd = f.size() > 1 ? static_cast<double>(std::sqrt(ss / (n - 1))) : 0.0;
  s.driftPerSecond = stt > 0 ? static_cast<double>(sft / stt) : 0.0;
  s.driftPerDay = s.driftPerSecond * 86400.0;

  if (timed) {
    s.medianSpacing = std::isnan(medianSpacing) ? MedianSpacing(elapsed) : medianSpacing;
    s.deadTimeRatio =
        gateSeconds > 0 && std::isfinite(s.medianSpacing) ? s.medianSpacing / gateSeconds : 1.0;
  } else {
    s.medianSpacing = std::numeric_limits<double>::quiet_NaN();
    s.deadTimeRatio = 1.0;
  }
  return s;
}

}  // namespace stability
