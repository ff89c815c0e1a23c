// The power spectral density of fractional frequency y and of phase x, and
// the phase noise L(f) of a carrier, by Welch's method, with the power-law
// noise read off it. Plain C++, no Qt; the transforms are FFTW's.
//
// Welch's method: the series is cut into segments of L points that overlap
// by half, each loses its mean under the window and is weighted by a Hann
// window, and the squared magnitudes of their transforms are averaged. A
// record with gaps falls into stretches without one: each stretch is cut
// into segments from its first reading on, no segment crosses a gap, and
// the segments of all stretches are averaged alike. The
// density is one-sided, per Hz, at f_k = k / (L tau0), k = 1 .. L/2 - 1
// (f = 0 and 1 / (2 tau0) are left out), scaled so that its sum times the bin width is the variance
// of the series. S_x(f) = S_y(f) tau0^2 / (4 sin^2(pi f tau0)): the exact
// relation of readings that are the phase's differences over tau0, which
// is (2 pi f)^2 at low f. L(f) = 10 log10(S_phi(f) / 2) dBc/Hz with
// S_phi = (2 pi nu0)^2 S_x for a carrier nu0.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace stability {

struct WelchOptions {
  // Points a segment; 0: the largest power of two at most an eighth of the
  // series (15 segments), at least MinSegment. Over stretches: the largest
  // that gives 15 segments or more over them.
  std::size_t segment = 0;
  std::optional<double> carrier;  // Hz, for L(f)
};
inline constexpr std::size_t MinSegment = 16;

// A stretch of the spectrum that follows one power law S_y = h_alpha f^alpha.
struct PowerLawRange {
  double low = 0;    // Hz, the lowest and highest bins it covers
  double high = 0;   // Hz
  int alpha = 0;     // the nearest whole slope of S_y, -2 .. 2
  double slope = 0;  // fitted to log S_y against log f over the range
  double h = 0;      // h_alpha: the mean of S_y / f^alpha over its bins
                     // (for phase noise, of (2 pi)^2 S_x f^(2 - alpha))
  std::size_t bins = 0;
};

// One band of the spectrum averaged over an octave of bins, for reading and
// plotting: the bins k with 2^j <= k < 2^(j+1).
struct SpectrumBand {
  double frequency = 0;  // Hz, the geometric mean of its bins
  double sy = 0;         // mean S_y, 1/Hz
  double sx = 0;         // mean S_x, s^2/Hz
  double lf = 0;         // L(f), dBc/Hz, NaN without a carrier
  std::size_t bins = 0;
  int alpha = 0;  // the power law read at this band (see PowerLawRange)
};

struct PowerSpectrum {
  double tau0 = 0;                // s
  std::size_t segment = 0;        // L, points a segment
  std::size_t segments = 0;       // K, of all stretches
  std::size_t stretches = 1;      // of the record, between its gaps
  std::size_t stretchesUsed = 1;  // of those, the ones that hold a segment
  double overlap = 0.5;           // of a segment
  double resolution = 0;          // Hz, 1 / (L tau0)
  double edf = 0;                 // degrees of freedom of each bin's estimate
  std::optional<double> carrier;  // Hz
  std::vector<double> frequency;  // Hz, f_k
  std::vector<double> sy;         // 1/Hz
  std::vector<double> sx;         // s^2/Hz
  std::vector<double> lf;         // dBc/Hz, empty without a carrier
  std::vector<SpectrumBand> bands;
  std::vector<PowerLawRange> noise;  // from the lowest band up
};

struct SpectrumResult {
  PowerSpectrum spectrum;
  std::string error;  // one line; empty on success
  bool ok() const { return error.empty(); }
};

// Of fractional frequency y taken tau0 apart.
SpectrumResult Welch(std::span<const double> y, double tau0, const WelchOptions& options = {});
// Of the readings y of a record with gaps, closed up: `breaks` holds the
// index of the first reading of each stretch but the first, increasing,
// each in (0, N) (empty: Welch). The edf of a bin takes the segments of
// different stretches as independent. An error where no stretch holds a
// segment.
SpectrumResult WelchOfStretches(std::span<const double> y, std::span<const std::size_t> breaks,
                                double tau0, const WelchOptions& options = {});

// The octave bands of a spectrum and the power laws read from them: each
// band's slope is fitted over it and its neighbours, rounded to the nearest
// alpha of -2 .. 2, and runs of bands with the same alpha make one range.
void ReadPowerLaws(PowerSpectrum& s);

// "the segments ... " line that says how the spectrum was taken.
std::string SpectrumMethod(const PowerSpectrum& s);

}  // namespace stability
