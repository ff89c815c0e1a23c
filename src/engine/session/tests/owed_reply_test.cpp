// Every ok reading carries the count its own gate code was owed, whatever
// happens to the replies: random fault schedules with fixed seeds, checked
// against the simulated module's record of what it owed.
#include <gtest/gtest.h>

#include "faulted_run.h"

namespace engine::faulted {
namespace {

TEST(OwedReplyProperty, EveryOkReadingCarriesItsOwnGateCodesCount) {
  for (uint64_t seed = 1; seed <= 12; ++seed) {
    const FaultedRunResult r = RunFaulted({seed, 3000});
    SCOPED_TRACE(Summary(r));
    for (const std::string& line : r.firstMislabelled) ADD_FAILURE() << line;
    EXPECT_EQ(r.mislabelled, 0u);
    // The schedule reached what it is there for: readings, time-outs, a lost module.
    EXPECT_GT(r.ok, r.readings / 2);
    EXPECT_GT(r.timeouts, 0u);
    EXPECT_GT(r.gaps, 0u);
  }
}

}  // namespace
}  // namespace engine::faulted
