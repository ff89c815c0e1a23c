#include "report/report.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Case {
  const char* text;
  const char* line;
};

TEST(OneLine, LineFeedsBecomeSeparators) {
  const std::vector<Case> cases = {
      {"Cannot run Frequency Meter -\n\nRBF File not found!\n(Please copy into run directory)",
       "Cannot run Frequency Meter - / RBF File not found! / (Please copy into run directory)"},
      {"KX_Write - General IO Error...", "KX_Write - General IO Error..."},
      // The blank at the end of a not-found text is part of the text.
      {"<User_Defined> A Not Found ... ", "<User_Defined> A Not Found ... "},
      {"a\r\nb", "a / b"},
      {"\nleading and trailing\n", "leading and trailing"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(report::OneLine(c.text), c.line) << c.text;
}

TEST(Faults, SpyKeepsValuesInOrderAndTextsOfThoseThatHaveOne) {
  report::FaultSpy spy;
  report::Deliver(&spy, {"KX_Close", 1, report::FaultKind::Driver, "KX_Close - Invalid Handle..."});
  report::Deliver(&spy, {"CloseChannel", 4, report::FaultKind::ModuleLost, "module lost"});
  report::Deliver(nullptr, {"KX_Read", 4, report::FaultKind::Driver, "dropped"});
  ASSERT_EQ(spy.faults.size(), 2u);
  EXPECT_EQ(spy.faults[1].kind, report::FaultKind::ModuleLost);
  EXPECT_EQ(spy.faults[1].status, 4);
  EXPECT_EQ(spy.texts(), std::vector<std::string>{"KX_Close - Invalid Handle..."});
  EXPECT_TRUE(spy.has(report::FaultKind::ModuleLost));
  EXPECT_FALSE(spy.has(report::FaultKind::Timeout));
}

TEST(Faults, StderrListenerWritesOnePrefixedLineForFaultsThatShowABox) {
  testing::internal::CaptureStderr();
  report::StderrListener listener("tarvo-freq");
  listener.fault(
      {"ConfigureFpga", 1, report::FaultKind::NoModule, "Cannot run -\n\nTarvo-IC-II not found!"});
  listener.fault({"CloseChannel", 4, report::FaultKind::ModuleLost, "module lost"});
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "tarvo-freq: Cannot run - / Tarvo-IC-II not found!\n");
}

}  // namespace
