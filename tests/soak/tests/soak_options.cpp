#include "soak_options.h"

#include <cstdlib>

namespace soak {
namespace {

uint64_t EnvNumber(const char* name, uint64_t fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  char* end = nullptr;
  const unsigned long long value = std::strtoull(text, &end, 0);
  return (end != nullptr && *end == '\0') ? value : fallback;
}

}  // namespace

Options OptionsFromEnvironment() {
  Options o;
  o.seed = EnvNumber("SOAK_SEED", kDefaultSeed);
  o.exchanges = EnvNumber("SOAK_EXCHANGES", kDefaultExchanges);
  return o;
}

}  // namespace soak
