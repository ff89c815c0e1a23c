// Simulated power-law noise, and a Monte Carlo of how far the confidence
// intervals of the table can be relied on: over many seeded series of each
// noise, how often the 68 % interval holds the truth with the noise
// identified, and with the true noise given, and how often the right noise
// is named. Plain C++, no Qt.
#pragma once

#include <cstddef>
#include <cstdint>
#include <random>
#include <span>
#include <vector>

#include "stability/deviation.h"

namespace stability {

// A series of fractional frequency with S_y ~ f^alpha, alpha 2 .. -2:
// white noise filtered as N. J. Kasdin and T. Walter (1992) do for flicker,
// a random walk taken 16 steps a reading and averaged over each (a reading
// is the mean frequency over its gate), differenced for phase noise.
std::vector<double> PowerLawNoise(int alpha, std::size_t n, std::mt19937_64& rng);

struct CoverageCell {
  int alpha = 0;
  Kind kind = Kind::Oadev;
  std::size_t m = 0;
  double truth = 0;         // sqrt of the mean sigma^2 over the series
  double coveredAuto = 0;   // fraction of intervals holding the truth, noise identified
  double coveredGiven = 0;  // the same with the true noise given
  double rightNoise = 0;    // fraction of series with the noise named right at m
};

// `series` series of `length` readings of each of the five noises (seeded
// from `seed`, each noise and series a stream of its own, so the figures do
// not depend on the threads), the table of `kinds` at octave tau, and the
// cells at each of `factors`.
std::vector<CoverageCell> NoiseCoverage(std::size_t series, std::size_t length,
                                        std::span<const Kind> kinds,
                                        std::span<const std::size_t> factors, std::uint64_t seed);

}  // namespace stability
