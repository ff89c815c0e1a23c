// Several simulated modules on one bus, driven through the two libraries' C
// interfaces as the meter drives them.
#include "sim/sim_bus.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kx_calls.h"
#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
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

// A configuration file for the programming side, one per process.
class ConfigFile {
 public:
  ConfigFile()
      : path_(std::filesystem::path(::testing::TempDir()) /
              ("tarvosim_bus_" + std::to_string(::getpid()) + ".rbf")) {
    std::ofstream(path_) << "bits";
  }
  ~ConfigFile() { std::filesystem::remove(path_); }
  ConfigFile(const ConfigFile&) = delete;
  ConfigFile& operator=(const ConfigFile&) = delete;
  const char* c_str() const { return path_.c_str(); }

 private:
  std::filesystem::path path_;
};

class BusTest : public ::testing::Test {
 protected:
  void SetUp() override {
    first.setInputFrequency(1'000'000);
    second.setInputFrequency(2'000'000);
    kxlink::SetBackend(&bus);
    tarvoprg::SetBackend(&bus);
  }
  void TearDown() override {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
  }
  // Finds module `index` (0, 1, ...) by name and serial as the meter does,
  // opens it and loads the configuration; its serial, or "" on failure.
  std::string programModule(int32_t index) {
    char name[50];
    char serial[50];
    if (GetTarvoICDeviceName(index + 1, name, 50) != 0) return "";
    if (GetTarvoICDeviceSerialNumber(name, index, serial, 50) != 0) return "";
    uint32_t handle = 0;
    if (OpenSpecifiedTarvoICDevice(name, serial, &handle) != 0) return "";
    return ProgramTarvoICDevice(handle, file.c_str()) == 0 ? serial : "";
  }
  KX_HANDLE openA(const SimModule& module) {
    KX_HANDLE h = 0;
    EXPECT_EQ(Open(module.moduleSerial() + "A", &h), KX_OK);
    return h;
  }
  // Sends a gate code and returns the count once its gate has passed.
  uint32_t measure(KX_HANDLE h, uint8_t code) {
    EXPECT_EQ(Send(h, {code}), KX_OK);
    clock.advance(*SimModule::GateTime(code));
    return Decode(ReadAll(h));
  }

  ConfigFile file;
  timing::ManualClock clock;
  SimBus bus{clock};
  SimModule& first = bus.add();
  SimModule& second = bus.add();
};

TEST_F(BusTest, ListsEachModulesChannelsInOrderWithTheirOwnSerials) {
  first.addOtherDevice({"USB Serial Port", "OTHER01"});
  ASSERT_EQ(bus.size(), 2u);
  EXPECT_EQ(&bus.module(1), &second);
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"USB Serial Port", "OTHER01"}, {"Tarvo-IC-II A", "TV2C0001A"},
      {"Tarvo-IC-II B", "TV2C0001B"}, {"Tarvo-IC-II A", "TV2C0002A"},
      {"Tarvo-IC-II B", "TV2C0002B"},
  };
  ASSERT_EQ(DeviceCount(), expected.size());
  for (uint32_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(ListText(i, KX_OPEN_BY_DESCRIPTION), expected[i].first) << i;
    EXPECT_EQ(ListText(i, KX_OPEN_BY_SERIAL_NUMBER), expected[i].second) << i;
  }
  KX_STATUS status = KX_OK;
  ListText(static_cast<uint32_t>(expected.size()), KX_OPEN_BY_SERIAL_NUMBER, &status);
  EXPECT_EQ(status, KX_DEVICE_NOT_FOUND);
}

TEST_F(BusTest, TwoModulesInterleavedEachAnswerWithTheirOwnCountAndSerial) {
  EXPECT_EQ(programModule(0), "TV2C0001");
  EXPECT_EQ(programModule(1), "TV2C0002");
  char serial[50];
  EXPECT_EQ(GetTarvoICDeviceSerialNumber("Tarvo-IC-II", 2, serial, 50), kPrgNoModule);
  ASSERT_TRUE(first.fpgaConfigured() && second.fpgaConfigured());

  const KX_HANDLE a1 = openA(first);
  const KX_HANDLE a2 = openA(second);
  // Both gates run at once: the bus's next event is the earlier reply.
  ASSERT_EQ(Send(a1, {0xB2}), KX_OK);  // 100 ms
  ASSERT_EQ(Send(a2, {0xB1}), KX_OK);  // 10 ms
  EXPECT_EQ(bus.nextEventTime(), clock.now() + 10ms);
  clock.advance(10ms);
  EXPECT_EQ(Waiting(a1), 0u);
  EXPECT_EQ(Decode(ReadAll(a2)), 20'000u);
  clock.advance(90ms);
  EXPECT_EQ(Decode(ReadAll(a1)), 100'000u);
  EXPECT_FALSE(bus.nextEventTime());
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(measure(a1, 0xB0), 1'000u);
    EXPECT_EQ(measure(a2, 0xB0), 2'000u);
  }
  EXPECT_EQ(first.gateCodesReceived(), (Bytes{0xB2, 0xB0, 0xB0, 0xB0}));
  EXPECT_EQ(second.gateCodesReceived(), (Bytes{0xB1, 0xB0, 0xB0, 0xB0}));
}

TEST_F(BusTest, AFaultOrUnplugOnOneModuleLeavesTheOtherMeasuring) {
  ASSERT_FALSE(programModule(0).empty());
  ASSERT_FALSE(programModule(1).empty());
  const KX_HANDLE a1 = openA(first);
  const KX_HANDLE a2 = openA(second);

  first.replyFaultAlways(ReplyFault::Lost);
  first.failNext(Op::Open, KX_IO_ERROR);
  EXPECT_EQ(measure(a1, 0xB0), 0u);  // no reply at all
  EXPECT_EQ(measure(a2, 0xB0), 2'000u);
  KX_HANDLE b2 = 0;
  EXPECT_EQ(Open("TV2C0002B", &b2), KX_OK);  // the first module's open fault stays its own
  EXPECT_EQ(first.calls(Op::Open), 1u);
  first.clearFaults();

  // The first module goes at a scheduled moment, seen first by the
  // programming side: no call has reached that module since.
  first.scheduleUnplug(clock.now() + 1s, 1s);
  clock.advance(1s);
  char name[50];
  char serial[50];
  ASSERT_EQ(GetTarvoICDeviceName(1, name, 50), 0);
  EXPECT_NE(GetTarvoICDeviceName(2, name, 50), 0);
  ASSERT_EQ(GetTarvoICDeviceSerialNumber(name, 0, serial, 50), 0);
  EXPECT_STREQ(serial, "TV2C0002");
  EXPECT_EQ(DeviceCount(), 2u);
  EXPECT_EQ(ListText(0, KX_OPEN_BY_SERIAL_NUMBER), "TV2C0002A");
  uint32_t n = 0;
  EXPECT_EQ(KX_GetQueueStatus(a1, &n), KX_IO_ERROR);
  EXPECT_EQ(measure(a2, 0xB0), 2'000u);
  EXPECT_TRUE(second.fpgaConfigured());

  clock.advance(1s);  // the first module is back, unconfigured, listed first again
  EXPECT_EQ(DeviceCount(), 4u);
  EXPECT_EQ(ListText(0, KX_OPEN_BY_SERIAL_NUMBER), "TV2C0001A");
  EXPECT_FALSE(first.fpgaConfigured());
  EXPECT_EQ(programModule(0), "TV2C0001");
  EXPECT_EQ(KX_Close(a1), KX_IO_ERROR);
  const KX_HANDLE again = openA(first);
  EXPECT_EQ(measure(again, 0xB0), 1'000u);
  EXPECT_EQ(measure(a2, 0xB0), 2'000u);
}

TEST_F(BusTest, HandlesNeverReachAnotherModule) {
  const KX_HANDLE a1 = openA(first);
  const KX_HANDLE a2 = openA(second);
  EXPECT_NE(a1, a2);  // though each module numbers its own handles from 1
  KX_HANDLE twice = 0;
  EXPECT_EQ(Open("TV2C0002A", &twice), KX_DEVICE_NOT_OPENED);
  EXPECT_EQ(Open("TV2C0003A", &twice), KX_DEVICE_NOT_FOUND);
  EXPECT_EQ(KX_SetLatencyTimer(a2, 2), KX_OK);
  EXPECT_EQ(second.latencyTimer(), 2);
  EXPECT_EQ(first.latencyTimer(), 0);

  EXPECT_EQ(KX_Close(a1), KX_OK);
  uint32_t n = 0;
  for (const KX_HANDLE gone : {a1, KX_HANDLE{0}, KX_HANDLE{99}}) {
    SCOPED_TRACE(gone);
    EXPECT_EQ(KX_GetQueueStatus(gone, &n), KX_INVALID_HANDLE);
    EXPECT_EQ(Send(gone, {0xB0}), KX_INVALID_HANDLE);
    EXPECT_EQ(KX_Close(gone), KX_INVALID_HANDLE);
  }
  EXPECT_TRUE(first.gateCodesReceived().empty());
  EXPECT_TRUE(second.gateCodesReceived().empty());
  EXPECT_EQ(Waiting(a2), 0u);  // the second module's handle lives on
  const KX_HANDLE reopened = openA(first);
  EXPECT_NE(reopened, a1);
  EXPECT_NE(reopened, a2);

  // The programming side's handles too: each loads only its own module.
  uint32_t p1 = 0;
  uint32_t p2 = 0;
  ASSERT_EQ(OpenSpecifiedTarvoICDevice("Tarvo-IC-II", "TV2C0001", &p1), 0);
  ASSERT_EQ(OpenSpecifiedTarvoICDevice("Tarvo-IC-II  ", "TV2C0002 ", &p2), 0);
  EXPECT_NE(p1, p2);
  ASSERT_EQ(ProgramTarvoICDevice(p2, file.c_str()), 0);
  EXPECT_TRUE(second.fpgaConfigured());
  EXPECT_FALSE(first.fpgaConfigured());
  EXPECT_EQ(ProgramTarvoICDevice(p2 + 100, file.c_str()), kPrgBadHandle);
  EXPECT_EQ(OpenSpecifiedTarvoICDevice("Tarvo-IC-II", "TV2C0003", &p1), kPrgNoModule);
}

// --- a bus of one module is that module -------------------------------------

// One module alone, or the same module as the only one on a bus.
class World {
 public:
  explicit World(bool onBus) {
    if (onBus) {
      bus_ = std::make_unique<SimBus>(clock);
      module_ = &bus_->add();
      kx_ = bus_.get();
      prg_ = bus_.get();
    } else {
      alone_ = std::make_unique<SimModule>(clock);
      module_ = alone_.get();
      kx_ = alone_.get();
      prg_ = alone_.get();
    }
    kxlink::SetBackend(kx_);
    tarvoprg::SetBackend(prg_);
  }
  ~World() {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;
  SimModule& module() { return *module_; }
  std::optional<timing::Nanos> nextEventTime() const {
    return bus_ ? bus_->nextEventTime() : alone_->nextEventTime();
  }

  timing::ManualClock clock;
  KX_HANDLE a = 0;
  KX_HANDLE b = 0;
  uint32_t prg = 0;

 private:
  std::unique_ptr<SimBus> bus_;
  std::unique_ptr<SimModule> alone_;
  SimModule* module_ = nullptr;
  kxlink::Backend* kx_ = nullptr;
  tarvoprg::Backend* prg_ = nullptr;
};

using Step = std::pair<const char*, std::function<std::string(World&)>>;

std::string Of(int64_t number) {
  return std::to_string(number);
}

// The parts, in the order given: a braced list is evaluated left to right.
std::string Join(std::initializer_list<std::string> parts) {
  std::string all;
  for (const std::string& part : parts) all += part + " ";
  return all;
}

std::string ListTexts() {
  std::string all = Of(DeviceCount()) + ":";
  for (uint32_t i = 0; i < 3; ++i) {
    for (const uint32_t kind :
         {KX_OPEN_BY_SERIAL_NUMBER, KX_OPEN_BY_DESCRIPTION, KX_LIST_LOCATION}) {
      KX_STATUS status = KX_OK;
      const std::string text = ListText(i, kind, &status);
      all += Join({text, Of(status)});
    }
  }
  return all;
}

std::string PrgTexts(const char* name) {
  std::string all;
  for (int32_t i = 0; i < 3; ++i) {
    char text[50] = "-";
    const int32_t status = GetTarvoICDeviceName(i, text, 50);
    all += Join({Of(status), text});
    char serial[50] = "-";
    const int32_t found = GetTarvoICDeviceSerialNumber(name, i, serial, 50);
    all += Join({Of(found), serial});
  }
  return all;
}

// Steps from alarm to alarm, noting what waits and what a read gets.
std::string Drain(World& w, KX_HANDLE h) {
  std::string all;
  while (auto next = w.clock.nextAlarm()) {
    w.clock.advanceTo(*next);
    uint32_t n = 0;
    const KX_STATUS status = KX_GetQueueStatus(h, &n);
    const Bytes got = ReadAll(h);
    all += Join({Of(status), Of(n), Of(Decode(got)), Of(static_cast<int64_t>(got.size()))});
  }
  return all;
}

// Listing, opening and programming, all well.
std::vector<Step> FirstSteps(const char* file) {
  return {
      {"list", [](World&) { return ListTexts(); }},
      {"open unknown", [](World& w) { return Of(Open("NOSUCH", &w.a)); }},
      {"open A, A again, B",
       [](World& w) {
         const std::string serial = w.module().moduleSerial();
         KX_HANDLE again = 0;
         return Join({Of(Open(serial + "A", &w.a)), Of(w.a), Of(Open(serial + "A", &again)),
                      Of(Open(serial + "B", &w.b)), Of(w.b)});
       }},
      {"gate before configuration",
       [](World& w) {
         return Join({Of(Send(w.a, {0xB0})), Drain(w, w.a)});
       }},
      {"programming lookups",
       [](World&) {
         return Join({PrgTexts("Tarvo-IC-II"), PrgTexts("Other")});
       }},
      {"padded name", [](World&) { return PrgTexts("Tarvo-IC-II   "); }},
      {"programming",
       [file](World& w) {
         const std::string serial = w.module().moduleSerial();
         return Join({Of(OpenSpecifiedTarvoICDevice("Tarvo-IC-II", "WRONG", &w.prg)),
                      Of(OpenSpecifiedTarvoICDevice("Tarvo-IC-II ", serial.c_str(), &w.prg)),
                      Of(w.prg), Of(ProgramTarvoICDevice(w.prg, "missing.rbf")),
                      Of(ProgramTarvoICDevice(w.prg + 1, file)),
                      Of(ProgramTarvoICDevice(w.prg, file))});
       }},
  };
}

// Faults, the rest of a channel's calls, unplug and replug.
std::vector<Step> LaterSteps(const char* file) {
  return {
      {"injected faults on an unknown serial and handle",
       [](World& w) {
         w.module().failNext(Op::Open, KX_OTHER_ERROR);
         w.module().failNext(Op::QueueStatus, 77);
         uint32_t n = 0;
         return Join({Of(Open("NOSUCH", &w.b)), Of(KX_GetQueueStatus(99, &n)),
                      Of(KX_GetQueueStatus(99, &n))});
       }},
      {"split reply",
       [](World& w) {
         w.module().replyFaultNext(ReplyFault::Split);
         const KX_STATUS sent = Send(w.a, {0xB2, 0xB0});
         return Join(
             {Of(sent), Of(w.nextEventTime().value_or(timing::Nanos(-1)).count()), Drain(w, w.a)});
       }},
      {"channel B and the rest",
       [](World& w) {
         int fd = -1;
         uint32_t n = 0;
         return Join({Of(Send(w.b, {0xB0})), Drain(w, w.b), Of(KX_SetLatencyTimer(w.a, 3)),
                      Of(w.module().latencyTimer()), Of(KX_GetReadyDescriptor(w.a, &fd)),
                      Of(KX_Close(w.b)), Of(KX_Close(w.b)), Of(KX_GetQueueStatus(w.b, &n))});
       }},
      {"unplugged",
       [file](World& w) {
         w.module().unplug();
         uint32_t n = 0;
         return Join({Of(KX_GetQueueStatus(w.a, &n)), ListTexts(), PrgTexts("Tarvo-IC-II"),
                      Of(ProgramTarvoICDevice(w.prg, file))});
       }},
      {"replugged",
       [](World& w) {
         w.module().replug();
         KX_HANDLE fresh = 0;
         return Join({Of(Open(w.module().moduleSerial() + "A", &fresh)), Of(fresh),
                      Of(KX_Close(w.a)), Of(KX_Close(w.a)), Of(KX_Close(fresh))});
       }},
      {"scheduled unplug and replug",
       [](World& w) {
         w.module().scheduleUnplug(w.clock.now() + 1s, 1s);
         w.clock.advance(1s);
         const std::string gone = PrgTexts("Tarvo-IC-II");
         w.clock.advance(1s);
         return Join({gone, ListTexts(), PrgTexts("Tarvo-IC-II")});
       }},
  };
}

TEST(BusOfOne, AnswersEveryCallAsTheModuleAlone) {
  const ConfigFile file;
  auto steps = FirstSteps(file.c_str());
  for (Step& step : LaterSteps(file.c_str())) steps.push_back(std::move(step));
  std::vector<std::vector<std::string>> results;
  std::vector<std::vector<uint64_t>> calls;
  for (const bool onBus : {false, true}) {
    World world(onBus);
    auto& answers = results.emplace_back();
    for (const auto& [name, step] : steps) answers.push_back(step(world));
    auto& counted = calls.emplace_back();
    for (std::size_t op = 0; op < static_cast<std::size_t>(Op::Count_); ++op) {
      counted.push_back(world.module().calls(static_cast<Op>(op)));
    }
  }
  for (std::size_t i = 0; i < steps.size(); ++i) {
    EXPECT_EQ(results[1][i], results[0][i]) << steps[i].first;
  }
  EXPECT_EQ(calls[1], calls[0]);
  // The table reaches what it means to: the channels opened, the module was
  // programmed, and the split reply's pieces came at 100, 102, 104 and 106 ms
  // with the next gate's whole reply between them at 101 ms.
  EXPECT_EQ(results[0][2], "0 1 3 0 2 ");
  EXPECT_EQ(results[0][6], "1 0 1 3 2 0 ");
  EXPECT_EQ(results[0][8], "0 3600100000000 0 1 7 1 0 4 12345 4 0 1 26 1 0 1 45 1 0 1 4 1  ");
}

TEST(BusEmpty, RefusesEverything) {
  timing::ManualClock clock;
  SimBus bus(clock);
  uint32_t count = 9;
  EXPECT_EQ(bus.deviceCount(count), KX_OK);
  EXPECT_EQ(count, 0u);
  KX_HANDLE h = 0;
  EXPECT_EQ(bus.openBySerial("TV2C0001A", h), KX_DEVICE_NOT_FOUND);
  EXPECT_EQ(bus.close(1), KX_INVALID_HANDLE);
  char text[50];
  EXPECT_EQ(bus.deviceName(1, text, 50), kPrgNoModule);
  EXPECT_EQ(bus.program(1, "x.rbf"), kPrgBadHandle);
  EXPECT_FALSE(bus.nextEventTime());
}

}  // namespace
}  // namespace sim
