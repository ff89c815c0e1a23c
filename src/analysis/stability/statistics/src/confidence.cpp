// Confidence intervals of the deviations.
//
// Method: an estimated variance V (the mean of M squared filtered terms z_j)
// is taken as chi-squared distributed with the equivalent degrees of freedom
// edf = 2 E[V]^2 / var(V). For Gaussian noise with z_j of autocorrelation
// rho(k) this is
//     edf = M / (1 + 2 * sum_{k=1}^{M-1} (1 - k/M) * rho(k)^2),
// the finite-difference approach of C. A. Greenhall and W. J. Riley,
// "Uncertainty of stability variances based on finite differences", Proc.
// 35th PTTI Meeting, 2003, summarised in NIST SP 1065 (W. J. Riley, 2008),
// section 5.3. We evaluate it for white frequency noise, the noise a counter's
// quantisation and a quiet oscillator show at short tau, where y is
// uncorrelated and rho(k) follows from the weights each estimator gives to y:
//   ADEV   differences of adjacent m-averages, stride m: rho = -1/2 at one step
//   OADEV  the same filter at stride 1: weights -1 (m times), +1 (m times)
//   MDEV   the window sum of OADEV filters: the triangle T = box_m * box_m,
//          weights T(t - m) - T(t)
// For OADEV the result agrees with the empirical white-FM formula of
// D. A. Howe, D. W. Allan and J. A. Barnes (1981), quoted in NIST SP 1065.
// The interval of sigma is [sigma * sqrt(edf / chi2(0.8413)),
// sigma * sqrt(edf / chi2(0.1587))]; the quantiles come from Boost.Math.
#include <boost/math/distributions/chi_squared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <limits>
#include <string>
#include <vector>

#include "stability/deviation.h"

namespace stability {

std::string IntervalMethod(std::optional<int> givenNoise) {
  const std::string noise =
      givenNoise ? std::string("for ") + NoiseName(*givenNoise) + " noise (given)"
                 : "for the noise identified at each tau (lag-1 autocorrelation; B1 and R(n) "
                   "where few data)";
  return "68 % intervals: chi-squared with the equivalent degrees of freedom " + noise +
         " by Greenhall's algorithm (Greenhall & Riley, PTTI 2003; NIST SP 1065 sec. 5.3)";
}

namespace {

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

// edf from the autocovariance r(k) of the terms (zero beyond maxLag), for M
// terms one lag apart.
template <typename Autocovariance>
double EdfFromAutocovariance(const Autocovariance& r, std::size_t maxLag, std::size_t terms) {
  const double mTerms = static_cast<double>(terms);
  const double r0 = r(0);
  double sum = 0;
  for (std::size_t l = 1; l < terms && l <= maxLag; ++l) {
    const double rho = r(l) / r0;
    sum += (1.0 - static_cast<double>(l) / mTerms) * rho * rho;
  }
  return mTerms / (1.0 + 2.0 * sum);
}

// The number of ways to write k as a sum of four whole numbers 0 .. m-1: the
// four-fold convolution of m ones, by inclusion and exclusion. Exact in long
// double while (4m)^3 / 6 stays below 2^64.
long double FourBoxes(long double k, long double m) {
  constexpr std::array<long double, 5> Binomial4 = {1, 4, 6, 4, 1};
  long double total = 0;
  for (std::size_t j = 0; j < Binomial4.size(); ++j) {
    const long double n = k - static_cast<long double>(j) * m;
    if (n < 0) break;
    const long double ways = (n + 1) * (n + 2) * (n + 3) / 6;
    total += (j % 2 == 0 ? ways : -ways) * Binomial4[j];
  }
  return total;
}

}  // namespace

double WhiteFmEdf(Kind kind, std::size_t phasePoints, std::size_t m) {
  const std::size_t terms = TermCount(kind, phasePoints, m);
  if (terms == 0) return NaN;
  const double md = static_cast<double>(m);
  switch (kind) {
    case Kind::Adev:
      // Differences of adjacent averages: r = {2, -1} at a stride of one average.
      return EdfFromAutocovariance([](std::size_t k) { return k == 0 ? 2.0 : -1.0; }, 1, terms);
    case Kind::Oadev:
      // Weights -1 (m times), +1 (m times): r(k) = 2m - 3k for k <= m,
      // -(2m - k) for m < k < 2m.
      return EdfFromAutocovariance(
          [md, m](std::size_t k) {
            const double kd = static_cast<double>(k);
            return k <= m ? 2 * md - 3 * kd : -(2 * md - kd);
          },
          2 * m - 1, terms);
    case Kind::Mdev: {
      // r(k) = 2 R(k) - R(k - m) - R(k + m), R the autocorrelation of the
      // triangle box_m * box_m: the four-fold box convolution from its centre.
      const long double ml = static_cast<long double>(m);
      const auto triangle = [ml](long double k) {
        const long double i = 2 * ml - 2 + (k < 0 ? -k : k);
        return i <= 4 * ml - 4 ? FourBoxes(i, ml) : 0.0L;
      };
      return EdfFromAutocovariance(
          [&triangle, ml](std::size_t k) {
            const long double kl = static_cast<long double>(k);
            return static_cast<double>(2 * triangle(kl) - triangle(kl - ml) - triangle(kl + ml));
          },
          3 * m - 2, terms);
    }
    default:  // the other kinds are checked against Edf by simulation only
      return NaN;
  }
}

Interval ChiSquaredInterval68(double sigma, double edf) {
  if (!std::isfinite(sigma) || !std::isfinite(edf) || edf <= 0) return {NaN, NaN};
  // One standard deviation of a normal distribution either side: 68.27 %.
  const double lowerTail = 0.5 * std::erfc(1.0 / std::sqrt(2.0));
  try {
    const boost::math::chi_squared_distribution<double> chi2(edf);
    const double upperQuantile = boost::math::quantile(chi2, 1.0 - lowerTail);
    const double lowerQuantile = boost::math::quantile(chi2, lowerTail);
    return {sigma * std::sqrt(edf / upperQuantile), sigma * std::sqrt(edf / lowerQuantile)};
  } catch (const std::exception&) {
    return {NaN, NaN};
  }
}

}  // namespace stability
