// The simulated module, driven through the two libraries' C interfaces.
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <fstream>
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

bool Readable(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  return poll(&p, 1, timeout_ms) == 1 && (p.revents & POLLIN) != 0;
}

class SimTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kxlink::SetBackend(&sim);
    tarvoprg::SetBackend(&sim);
  }
  void TearDown() override {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
  }
  KX_HANDLE openA() {
    KX_HANDLE h = 0;
    EXPECT_EQ(Open(sim.moduleSerial() + "A", &h), KX_OK);
    return h;
  }
  // Steps the manual clock from alarm to alarm and records, relative to the
  // start, when bytes become readable and which.
  std::vector<std::pair<timing::Nanos, Bytes>> drain(KX_HANDLE h, timing::Nanos start) {
    std::vector<std::pair<timing::Nanos, Bytes>> events;
    while (auto next = clock.nextAlarm()) {
      clock.advanceTo(*next);
      if (Waiting(h) > 0) events.emplace_back(clock.now() - start, ReadAll(h));
    }
    return events;
  }

  timing::ManualClock clock;
  SimModule sim{clock};
};

// --- listing -----------------------------------------------------------------

TEST_F(SimTest, ListsOtherDevicesFirstThenTheTwoChannels) {
  sim.addOtherDevice({"USB Serial Port", "OTHER01"});
  ASSERT_EQ(DeviceCount(), 3u);
  EXPECT_EQ(ListText(0, KX_OPEN_BY_DESCRIPTION), "USB Serial Port");
  EXPECT_EQ(ListText(0, KX_OPEN_BY_SERIAL_NUMBER), "OTHER01");
  EXPECT_EQ(ListText(1, KX_OPEN_BY_DESCRIPTION), "Tarvo-IC-II A");
  EXPECT_EQ(ListText(1, KX_OPEN_BY_SERIAL_NUMBER), sim.moduleSerial() + "A");
  EXPECT_EQ(ListText(2, KX_OPEN_BY_DESCRIPTION), "Tarvo-IC-II B");
  EXPECT_EQ(ListText(2, KX_OPEN_BY_SERIAL_NUMBER), sim.moduleSerial() + "B");
  EXPECT_EQ(ListText(2, KX_LIST_LOCATION), "(simulated)");
  KX_STATUS status = KX_OK;
  ListText(3, KX_OPEN_BY_DESCRIPTION, &status);
  EXPECT_EQ(status, KX_DEVICE_NOT_FOUND);

  sim.setModuleName("TarvoIC-II");
  EXPECT_EQ(ListText(1, KX_OPEN_BY_DESCRIPTION), "TarvoIC-II A");
  sim.setAttached(false);
  EXPECT_EQ(DeviceCount(), 1u);
  sim.setAttached(true);
  EXPECT_EQ(DeviceCount(), 3u);
}

TEST_F(SimTest, TextsNeverLeaveTheirFiftyBytes) {
  const std::string long60(60, 'L');
  sim.addOtherDevice({long60, "S"});
  struct Case {
    bool longTexts, unterminated;
    uint32_t index;
    std::string expected;  // the 50-byte span, up to and including any zero
  };
  const std::string module = "Tarvo-IC-II A";
  const std::vector<Case> cases = {
      {false, false, 0, std::string(49, 'L') + '\0'},
      {false, true, 0, std::string(50, 'L')},
      {false, true, 1, module + std::string(50 - module.size(), ' ')},
      {true, false, 1, module + std::string(49 - module.size(), '#') + '\0'},
      {true, true, 1, module + std::string(50 - module.size(), '#')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    sim.setLongTexts(c.longTexts);
    sim.setUnterminatedTexts(c.unterminated);
    std::array<char, 60> buffer;
    buffer.fill('\x7f');
    ASSERT_EQ(KX_ListDevices(reinterpret_cast<void*>(uintptr_t{c.index}), buffer.data(),
                             KX_LIST_BY_INDEX | KX_OPEN_BY_DESCRIPTION),
              KX_OK);
    EXPECT_EQ(std::string(buffer.data(), c.expected.size()), c.expected);
    EXPECT_TRUE(
        std::all_of(buffer.begin() + 50, buffer.end(), [](char ch) { return ch == '\x7f'; }));
  }
}

// --- handles -----------------------------------------------------------------

TEST_F(SimTest, OpenCloseAndInvalidHandles) {
  KX_HANDLE h = 0;
  EXPECT_EQ(Open("NOSUCH", &h), KX_DEVICE_NOT_FOUND);
  const KX_HANDLE a = openA();
  EXPECT_NE(a, 0u);
  KX_HANDLE again = 0;
  EXPECT_EQ(Open(sim.moduleSerial() + "A", &again), KX_DEVICE_NOT_OPENED);
  KX_HANDLE b = 0;
  ASSERT_EQ(Open(sim.moduleSerial() + "B", &b), KX_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(KX_SetLatencyTimer(a, 1), KX_OK);
  EXPECT_EQ(sim.latencyTimer(), 1);

  EXPECT_EQ(KX_Close(a), KX_OK);
  uint32_t n = 0;
  EXPECT_EQ(KX_Close(a), KX_INVALID_HANDLE);
  EXPECT_EQ(KX_GetQueueStatus(a, &n), KX_INVALID_HANDLE);
  EXPECT_EQ(Send(a, {0xB0}), KX_INVALID_HANDLE);
  EXPECT_EQ(KX_Read(a, &n, 1, &n), KX_INVALID_HANDLE);
  EXPECT_EQ(KX_SetLatencyTimer(a, 2), KX_INVALID_HANDLE);
  int fd = 0;
  EXPECT_EQ(KX_GetReadyDescriptor(a, &fd), KX_INVALID_HANDLE);
  EXPECT_EQ(KX_Close(0), KX_INVALID_HANDLE);
  // Closed, channel A can be opened again.
  const KX_HANDLE reopened = openA();
  EXPECT_NE(reopened, a);
}

// --- the gateware --------------------------------------------------------------

TEST_F(SimTest, EncodesReplies) {
  const std::vector<std::pair<uint32_t, std::array<uint8_t, 4>>> cases = {
      {1'234'567, {0x07, 0x5A, 0xAD, 0xC4}},
      {0, {0x00, 0x40, 0x80, 0xC0}},
      {16'777'215, {0x3F, 0x7F, 0xBF, 0xFF}},
      {1'000, {0x28, 0x4F, 0x80, 0xC0}},
  };
  for (const auto& [count, bytes] : cases) EXPECT_EQ(SimModule::EncodeReply(count), bytes) << count;
}

TEST_F(SimTest, NominalCountIsFrequencyTimesGateRoundedDownAndCapped) {
  struct Case {
    double hz;
    uint8_t code;
    uint32_t count;
  };
  const std::vector<Case> cases = {
      {12'345'678, 176, 12'345},
      {12'345'678, 178, 1'234'567},
      {1'000, 176, 1},
      {999, 176, 0},
      {1'000, 180, 1'000},
      {3, 178, 0},
      {30, 178, 3},
      {100e6, 180, 16'777'215},
      {0, 180, 0},
      {12'345'678, 0x41, 0},
  };
  for (const Case& c : cases) {
    sim.setInputFrequency(c.hz);
    EXPECT_EQ(sim.nominalCount(c.code), c.count) << c.hz << " Hz, code " << int{c.code};
  }
}

TEST_F(SimTest, AnswersAGateCodeOnceTheGateHasPassed) {
  sim.setFpgaConfigured(true);
  sim.setInputFrequency(12'345'670);  // 1,234,567 counts in 100 ms
  const KX_HANDLE a = openA();
  const timing::Nanos start = clock.now();
  uint32_t written = 0;
  ASSERT_EQ(Send(a, {0xB2}, &written), KX_OK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(sim.nextEventTime(), start + 100ms);
  EXPECT_EQ(clock.nextAlarm(), start + 100ms);
  clock.advance(100ms - 1us);
  EXPECT_EQ(Waiting(a), 0u);
  clock.advance(1us);
  EXPECT_EQ(Waiting(a), 4u);
  EXPECT_EQ(ReadAll(a), (Bytes{0x07, 0x5A, 0xAD, 0xC4}));
  EXPECT_EQ(Waiting(a), 0u);
  EXPECT_FALSE(sim.nextEventTime());
}

TEST_F(SimTest, GatesWrittenBackToBackRunOneAfterAnother) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  const timing::Nanos start = clock.now();
  ASSERT_EQ(Send(a, {0xB0, 0x12, 0xB1}), KX_OK);  // 0x12 is no gate code
  const auto reply = [&](uint8_t code) {
    const auto r = SimModule::EncodeReply(sim.nominalCount(code));
    return Bytes(r.begin(), r.end());
  };
  const decltype(drain(a, start)) expected = {{1ms, reply(0xB0)}, {11ms, reply(0xB1)}};
  EXPECT_EQ(drain(a, start), expected);
  EXPECT_EQ(sim.gateCodesReceived(), (Bytes{0xB0, 0x12, 0xB1}));
}

TEST_F(SimTest, SilentWithoutConfigurationAndOnChannelB) {
  const KX_HANDLE a = openA();
  KX_HANDLE b = 0;
  ASSERT_EQ(Open(sim.moduleSerial() + "B", &b), KX_OK);
  ASSERT_EQ(Send(a, {0xB0}), KX_OK);  // FPGA not configured
  sim.setFpgaConfigured(true);
  ASSERT_EQ(Send(b, {0xB0}), KX_OK);
  EXPECT_FALSE(sim.nextEventTime());
  clock.advance(10s);
  EXPECT_EQ(Waiting(a), 0u);
  EXPECT_EQ(Waiting(b), 0u);
  EXPECT_EQ(sim.gateCodesReceived(), Bytes{0xB0});  // channel B's byte is not the gateware's
}

TEST_F(SimTest, JitterStaysWithinOneCountAndRepeatsWithItsSeed) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  const auto counts = [&](double hz, uint32_t seed) {
    sim.setInputFrequency(hz);
    sim.setJitter(true, seed);
    std::vector<uint32_t> result;
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(Send(a, {0xB0}), KX_OK);
      clock.advance(1ms);
      const Bytes r = ReadAll(a);
      EXPECT_EQ(r.size(), 4u);
      result.push_back(r[0] + (r[1] & 0x3Fu) * 64 + (r[2] & 0x3Fu) * 4096 +
                       (r[3] & 0x3Fu) * 262144);
    }
    return result;
  };
  const auto first = counts(1'000'000, 7);  // nominal 1,000
  EXPECT_TRUE(
      std::all_of(first.begin(), first.end(), [](uint32_t c) { return c >= 999 && c <= 1001; }));
  EXPECT_NE(std::count(first.begin(), first.end(), 1000u), 30);
  EXPECT_EQ(counts(1'000'000, 7), first);
  const auto zero = counts(0, 7);
  EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](uint32_t c) { return c <= 1; }));
}

// --- fault injection ---------------------------------------------------------

TEST_F(SimTest, ReplyFaults) {
  sim.setFpgaConfigured(true);
  sim.setInputFrequency(12'345'670);
  const Bytes good = {0x07, 0x5A, 0xAD, 0xC4};
  const auto all = [&](timing::Nanos at) {
    return std::vector<std::pair<timing::Nanos, Bytes>>{{at, good}};
  };
  const KX_HANDLE a = openA();
  for (ReplyFault fault :
       {ReplyFault::None, ReplyFault::Split, ReplyFault::Late, ReplyFault::Lost,
        ReplyFault::Garbage, ReplyFault::Extra, ReplyFault::Missing, ReplyFault::Early}) {
    SCOPED_TRACE(static_cast<int>(fault));
    sim.replyFaultNext(fault);
    timing::Nanos start = clock.now();
    ASSERT_EQ(Send(a, {0xB2}), KX_OK);
    const auto events = drain(a, start);
    switch (fault) {
      case ReplyFault::None:
        EXPECT_EQ(events, all(100ms));
        break;
      case ReplyFault::Split:
        EXPECT_EQ(events, (decltype(events){
                              {100ms, {0x07}}, {102ms, {0x5A}}, {104ms, {0xAD}}, {106ms, {0xC4}}}));
        break;
      case ReplyFault::Late:
        EXPECT_EQ(events, all(6100ms));
        break;
      case ReplyFault::Lost:
        EXPECT_TRUE(events.empty());
        break;
      case ReplyFault::Garbage:
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].first, 100ms);
        ASSERT_EQ(events[0].second.size(), 4u);
        EXPECT_NE(events[0].second, good);
        EXPECT_EQ(events[0].second[3] & 0xC0, 0xC0);
        break;
      case ReplyFault::Extra:
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0].second.size(), 6u);
        EXPECT_EQ(Bytes(events[0].second.begin(), events[0].second.begin() + 4), good);
        EXPECT_EQ(events[0].second[4] & 0xC0, 0x00);
        EXPECT_EQ(events[0].second[5] & 0xC0, 0x40);
        break;
      case ReplyFault::Missing:
        EXPECT_EQ(events, (decltype(events){{100ms, {0x07, 0xAD, 0xC4}}}));
        break;
      case ReplyFault::Early:
        EXPECT_EQ(events, all(50ms));
        break;
    }
    // The fault was for one reply only. (A lost reply's gate still ran, so
    // wait for it to end first.)
    clock.advance(1s);
    start = clock.now();
    ASSERT_EQ(Send(a, {0xB2}), KX_OK);
    EXPECT_EQ(drain(a, start), all(100ms));
  }
  // What each gate code was owed, whatever became of its reply: two codes
  // per fault, each owed the count of its 100 ms gate.
  const std::vector<sim::GateAnswer> answers = sim.takeAnswers();
  ASSERT_EQ(answers.size(), 16u);
  for (std::size_t i = 0; i < answers.size(); ++i) {
    EXPECT_EQ(answers[i].gateCode, 0xB2);
    EXPECT_EQ(answers[i].count, 1234567u);
    if (i > 0) {
      EXPECT_GT(answers[i].at, answers[i - 1].at);
    }
  }
  EXPECT_TRUE(sim.takeAnswers().empty());
  sim.replyFaultAlways(ReplyFault::Lost);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Send(a, {0xB2}), KX_OK);
    EXPECT_TRUE(drain(a, clock.now()).empty());
  }
}

TEST_F(SimTest, StatusFaultsReplaceTheOperation) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  uint32_t written = 9;
  sim.failNext(Op::Write, KX_IO_ERROR);
  EXPECT_EQ(Send(a, {0xB0}, &written), KX_IO_ERROR);
  EXPECT_EQ(written, 0u);
  EXPECT_TRUE(sim.gateCodesReceived().empty());
  EXPECT_EQ(Send(a, {0xB0}, &written), KX_OK);  // only the next call failed
  clock.advance(1ms);

  sim.failNext(Op::Read, KX_OTHER_ERROR);
  uint8_t buffer[8];
  uint32_t got = 9;
  EXPECT_EQ(KX_Read(a, buffer, 8, &got), KX_OTHER_ERROR);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadAll(a).size(), 4u);  // nothing was taken by the failed read

  sim.failAlways(Op::ListCount, KX_INSUFFICIENT_RESOURCES);
  uint32_t count = 0;
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_INSUFFICIENT_RESOURCES);
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_INSUFFICIENT_RESOURCES);
  sim.failNext(Op::PrgName, 77);
  char name[50];
  EXPECT_EQ(GetTarvoICDeviceName(1, name, 50), 77);
  EXPECT_EQ(sim.calls(Op::ListCount), 2u);
  EXPECT_EQ(sim.calls(Op::Write), 2u);
  sim.clearFaults();
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  EXPECT_EQ(GetTarvoICDeviceName(1, name, 50), 0);
  sim.clearHistory();
  EXPECT_EQ(sim.calls(Op::ListCount), 0u);
  EXPECT_TRUE(sim.gateCodesReceived().empty());
}

TEST_F(SimTest, ShortWriteTakesOnlyTheFirstBytes) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  uint32_t written = 9;
  sim.shortWriteNext(0);
  EXPECT_EQ(Send(a, {0xB0}, &written), KX_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(sim.nextEventTime());
  sim.shortWriteNext(1);
  EXPECT_EQ(Send(a, {0xB1, 0xB0}, &written), KX_OK);
  EXPECT_EQ(written, 1u);
  EXPECT_EQ(sim.gateCodesReceived(), Bytes{0xB1});
  EXPECT_EQ(sim.nextEventTime(), clock.now() + 10ms);
}

TEST_F(SimTest, RecordOfReceivedBytesStaysBounded) {
  const KX_HANDLE a = openA();  // unconfigured: the bytes are only recorded
  std::vector<uint8_t> block(1000);
  for (int i = 0; i < 100; ++i) {
    std::fill(block.begin(), block.end(), static_cast<uint8_t>(i));
    uint32_t written = 0;
    ASSERT_EQ(KX_Write(a, block.data(), static_cast<uint32_t>(block.size()), &written), KX_OK);
  }
  const std::vector<uint8_t> kept = sim.gateCodesReceived();
  EXPECT_GE(kept.size(), 32768u);
  EXPECT_LE(kept.size(), 65536u);
  EXPECT_EQ(kept.back(), 99);  // the newest byte is never the one dropped
  EXPECT_EQ(kept[kept.size() - 1001], 98);
}

TEST_F(SimTest, OversizedQueueCountOnceAndReadGivesWhatWaits) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  ASSERT_EQ(Send(a, {0xB0}), KX_OK);
  clock.advance(1ms);
  sim.setOversizedQueueCountNext(2'000'000);
  EXPECT_EQ(Waiting(a), 2'000'000u);
  std::vector<uint8_t> big(1 << 20);
  uint32_t got = 0;
  ASSERT_EQ(KX_Read(a, big.data(), static_cast<uint32_t>(big.size()), &got), KX_OK);
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(Waiting(a), 0u);
}

TEST_F(SimTest, UnplugFailsOpenHandlesUntilReopenedAfterReplug) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  ASSERT_EQ(Send(a, {0xB2}), KX_OK);
  sim.unplug();
  EXPECT_FALSE(sim.fpgaConfigured());
  EXPECT_FALSE(sim.nextEventTime());
  EXPECT_EQ(DeviceCount(), 0u);
  uint32_t n = 0;
  uint8_t byte = 0;
  int fd = 0;
  EXPECT_EQ(KX_GetQueueStatus(a, &n), KX_IO_ERROR);
  EXPECT_EQ(Send(a, {0xB0}), KX_IO_ERROR);
  EXPECT_EQ(KX_Read(a, &byte, 1, &n), KX_IO_ERROR);
  EXPECT_EQ(KX_SetLatencyTimer(a, 1), KX_IO_ERROR);
  EXPECT_EQ(KX_GetReadyDescriptor(a, &fd), KX_IO_ERROR);
  char name[50];
  EXPECT_NE(GetTarvoICDeviceName(1, name, 50), 0);
  KX_HANDLE h = 0;
  EXPECT_EQ(Open(sim.moduleSerial() + "A", &h), KX_DEVICE_NOT_FOUND);

  sim.replug();
  EXPECT_EQ(DeviceCount(), 2u);
  EXPECT_FALSE(sim.fpgaConfigured());
  EXPECT_EQ(KX_GetQueueStatus(a, &n), KX_IO_ERROR);  // the old handle stays dead
  const KX_HANDLE fresh = openA();
  EXPECT_EQ(Waiting(fresh), 0u);
  EXPECT_EQ(KX_Close(a), KX_IO_ERROR);
  EXPECT_EQ(KX_Close(a), KX_INVALID_HANDLE);
  EXPECT_EQ(KX_Close(fresh), KX_OK);
}

TEST_F(SimTest, ScheduledUnplugHappensAtTheFirstCallFromItsTimeAndReplugsLater) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  sim.scheduleUnplug(clock.now() + 2s, 3s);
  EXPECT_EQ(clock.nextAlarm(), clock.now() + 2s);  // a manual waiter jumps to it
  clock.advance(1999ms);
  EXPECT_EQ(Waiting(a), 0u);
  EXPECT_EQ(DeviceCount(), 2u);

  clock.advance(1ms);
  uint32_t n = 0;
  EXPECT_EQ(KX_GetQueueStatus(a, &n), KX_IO_ERROR);
  EXPECT_FALSE(sim.attached());
  EXPECT_FALSE(sim.fpgaConfigured());
  clock.advance(2999ms);
  EXPECT_EQ(DeviceCount(), 0u);
  clock.advance(1ms);
  EXPECT_EQ(DeviceCount(), 2u);
  EXPECT_FALSE(sim.fpgaConfigured());
  EXPECT_EQ(KX_GetQueueStatus(a, &n), KX_IO_ERROR);  // the old handle stays dead
  clock.advance(1h);
  EXPECT_EQ(DeviceCount(), 2u);  // it happens once
}

TEST_F(SimTest, EveryNthReplyIsLostOrLate) {
  struct Case {
    uint32_t lose;
    uint32_t late;
    std::string arrived;  // per reply: '+' on time, 'L' late, '-' never
  };
  const std::vector<Case> cases = {
      {3, 0, "++-++-"},
      {0, 2, "+L+L+L"},
      {2, 3, "+-L-+-"},  // lost wins where both fall on one reply
      {1, 0, "------"},
  };
  for (const auto& c : cases) {
    SimModule module(clock);
    kxlink::SetBackend(&module);
    module.setFpgaConfigured(true);
    module.setLateBy(100ms);
    module.loseEveryNthReply(c.lose);
    module.delayEveryNthReply(c.late);
    KX_HANDLE a = 0;
    ASSERT_EQ(Open(module.moduleSerial() + "A", &a), KX_OK);
    std::string arrived;
    for (std::size_t i = 0; i < c.arrived.size(); ++i) {
      ASSERT_EQ(Send(a, {0xB0}), KX_OK);
      clock.advance(1ms);
      if (Waiting(a) == 4) {
        arrived += '+';
      } else {
        clock.advance(100ms);
        arrived += Waiting(a) == 4 ? 'L' : '-';
      }
      ReadAll(a);
    }
    EXPECT_EQ(arrived, c.arrived) << "lose " << c.lose << " late " << c.late;
  }
  kxlink::SetBackend(&sim);
}

// --- readiness -------------------------------------------------------------------

TEST(SimReadiness, DescriptorWakesAWaiterOnTheSteadyClock) {
  timing::SteadyClock steady;
  SimModule sim(steady);
  kxlink::SetBackend(&sim);
  sim.setFpgaConfigured(true);
  KX_HANDLE a = 0;
  ASSERT_EQ(Open(sim.moduleSerial() + "A", &a), KX_OK);
  int fd = -1;
  ASSERT_EQ(KX_GetReadyDescriptor(a, &fd), KX_OK);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(Readable(fd, 0));
  ASSERT_EQ(Send(a, {0xB0}), KX_OK);
  EXPECT_TRUE(Readable(fd, 5000));  // bounded wait for a 1 ms gate
  EXPECT_EQ(Waiting(a), 4u);
  EXPECT_TRUE(Readable(fd, 0));
  EXPECT_EQ(ReadAll(a).size(), 4u);
  EXPECT_FALSE(Readable(fd, 0));
  sim.unplug();
  EXPECT_TRUE(Readable(fd, 0));  // a waiter wakes and meets the error
  kxlink::SetBackend(nullptr);
}

TEST_F(SimTest, DescriptorFollowsTheQueueOnTheManualClock) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  int fd = -1;
  ASSERT_EQ(KX_GetReadyDescriptor(a, &fd), KX_OK);
  ASSERT_EQ(Send(a, {0xB0}), KX_OK);
  EXPECT_FALSE(Readable(fd, 0));
  clock.advance(1ms);
  EXPECT_EQ(Waiting(a), 4u);
  EXPECT_TRUE(Readable(fd, 0));
  ReadAll(a);
  EXPECT_FALSE(Readable(fd, 0));
}

// --- trace ---------------------------------------------------------------------

TEST_F(SimTest, TracesGateCodesAndReplies) {
  std::vector<std::string> lines;
  sim.setTrace([&](const std::string& line) { lines.push_back(line); });
  sim.setFpgaConfigured(true);
  sim.setInputFrequency(12'345'670);
  const KX_HANDLE a = openA();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(clock.now()).count();
  ASSERT_EQ(Send(a, {0xB2}), KX_OK);
  clock.advance(150ms);
  ReadAll(a);
  const std::vector<std::string> expected = {
      std::to_string(micros) + " rx gate 0xB2",
      std::to_string(micros + 100'000) + " tx reply 0x07 0x5A 0xAD 0xC4"};
  EXPECT_EQ(lines, expected);
}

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
