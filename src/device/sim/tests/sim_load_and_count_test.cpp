// The simulated module's configuration time and its counts from gate to gate,
// on the manual clock, through the two libraries' C interfaces.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "kx_calls.h"
#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "tarvoprg/tarvoprg.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

uint32_t Decode(const Bytes& reply) {
  uint32_t count = 0;
  for (std::size_t i = 0; i < reply.size(); ++i) count |= (reply[i] & 0x3Fu) << (6 * i);
  return count;
}

class LoadAndCountTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kxlink::SetBackend(&sim);
    tarvoprg::SetBackend(&sim);
    std::ofstream(file) << "bits";
  }
  void TearDown() override {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
    std::filesystem::remove(file);
  }
  // Opens the module on the programming side and loads the configuration.
  int32_t program() {
    uint32_t handle = 0;
    const int32_t opened = OpenSpecifiedTarvoICDevice("Tarvo-IC-II", "TV2C0001", &handle);
    if (opened != 0) return opened;
    return ProgramTarvoICDevice(handle, file.c_str());
  }
  // `n` counts at one gate code, each gate written once the last has answered.
  std::vector<uint32_t> counts(KX_HANDLE a, uint8_t code, int n) {
    std::vector<uint32_t> result;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(Send(a, {code}), KX_OK);
      clock.advance(*SimModule::GateTime(code));
      const Bytes reply = ReadAll(a);
      EXPECT_EQ(reply.size(), 4u);
      result.push_back(Decode(reply));
    }
    return result;
  }

  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                     ("tarvosim_load_" + std::to_string(::getpid()) + ".rbf");
  timing::ManualClock clock;
  SimModule sim{clock};
};

// On the manual clock a load moves the clock on by its time, as if the caller
// had been blocked that long, or up to an unplug that ends it.
TEST_F(LoadAndCountTest, ALoadTakesItsTimeOnTheManualClockAndAnUnplugEndsIt) {
  struct Case {
    const char* name;
    timing::Nanos configureTime;
    std::optional<timing::Nanos> unplugAfter;
    int32_t status;
    timing::Nanos returnsAfter;
    std::vector<std::string> trace;  // "<millis since the start> <what>"
  };
  const std::vector<Case> cases = {
      {"at once", 0ms, std::nullopt, 0, 0ms, {}},
      {"800 ms", 800ms, std::nullopt, 0, 800ms, {"0 configuring", "800 configured"}},
      {"unplug at the last moment",
       800ms,
       799ms,
       kPrgNoModule,
       799ms,
       {"0 configuring", "799 unplugged", "799 configuration lost: unplugged while loading"}},
      {"unplug after the load", 800ms, 801ms, 0, 800ms, {"0 configuring", "800 configured"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    sim.replug();
    sim.clearFaults();
    const timing::Nanos start = clock.now();
    std::vector<std::string> trace;
    sim.setTrace([&](const std::string& line) {
      const auto space = line.find(' ');
      const auto micros = std::chrono::microseconds(std::stoll(line.substr(0, space)));
      trace.push_back(std::to_string((micros - start) / 1ms) + line.substr(space));
    });
    sim.setConfigureTime(c.configureTime);
    if (c.unplugAfter) sim.scheduleUnplug(start + *c.unplugAfter);
    EXPECT_EQ(program(), c.status);
    EXPECT_EQ(clock.now() - start, c.returnsAfter);
    EXPECT_EQ(sim.fpgaConfigured(), c.status == 0);
    EXPECT_FALSE(sim.configuring());
    EXPECT_EQ(trace, c.trace);
    sim.setTrace({});
  }
}

TEST_F(LoadAndCountTest, ALoadStopsTheGatewareUntilItIsDone) {
  sim.setInputFrequency(1'000'000);
  sim.setConfigureTime(800ms);
  ASSERT_EQ(program(), 0);
  KX_HANDLE a = 0;
  ASSERT_EQ(Open("TV2C0001A", &a), KX_OK);
  ASSERT_EQ(Send(a, {0xB1}), KX_OK);  // its 10 ms gate is cut short by the next load
  ASSERT_EQ(program(), 0);
  EXPECT_EQ(Waiting(a), 0u);
  EXPECT_EQ(counts(a, 0xB0, 1), std::vector<uint32_t>{1000});
}

// The counts of a module that carries the fraction average to input x gate
// time: the sum of N counts is within one count of N x the exact count, and
// with +-1 jitter on top the mean stays within the resolution / sqrt(N) (x 3).
TEST_F(LoadAndCountTest, CarriedCountsAverageToTheInput) {
  struct Case {
    double hz;
    uint8_t code;
    int n;
  };
  const std::vector<Case> cases = {
      {12'345'678, 0xB0, 2000}, {1'000'000.5, 0xB1, 500}, {9'999'999.9, 0xB2, 300},
      {7.3, 0xB4, 200},         {33.333, 0xB3, 200},      {5'000'000, 0xB0, 100},
  };
  sim.setFpgaConfigured(true);
  KX_HANDLE a = 0;
  ASSERT_EQ(Open("TV2C0001A", &a), KX_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.hz) + " Hz, code " + std::to_string(c.code));
    const double gate = std::chrono::duration<double>(*SimModule::GateTime(c.code)).count();
    const double exact = c.hz * gate;
    sim.setInputFrequency(c.hz);
    for (const bool jitter : {false, true}) {
      SCOPED_TRACE(jitter ? "with jitter" : "without jitter");
      sim.setJitter(jitter, 5);
      sim.setCountCarry(true, 3);
      const auto got = counts(a, c.code, c.n);
      double sum = 0;
      for (const uint32_t count : got) {
        sum += count;
        if (!jitter) {
          ASSERT_GE(count, std::floor(exact));
          ASSERT_LE(count, std::floor(exact) + 1);
        }
      }
      const double meanHz = sum / c.n / gate;
      if (jitter) {
        EXPECT_LE(std::abs(meanHz - c.hz), 3 * (1 / gate) / std::sqrt(c.n));
      } else {
        EXPECT_LT(std::abs(sum - c.n * exact), 1.0);
      }
    }
  }
}

TEST_F(LoadAndCountTest, TheStartPhaseRepeatsWithItsSeed) {
  sim.setFpgaConfigured(true);
  KX_HANDLE a = 0;
  ASSERT_EQ(Open("TV2C0001A", &a), KX_OK);
  const auto run = [&](uint32_t seed) {
    sim.setCountCarry(true, seed);
    return counts(a, 0xB0, 50);  // 12,345.678 counts per gate
  };
  const auto first = run(1);
  EXPECT_EQ(run(1), first);
  EXPECT_NE(run(2), first);
  sim.setCountCarry(false);
  EXPECT_EQ(counts(a, 0xB0, 50), std::vector<uint32_t>(50, 12'345));
}

}  // namespace
}  // namespace sim
