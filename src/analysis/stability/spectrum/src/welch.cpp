// Welch's method over FFTW's real-to-complex transform.
#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "numeric/text.h"
#include "stability/spectrum.h"

namespace stability {

namespace {

// One transform of L points, its buffers and plan, freed together.
class Transform {
 public:
  explicit Transform(std::size_t length)
      : length_(length),
        in_(static_cast<double*>(fftw_malloc(sizeof(double) * length))),
        out_(static_cast<fftw_complex*>(fftw_malloc(sizeof(fftw_complex) * (length / 2 + 1)))),
        plan_(fftw_plan_dft_r2c_1d(static_cast<int>(length), in_, out_, FFTW_ESTIMATE)) {}
  Transform(const Transform&) = delete;
  Transform& operator=(const Transform&) = delete;
  ~Transform() {
    fftw_destroy_plan(plan_);
    fftw_free(out_);
    fftw_free(in_);
  }
  double* Input() { return in_; }
  // |X_k|^2 added to `power` for k = 0 .. L/2.
  void AddPower(std::vector<double>& power) {
    fftw_execute(plan_);
    for (std::size_t k = 0; k <= length_ / 2; ++k) {
      power[k] += out_[k][0] * out_[k][0] + out_[k][1] * out_[k][1];
    }
  }

 private:
  std::size_t length_;
  double* in_;
  fftw_complex* out_;
  fftw_plan plan_;
};

// The periodic Hann window of L points.
std::vector<double> Hann(std::size_t length) {
  std::vector<double> w(length);
  for (std::size_t n = 0; n < length; ++n) {
    w[n] =
        0.5 *
        (1 - std::cos(2 * std::numbers::pi * static_cast<double>(n) / static_cast<double>(length)));
  }
  return w;
}

// Degrees of freedom of a bin averaged over K segments, `counts[s]` of them
// `hop` apart in stretch s and those of different stretches independent:
// 2 / (var / mean^2), var / mean^2 = sum_s (K_s / K) (1 + 2 sum_j (1 - j/K_s)
// c(j)^2) / K with c(j) the window's overlap with itself j hops on (Welch,
// 1967; one stretch: his formula).
double WelchEdf(const std::vector<double>& w, std::size_t hop,
                const std::vector<std::size_t>& counts, std::size_t segments) {
  double energy = 0;
  for (const double v : w) energy += v * v;
  std::vector<double> overlap;  // c(j)^2 for j = 1 .. while j hops stay within a segment
  for (std::size_t j = 1; j * hop < w.size(); ++j) {
    double c = 0;
    for (std::size_t n = 0; n + j * hop < w.size(); ++n) c += w[n] * w[n + j * hop];
    c /= energy;
    overlap.push_back(c * c);
  }
  const auto total = static_cast<double>(segments);
  double spread = 0;
  for (const std::size_t k : counts) {
    const auto each = static_cast<double>(k);
    double sum = 1;
    for (std::size_t j = 1; j < k && j <= overlap.size(); ++j) {
      sum += 2 * (1 - static_cast<double>(j) / each) * overlap[j - 1];
    }
    spread += each / total * sum;
  }
  return 2 * total / spread;
}

// The largest power of two L that gives DefaultSegments segments or more
// over the stretches, at least MinSegment. One stretch of N readings gives
// (N - L) / (L / 2) + 1 >= 15 segments just where L <= N / 8.
constexpr std::size_t DefaultSegments = 15;
std::size_t DefaultSegment(const std::vector<std::size_t>& lengths, std::size_t n) {
  std::size_t best = MinSegment;
  for (std::size_t l = MinSegment; 8 * l <= n; l *= 2) {
    std::size_t segments = 0;
    for (const std::size_t length : lengths)
      segments += length >= l ? (length - l) / (l / 2) + 1 : 0;
    if (segments >= DefaultSegments) best = l;
  }
  return best;
}

// The lengths of the stretches [0, b_0), [b_0, b_1), ... [b_last, n); empty
// where the breaks do not increase within (0, n).
std::vector<std::size_t> StretchLengths(std::size_t n, std::span<const std::size_t> breaks) {
  std::vector<std::size_t> lengths;
  std::size_t begin = 0;
  for (const std::size_t b : breaks) {
    if (b <= begin || b >= n) return {};
    lengths.push_back(b - begin);
    begin = b;
  }
  lengths.push_back(n - begin);
  return lengths;
}

}  // namespace

SpectrumResult Welch(std::span<const double> y, double tau0, const WelchOptions& options) {
  return WelchOfStretches(y, {}, tau0, options);
}

SpectrumResult WelchOfStretches(std::span<const double> y, std::span<const std::size_t> breaks,
                                double tau0, const WelchOptions& options) {
  SpectrumResult result;
  PowerSpectrum& s = result.spectrum;
  if (!(tau0 > 0) || !std::isfinite(tau0)) {
    result.error = "tau0 must be above 0 s";
    return result;
  }
  const std::vector<std::size_t> lengths = StretchLengths(y.size(), breaks);
  if (lengths.empty()) {
    result.error = "the stretches of the readings must begin in increasing order within them";
    return result;
  }
  const std::size_t length =
      options.segment > 0 ? options.segment : DefaultSegment(lengths, y.size());
  if (length < MinSegment || length % 2 != 0) {
    result.error = "a segment of the spectrum needs an even number of points, " +
                   std::to_string(MinSegment) + " or more";
    return result;
  }
  const std::size_t longest = *std::max_element(lengths.begin(), lengths.end());
  if (longest < length) {
    result.error = "a spectrum with segments of " + std::to_string(length) + " points needs " +
                   std::to_string(length) + " readings or more";
    if (lengths.size() > 1) {
      result.error += " in a row without a gap; the longest stretch has " + std::to_string(longest);
    }
    return result;
  }
  if (options.carrier && !(*options.carrier > 0 && std::isfinite(*options.carrier))) {
    result.error = "the carrier must be above 0 Hz";
    return result;
  }
  const std::size_t hop = length / 2;
  // Each stretch's segments from its first reading on, none past its end.
  std::vector<std::size_t> starts;
  std::vector<std::size_t> counts;
  std::size_t begin = 0;
  for (const std::size_t n : lengths) {
    if (n >= length) {
      counts.push_back((n - length) / hop + 1);
      for (std::size_t k = 0; k < counts.back(); ++k) starts.push_back(begin + k * hop);
    }
    begin += n;
  }
  s.tau0 = tau0;
  s.segment = length;
  s.segments = starts.size();
  s.stretches = lengths.size();
  s.stretchesUsed = counts.size();
  s.resolution = 1 / (static_cast<double>(length) * tau0);
  s.carrier = options.carrier;
  const std::vector<double> w = Hann(length);
  double energy = 0;
  double weight = 0;
  for (const double v : w) {
    energy += v * v;
    weight += v;
  }
  std::vector<double> power(length / 2 + 1, 0.0);
  Transform transform(length);
  for (const std::size_t start : starts) {
    const double* segment = y.data() + start;
    // The mean under the window, so that the transform has nothing at
    // f = 0 to spread into the lowest bins (the plain mean leaves the
    // window's own mean times the offset there, far above white PM).
    double mean = 0;
    for (std::size_t n = 0; n < length; ++n) mean += w[n] * segment[n];
    mean /= weight;
    double* in = transform.Input();
    for (std::size_t n = 0; n < length; ++n) in[n] = w[n] * (segment[n] - mean);
    transform.AddPower(power);
  }
  s.edf = WelchEdf(w, hop, counts, s.segments);
  const double scale = tau0 / (energy * static_cast<double>(s.segments));
  // Bins 1 .. L/2 - 1: the one at 1 / (2 tau0) holds half the power of a
  // bin (it has no mirror image), and is left out with the mean's.
  for (std::size_t k = 1; k < length / 2; ++k) {
    const double f = static_cast<double>(k) * s.resolution;
    const double sy = 2 * power[k] * scale;
    const double sine = 2 * std::sin(std::numbers::pi * f * tau0) / tau0;
    s.frequency.push_back(f);
    s.sy.push_back(sy);
    s.sx.push_back(sy / (sine * sine));
    if (s.carrier) {
      const double phi = std::pow(2 * std::numbers::pi * *s.carrier, 2) * s.sx.back();
      s.lf.push_back(10 * std::log10(phi / 2));
    }
  }
  ReadPowerLaws(s);
  return result;
}

std::string SpectrumMethod(const PowerSpectrum& s) {
  const std::string within = s.stretches > 1 ? " within " + std::to_string(s.stretchesUsed) +
                                                   " of the " + std::to_string(s.stretches) +
                                                   " stretches between gaps (none spans a gap)"
                                             : "";
  return "Welch's method: " + std::to_string(s.segments) + " segments of " +
         std::to_string(s.segment) + " readings" + within +
         ", Hann window, 50 % overlap, each less its mean " + "under the window; " + "resolution " +
         numeric::Scientific(s.resolution, 4) + " Hz, " + numeric::General(s.edf, 3) +
         " degrees of freedom a bin";
}

}  // namespace stability
