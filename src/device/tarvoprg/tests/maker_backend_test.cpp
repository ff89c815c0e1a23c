// The maker backend against a stand-in library: loading, the loader's message
// when something is missing, and every call handed on unchanged.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tarvoprg/backend.h"
#include "tarvoprg/maker_backend.h"
#include "tarvoprg/tarvoprg.h"

namespace {

const std::string kPrefix = "The module's programming library libtarvoprg.so could not be loaded: ";

// Run without the stand-in library on the loader's search path.
TEST(MakerBackendAbsent, MissingLibraryGivesNullAndTheLoaderMessage) {
  std::string error;
  std::unique_ptr<tarvoprg::Backend> backend = tarvoprg::LoadMakerBackend(error);
  EXPECT_EQ(backend, nullptr);
  EXPECT_NE(error.find("libtarvoprg.so"), std::string::npos) << error;
  EXPECT_NE(error.find("cannot open shared object file"), std::string::npos) << error;
  EXPECT_EQ(tarvoprg::MakerLoadErrorText(error), kPrefix + error);
}

// The test side of the stand-in library, reached through the loaded copy.
class MakerBackendPresent : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    backend_ = tarvoprg::LoadMakerBackend(error);
    ASSERT_NE(backend_, nullptr) << error;
    EXPECT_EQ(error, "");
    library_ = ::dlopen("libtarvoprg.so", RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(library_, nullptr);
    log_ = reinterpret_cast<LogFn>(::dlsym(library_, "FakeMakerLog"));
    setStatus_ = reinterpret_cast<SetStatusFn>(::dlsym(library_, "FakeMakerSetStatus"));
    auto reset = reinterpret_cast<void (*)()>(::dlsym(library_, "FakeMakerReset"));
    ASSERT_TRUE(log_ != nullptr && setStatus_ != nullptr && reset != nullptr);
    reset();
    tarvoprg::SetBackend(backend_.get());
  }
  void TearDown() override {
    tarvoprg::SetBackend(nullptr);
    if (library_ != nullptr) ::dlclose(library_);
  }

  using LogFn = const char* (*)();
  using SetStatusFn = void (*)(int32_t, int32_t);
  std::unique_ptr<tarvoprg::Backend> backend_;
  void* library_ = nullptr;
  LogFn log_ = nullptr;
  SetStatusFn setStatus_ = nullptr;
};

TEST_F(MakerBackendPresent, ForwardsEveryCallInOrderWithItsArguments) {
  std::array<char, 50> name;
  std::array<char, 50> serial;
  name.fill('*');
  serial.fill('*');
  uint32_t handle = 0;

  EXPECT_EQ(GetTarvoICDeviceName(7, name.data(), 40), 0);
  EXPECT_EQ(GetTarvoICDeviceSerialNumber("Some module", 3, serial.data(), 20), 0);
  EXPECT_EQ(OpenSpecifiedTarvoICDevice("Some module", "SN 42", &handle), 0);
  EXPECT_EQ(ProgramTarvoICDevice(0x12345678u, "dir/freq_cnt_top.rbf"), 0);

  EXPECT_EQ(std::string(log_()),
            "GetTarvoICDeviceName index=7 length=40\n"
            "GetTarvoICDeviceSerialNumber name=[Some module] index=3 length=20\n"
            "OpenSpecifiedTarvoICDevice name=[Some module] serial=[SN 42]\n"
            "ProgramTarvoICDevice handle=12345678 file=[dir/freq_cnt_top.rbf]\n");
  // The library wrote into the caller's buffers and handle.
  EXPECT_EQ(std::string(name.data(), name.size()), "Fake-IC-II" + std::string(40, '*'));
  EXPECT_EQ(std::string(serial.data(), serial.size()), "FK0001" + std::string(44, '*'));
  EXPECT_EQ(handle, 0xBEEF0001u);
}

TEST_F(MakerBackendPresent, StatusesComeBackUnchanged) {
  const std::array<int32_t, 5> statuses = {1, -1, 7, 123456, INT32_MIN};
  for (int32_t status : statuses) {
    for (int32_t op = 0; op < 4; ++op) setStatus_(op, status);
    std::array<char, 50> buffer{};
    uint32_t handle = 0;
    EXPECT_EQ(GetTarvoICDeviceName(1, buffer.data(), 50), status);
    EXPECT_EQ(GetTarvoICDeviceSerialNumber("n", 0, buffer.data(), 50), status);
    EXPECT_EQ(OpenSpecifiedTarvoICDevice("n", "s", &handle), status);
    EXPECT_EQ(ProgramTarvoICDevice(handle, "f.rbf"), status);
  }
}

TEST_F(MakerBackendPresent, LibraryLackingAnOperationIsRefusedWithTheLoaderMessage) {
  std::string error;
  std::unique_ptr<tarvoprg::Backend> partial =
      tarvoprg::LoadMakerBackendFrom(TARVOPRG_PARTIAL_LIBRARY, error);
  EXPECT_EQ(partial, nullptr);
  EXPECT_NE(error.find("ProgramTarvoICDevice"), std::string::npos) << error;
  EXPECT_EQ(tarvoprg::MakerLoadErrorText(error), kPrefix + error);
}

}  // namespace
