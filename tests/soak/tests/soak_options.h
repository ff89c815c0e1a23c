// The length and seed of a soak run, from the environment.
#pragma once

#include <cstdint>

namespace soak {

struct Options {
  uint64_t seed = 0;
  uint64_t exchanges = 0;  // run until at least this many count exchanges
};

// The seed and the number of exchanges: SOAK_SEED and SOAK_EXCHANGES, or the defaults.
Options OptionsFromEnvironment();

inline constexpr uint64_t kDefaultSeed = 20261216;
inline constexpr uint64_t kDefaultExchanges = 100000;

}  // namespace soak
