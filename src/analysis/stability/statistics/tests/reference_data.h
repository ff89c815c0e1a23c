// NIST SP 1065's test data sets, for the tests of the deviations.
#pragma once

#include <cstdint>
#include <vector>

namespace stability_test {

// The 1000-point test set of NIST SP 1065, section 12.4: n(0) = 1234567890,
// n(i+1) = 16807 n(i) mod (2^31 - 1), frequency value n(i) / (2^31 - 1) at
// tau0 = 1 s; published statistics of Table 31 (seven significant figures).
inline std::vector<double> Nist1000() {
  constexpr std::uint64_t Modulus = 2147483647;
  std::uint64_t n = 1234567890;
  std::vector<double> y;
  for (int i = 0; i < 1000; ++i) {
    y.push_back(static_cast<double>(n) / static_cast<double>(Modulus));
    n = (16807 * n) % Modulus;
  }
  return y;
}

}  // namespace stability_test
