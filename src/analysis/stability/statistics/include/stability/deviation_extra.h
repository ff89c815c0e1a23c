// The long-tau deviations and the parabolic one, beside the nine of
// deviation.h: the modified total (MTOTDEV) and its time form (TTOTDEV), the
// Hadamard total (HTOTDEV), Theo1 and TheoH, and PDEV, with their edf. Plain
// C++, no Qt. Phase x as in deviation.h: N points, centred or not.
//
//   MTOTDEV, HTOTDEV  NIST SP 1065 (W. J. Riley, 2008), 5.2.12 and 5.2.14:
//                     each stretch of 3m points loses its linear trend (half
//                     averages), is extended by its mirror image at both ends
//                     to 9m points, and gives 6m terms of MDEV's (HDEV's) kind
//   TTOTDEV           tau / sqrt 3 MTOTDEV, in seconds
//   Theo1             SP 1065, 5.2.15: m even, at tau = 0.75 m tau0, up to
//                     m = N - 1 (three quarters of the record)
//   TheoH             the overlapping ADEV up to k, the largest tau of the
//                     table <= a tenth of the record, and beyond it Theo1
//                     with its bias to ADEV removed (TheoBR: the mean ratio
//                     AVAR / Theo1 over tau = 9 tau0 .. a tenth of the record)
//   PDEV              the parabolic deviation (F. Vernotte, M. Lenczner, P.-Y.
//                     Bourgeois, E. Rubiola, IEEE UFFC 63, 2016): the
//                     difference of least-squares frequencies of two adjacent
//                     stretches of tau; ADEV at m = 1
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "stability/deviation.h"

namespace stability {

// Theo1's tau is 0.75 m tau0.
inline constexpr double TheoTauFactor = 0.75;
// Theo1 and TheoH's Theo part: their rows stand at 0.75 m tau0, m even.
bool IsTheoKind(Kind kind);

Deviation Mtotdev(std::span<const double> x, double tau0, std::size_t m);
Deviation Ttotdev(std::span<const double> x, double tau0, std::size_t m);
Deviation Htotdev(std::span<const double> x, double tau0, std::size_t m);
// NaN, no term, for odd m.
Deviation Theo1(std::span<const double> x, double tau0, std::size_t m);
// The ratio AVAR / Theo1 that TheoBR multiplies Theo1 by: the mean over
// i = 0 .. n, n = floor(N / 30 - 3), of AVAR(9 + 3i) / Theo1(12 + 4i) (the
// same tau), at most TheoRatioPoints of those i evenly spread (1 where
// Theo1 is 0 at all of them); NaN below 90 points. With `breaks` (as in
// stretches.h) both are the gap-tolerant sums over the stretches, an i at
// which either keeps no term is passed over, and NaN where none is left.
inline constexpr std::size_t TheoRatioPoints = 16;
double TheoBiasRatio(std::span<const double> x, std::span<const std::size_t> breaks = {});
// Theo1 times sqrt(ratio).
Deviation TheoBr(std::span<const double> x, double tau0, std::size_t m, double ratio);
Deviation Pdev(std::span<const double> x, double tau0, std::size_t m);

// The sum of part(begin, end) over [0, count) cut into a number of pieces
// that depends on the work alone (so the result is the same on any
// machine): one below MinParallelWork operations (count times
// `workPerItem`), up to 16 above, run on up to as many threads as the
// machine has cores. The total deviations and Theo1 cost N m at each tau.
inline constexpr double MinParallelWork = 1 << 20;
double ParallelSum(std::size_t count, double workPerItem,
                   const std::function<double(std::size_t, std::size_t)>& part);

// What deviation.h's TermCount, DeviationOfPhase and Edf do for these kinds
// (TheoH at a Theo factor m is TheoBR there).
std::size_t ExtraTermCount(Kind kind, std::size_t phasePoints, std::size_t m);
Deviation ExtraDeviation(Kind kind, std::span<const double> x, double tau0, std::size_t m);
double ExtraEdf(Kind kind, int alpha, std::size_t phasePoints, std::size_t m);
// The edf of PDEV from the covariance of its terms for noise alpha (below).
double ParabolicEdf(int alpha, std::size_t phasePoints, std::size_t m);

// The Theo factors for `spacing` over N phase points: each factor of the
// spacing up to N - 1 made even, once each.
std::vector<std::size_t> TheoFactors(TauSpacing spacing, std::size_t phasePoints);
// The largest m of a plain row at which TheoH is the overlapping ADEV:
// a tenth of the record.
std::size_t TheoHSplit(std::size_t phasePoints);
// Adds Theo1 and TheoH to a table of StabilityTableOfStretches, where
// `kinds` asks for them: TheoH's points at the plain rows up to TheoHSplit,
// and rows of their own at 0.75 m tau0 (sorted into the table by tau) for
// Theo1, and for TheoH past the last of those plain rows. The noise of a
// Theo row is that of the plain row just below its tau. Over the stretches
// of `breaks` (see stretches.h) Theo1 leaves out every term that would span
// a gap, its edf is EdfOfStretches', TheoH's ADEV part is the gap-tolerant
// OADEV, and a Theo factor at which no stretch holds a term has no row.
void AddTheoRows(std::span<const double> x, std::span<const std::size_t> breaks, double tau0,
                 TauSpacing spacing, std::optional<int> givenNoise, std::span<const Kind> kinds,
                 std::vector<TauRow>& rows);

}  // namespace stability
