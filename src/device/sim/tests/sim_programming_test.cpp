// The simulated module's programming side, through the tarvoprg C
// interface: finding, opening and configuring the module.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "sim/sim_module.h"
#include "sim_fixture.h"
#include "tarvoprg/tarvoprg.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// --- the programming side --------------------------------------------------------

class PrgTest : public SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    // One folder per test and process: CTest runs the tests of this suite in
    // parallel processes, which must not remove each other's files.
    dir = std::filesystem::path(::testing::TempDir()) /
          ("tarvosim_prg_" +
           std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "_" +
           std::to_string(::getpid()));
    std::filesystem::create_directories(dir / "a_directory.rbf");
    std::ofstream(dir / "freq_cnt_top.rbf") << "bits";
  }
  void TearDown() override {
    std::filesystem::remove_all(dir);
    SimTest::TearDown();
  }
  std::filesystem::path dir;
};

TEST_F(PrgTest, FindsOpensAndProgramsTheModule) {
  char name[50];
  char serial[50];
  EXPECT_NE(GetTarvoICDeviceName(2, name, 50), 0);
  ASSERT_EQ(GetTarvoICDeviceName(1, name, 50), 0);
  EXPECT_STREQ(name, "Tarvo-IC-II");
  ASSERT_EQ(GetTarvoICDeviceSerialNumber(name, 0, serial, 50), 0);
  EXPECT_EQ(serial, sim.moduleSerial());
  EXPECT_NE(GetTarvoICDeviceSerialNumber("Other", 0, serial, 50), 0);
  uint32_t handle = 0;
  EXPECT_NE(OpenSpecifiedTarvoICDevice(name, "WRONG", &handle), 0);
  ASSERT_EQ(OpenSpecifiedTarvoICDevice(name, serial, &handle), 0);

  const std::vector<std::pair<std::string, bool>> files = {
      {"missing.rbf", false}, {"a_directory.rbf", false}, {"freq_cnt_top.rbf", true}};
  for (const auto& [file, ok] : files) {
    const std::string path = (dir / file).string();
    EXPECT_EQ(ProgramTarvoICDevice(handle, path.c_str()) == 0, ok) << file;
    EXPECT_EQ(sim.fpgaConfigured(), ok) << file;
  }
  EXPECT_NE(ProgramTarvoICDevice(handle + 100, (dir / "freq_cnt_top.rbf").c_str()), 0);

  sim.unplug();
  EXPECT_NE(ProgramTarvoICDevice(handle, (dir / "freq_cnt_top.rbf").c_str()), 0);
  EXPECT_NE(GetTarvoICDeviceName(1, name, 50), 0);
  EXPECT_NE(GetTarvoICDeviceSerialNumber("Tarvo-IC-II", 0, serial, 50), 0);
  EXPECT_NE(OpenSpecifiedTarvoICDevice("Tarvo-IC-II", sim.moduleSerial().c_str(), &handle), 0);
}

TEST_F(PrgTest, UnterminatedNamesKeepTheCallersPadding) {
  sim.setUnterminatedTexts(true);
  std::array<char, 51> name{};
  std::fill_n(name.begin(), 50, ' ');
  ASSERT_EQ(GetTarvoICDeviceName(1, name.data(), 50), 0);
  const std::string padded(name.data(), 50);
  EXPECT_EQ(padded, "Tarvo-IC-II" + std::string(39, ' '));
  std::array<char, 51> serial{};
  std::fill_n(serial.begin(), 50, ' ');
  ASSERT_EQ(GetTarvoICDeviceSerialNumber(padded.c_str(), 0, serial.data(), 50), 0);
  EXPECT_EQ(sim.lastPrgName(), padded);
  uint32_t handle = 0;
  EXPECT_EQ(OpenSpecifiedTarvoICDevice(padded.c_str(), serial.data(), &handle), 0);
}

}  // namespace
}  // namespace sim
