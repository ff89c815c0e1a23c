// Modules of one bus used from two threads on the real clock, as a front end
// does that reconnects one module on a worker while its loop keeps measuring
// the others: a module loading its configuration holds up no other.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <thread>

#include "kx_calls.h"
#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
#include "sim/sim_bus.h"
#include "tarvoprg/backend.h"
#include "tarvoprg/tarvoprg.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// A bound for waits on events that come within milliseconds; reached only
// when something is broken.
constexpr int kEventBoundMs = 10'000;

uint32_t Decode(const Bytes& reply) {
  uint32_t count = 0;
  for (std::size_t i = 0; i < reply.size(); ++i) count |= (reply[i] & 0x3Fu) << (6 * i);
  return count;
}

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::ofstream(file) << "bits";
    first.setInputFrequency(1'000'000);
    first.setFpgaConfigured(true);
    kxlink::SetBackend(&bus);
    tarvoprg::SetBackend(&bus);
  }
  void TearDown() override {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
    std::filesystem::remove(file);
  }
  // Starts loading the second module's configuration on a thread of its own
  // and returns once the load is under way; the thread's status comes later.
  std::future<int32_t> startLoadingSecond() {
    auto started = std::make_shared<std::promise<void>>();
    second.setTrace([started](const std::string& line) {
      if (line.ends_with(" configuring")) started->set_value();
    });
    uint32_t handle = 0;
    EXPECT_EQ(OpenSpecifiedTarvoICDevice("Tarvo-IC-II", "TV2C0002", &handle), 0);
    auto status = std::async(std::launch::async,
                             [this, handle] { return ProgramTarvoICDevice(handle, file.c_str()); });
    EXPECT_EQ(started->get_future().wait_for(std::chrono::milliseconds(kEventBoundMs)),
              std::future_status::ready);
    return status;
  }
  // Measures `n` 1 ms gates on the first module, each waited for on its ready
  // descriptor; how many gave the first module's own count.
  int exchangeWithFirst(int n) {
    KX_HANDLE a = 0;
    EXPECT_EQ(Open("TV2C0001A", &a), KX_OK);
    int fd = -1;
    EXPECT_EQ(KX_GetReadyDescriptor(a, &fd), KX_OK);
    int good = 0;
    for (int i = 0; i < n; ++i) {
      EXPECT_EQ(Send(a, {0xB0}), KX_OK);
      Bytes reply;
      while (reply.size() < 4) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, kEventBoundMs) != 1) return good;
        const Bytes more = ReadAll(a);
        reply.insert(reply.end(), more.begin(), more.end());
      }
      good += reply.size() == 4 && Decode(reply) == 1000 ? 1 : 0;
    }
    EXPECT_EQ(KX_Close(a), KX_OK);
    return good;
  }

  const std::filesystem::path file = std::filesystem::path(::testing::TempDir()) /
                                     ("tarvosim_threads_" + std::to_string(::getpid()) + ".rbf");
  timing::SteadyClock clock;
  SimBus bus{clock};
  SimModule& first = bus.add();
  SimModule& second = bus.add();
};

TEST_F(ThreadsTest, TheOtherModuleMeasuresWhileOneLoadsUntilItIsPulledOut) {
  // Ends with the unplug below, long before its time; a call held up by the
  // load would find it over and fail below rather than hang.
  second.setConfigureTime(30s);
  auto status = startLoadingSecond();
  // The module being loaded refuses a second load and is on the bus
  // meanwhile, its gateware silent.
  uint32_t again = 0;
  ASSERT_EQ(OpenSpecifiedTarvoICDevice("Tarvo-IC-II", "TV2C0002", &again), 0);
  EXPECT_EQ(ProgramTarvoICDevice(again, file.c_str()), kPrgBusy);
  KX_HANDLE b = 0;
  ASSERT_EQ(Open("TV2C0002A", &b), KX_OK);
  EXPECT_EQ(Send(b, {0xB0}), KX_OK);
  EXPECT_EQ(exchangeWithFirst(200), 200);
  EXPECT_TRUE(second.configuring());
  EXPECT_EQ(Waiting(b), 0u);
  second.unplug();
  EXPECT_EQ(status.get(), kPrgNoModule);
  EXPECT_FALSE(second.configuring());
  EXPECT_FALSE(second.fpgaConfigured());
}

TEST_F(ThreadsTest, ALoadBlocksItsCallerForItsTimeWhileTheOtherModuleMeasures) {
  second.setConfigureTime(30ms);
  const timing::Nanos start = clock.now();
  auto status = startLoadingSecond();
  EXPECT_EQ(exchangeWithFirst(20), 20);
  EXPECT_EQ(status.get(), 0);
  EXPECT_GE(clock.now() - start, 30ms);
  EXPECT_TRUE(second.fpgaConfigured());
  // Then a worker reconnects it as a front end would (open channel A) while
  // this thread measures the first module again.
  auto reconnect = std::async(std::launch::async, [] {
    KX_HANDLE a = 0;
    return Open("TV2C0002A", &a) == KX_OK && Send(a, {0xB0}) == KX_OK;
  });
  EXPECT_EQ(exchangeWithFirst(20), 20);
  EXPECT_TRUE(reconnect.get());
}

}  // namespace
}  // namespace sim
