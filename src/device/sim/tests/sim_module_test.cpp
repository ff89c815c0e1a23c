// The simulated module, driven through the two libraries' C interfaces:
// its listing, its handles, the gateware's replies, the readiness of its
// descriptor and its trace.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "kx_calls.h"
#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
#include "sim/sim_module.h"
#include "sim_fixture.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// --- listing -----------------------------------------------------------------

TEST_F(SimTest, ListsOtherDevicesFirstThenTheTwoChannels) {
  // The foreign device takes index 0 and moves the module's channels to 1 and 2.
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
  // Index 3 is one past the last of the three entries.
  ListText(3, KX_OPEN_BY_DESCRIPTION, &status);
  EXPECT_EQ(status, KX_DEVICE_NOT_FOUND);

  // The channel letter is appended to whatever name is set, and the listing follows at once.
  sim.setModuleName("TarvoIC-II");
  EXPECT_EQ(ListText(1, KX_OPEN_BY_DESCRIPTION), "TarvoIC-II A");
  // Detaching hides both channels of the module but leaves the foreign device listed.
  sim.setAttached(false);
  EXPECT_EQ(DeviceCount(), 1u);
  sim.setAttached(true);
  EXPECT_EQ(DeviceCount(), 3u);
}

TEST_F(SimTest, TextsNeverLeaveTheirFiftyBytes) {
  // Longer than the 50 bytes a text may fill, so it has to be cut: to 49 characters and a zero, or
  // to 50 characters when unterminated.
  const std::string long60(60, 'L');
  sim.addOtherDevice({long60, "S"});
  struct Case {
    bool longTexts, unterminated;
    uint32_t index;
    std::string expected;  // the 50-byte span, up to and including any zero
  };
  const std::string module = "Tarvo-IC-II A";
  // The module's name has 13 characters. Unterminated, it is padded with 37 spaces; as a long text
  // it gets 36 '#' and a zero, or 37 '#' without one.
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
    // Ten bytes more than a text may use, all set to a marker, so that a write past the fiftieth
    // byte shows.
    std::array<char, 60> buffer;
    buffer.fill('\x7f');
    // With KX_LIST_BY_INDEX the first argument is the index itself, cast to a pointer, and not the
    // address of one.
    ASSERT_EQ(KX_ListDevices(reinterpret_cast<void*>(uintptr_t{c.index}), buffer.data(),
                             KX_LIST_BY_INDEX | KX_OPEN_BY_DESCRIPTION),
              KX_OK);
    // Built with an explicit length, because some of these texts have no terminating zero and the
    // others must have theirs compared too.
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
  // A channel can be open only once at a time; the refusal differs from that for a serial number
  // that does not exist.
  EXPECT_EQ(Open(sim.moduleSerial() + "A", &again), KX_DEVICE_NOT_OPENED);
  KX_HANDLE b = 0;
  ASSERT_EQ(Open(sim.moduleSerial() + "B", &b), KX_OK);
  EXPECT_NE(a, b);
  EXPECT_EQ(KX_SetLatencyTimer(a, 1), KX_OK);
  EXPECT_EQ(sim.latencyTimer(), 1);

  EXPECT_EQ(KX_Close(a), KX_OK);
  uint32_t n = 0;
  // A closed handle is invalid to every call below, unlike the handle of an unplugged module,
  // which answers KX_IO_ERROR until it is closed.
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
  // The new opening gets a different value, so a stale copy of the old handle does not reach it.
  EXPECT_NE(reopened, a);
}

// --- the gateware --------------------------------------------------------------

TEST_F(SimTest, EncodesReplies) {
  // Each byte holds six bits of the count, lowest group first, under its position in the top two
  // bits. 1,000 is 15 x 64 + 40, which gives 0x28 and 0x4F, then two empty groups. 16,777,215 is
  // the largest count 24 bits can hold.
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
  // Codes 176, 178 and 180 are 0xB0, 0xB2 and 0xB4, with gates of 1 ms, 100 ms and 1 s. So
  // 12,345,678 Hz gives 12,345.678, cut to 12,345, in 1 ms, and 100 MHz over 1 s is capped at the
  // 24-bit limit. 0x41 is no gate code and counts nothing.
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
  // The module also sets its next event as an alarm on the clock; drain() depends on that to find
  // the moments to step to.
  EXPECT_EQ(clock.nextAlarm(), start + 100ms);
  // One microsecond short of the gate's end, to pin the moment from both sides.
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
  // The gate of 0xB1 starts when that of 0xB0 ends, so its reply is due at 1 + 10 = 11 ms. The
  // byte between them is recorded but takes no time and gets no reply.
  ASSERT_EQ(Send(a, {0xB0, 0x12, 0xB1}), KX_OK);  // 0x12 is no gate code
  // Taken from the nominal count, so the expectation holds for whatever input frequency the module
  // starts with.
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
  // Written before the FPGA is configured on purpose: configuring it afterwards must not bring
  // this gate code to life.
  ASSERT_EQ(Send(a, {0xB0}), KX_OK);  // FPGA not configured
  sim.setFpgaConfigured(true);
  ASSERT_EQ(Send(b, {0xB0}), KX_OK);
  EXPECT_FALSE(sim.nextEventTime());
  // Far longer than the 1 ms gate of either byte, so a reply that was merely slow would be seen.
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
    // Setting the seed again restarts the jitter, which is what lets two runs be compared count by
    // count.
    sim.setJitter(true, seed);
    std::vector<uint32_t> result;
    for (int i = 0; i < 30; ++i) {
      EXPECT_EQ(Send(a, {0xB0}), KX_OK);
      clock.advance(1ms);
      const Bytes r = ReadAll(a);
      EXPECT_EQ(r.size(), 4u);
      // Puts the four 6-bit groups together again. The first byte needs no mask because its
      // position bits are zero.
      result.push_back(r[0] + (r[1] & 0x3Fu) * 64 + (r[2] & 0x3Fu) * 4096 +
                       (r[3] & 0x3Fu) * 262144);
    }
    return result;
  };
  const auto first = counts(1'000'000, 7);  // nominal 1,000
  EXPECT_TRUE(
      std::all_of(first.begin(), first.end(), [](uint32_t c) { return c >= 999 && c <= 1001; }));
  // Guards against a jitter that does nothing: 30 counts of exactly 1,000 would also pass the
  // range check above.
  EXPECT_NE(std::count(first.begin(), first.end(), 1000u), 30);
  EXPECT_EQ(counts(1'000'000, 7), first);
  const auto zero = counts(0, 7);
  // With nothing to count, a step of -1 must end at 0. In an unsigned count it would otherwise
  // wrap to a huge number and fail this check.
  EXPECT_TRUE(std::all_of(zero.begin(), zero.end(), [](uint32_t c) { return c <= 1; }));
}

// --- readiness -------------------------------------------------------------------

TEST(SimReadiness, DescriptorWakesAWaiterOnTheSteadyClock) {
  // Real time is needed here, since poll() blocks the thread and nobody would advance a manual
  // clock meanwhile. The clock is declared before the module, so it is destroyed after it.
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
  // Asking for the count takes nothing from the queue; the descriptor stays readable until the
  // bytes are read.
  EXPECT_TRUE(Readable(fd, 0));
  EXPECT_EQ(ReadAll(a).size(), 4u);
  EXPECT_FALSE(Readable(fd, 0));
  sim.unplug();
  EXPECT_TRUE(Readable(fd, 0));  // a waiter wakes and meets the error
  // The module is local to this test and there is no fixture to clean up, so the library must let
  // go of it before it is destroyed.
  kxlink::SetBackend(nullptr);
}

TEST_F(SimTest, DescriptorFollowsTheQueueOnTheManualClock) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  int fd = -1;
  ASSERT_EQ(KX_GetReadyDescriptor(a, &fd), KX_OK);
  ASSERT_EQ(Send(a, {0xB0}), KX_OK);
  // The gate is measured on the manual clock, which has not moved, so real time spent in the test
  // cannot end it.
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
  // Installed before the FPGA is configured and the channel opened. The exact comparison at the
  // end thus also shows that neither of these writes a line here.
  sim.setTrace([&](const std::string& line) { lines.push_back(line); });
  sim.setFpgaConfigured(true);
  sim.setInputFrequency(12'345'670);
  const KX_HANDLE a = openA();
  const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(clock.now()).count();
  ASSERT_EQ(Send(a, {0xB2}), KX_OK);
  // Goes 50 ms past the gate's end. The reply's line must still carry the time at which the gate
  // ended, 100,000 microseconds after the write, and not the time of the read.
  clock.advance(150ms);
  ReadAll(a);
  const std::vector<std::string> expected = {
      std::to_string(micros) + " rx gate 0xB2",
      std::to_string(micros + 100'000) + " tx reply 0x07 0x5A 0xAD 0xC4"};
  EXPECT_EQ(lines, expected);
}

}  // namespace
}  // namespace sim
