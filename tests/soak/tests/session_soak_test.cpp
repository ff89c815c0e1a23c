// The engine's sessions under the random reply faults of the property test
// for SOAK_EXCHANGES gate codes (default 100,000) from the seed SOAK_SEED:
// every ok reading must carry the count its own gate code was owed.
#include <gtest/gtest.h>

#include <cstdio>

#include "faulted_run.h"
#include "soak_options.h"

namespace {

TEST(SessionSoak, NoReadingTakesAReplyThatIsNotItsOwn) {
  const soak::Options options = soak::OptionsFromEnvironment();
  const engine::faulted::FaultedRunResult r =
      engine::faulted::RunFaulted({options.seed, options.exchanges});
  std::printf("session soak: seed %llu (SOAK_SEED): %s\n",
              static_cast<unsigned long long>(options.seed), Summary(r).c_str());
  for (const std::string& line : r.firstMislabelled) ADD_FAILURE() << line;
  EXPECT_EQ(r.mislabelled, 0u);
  EXPECT_GE(r.exchanges, options.exchanges);
  EXPECT_GT(r.timeouts, 0u);
  EXPECT_GT(r.gaps, 0u);
}

}  // namespace
