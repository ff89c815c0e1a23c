// The simulated module's fault injection, through the two libraries' C
// interfaces: broken, late and lost replies, driver statuses in place of an
// operation, short writes, oversized queue counts, unplugging and replugging.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "kx_calls.h"
#include "kxlink/backend.h"
#include "kxlink/kxlink.h"
#include "sim/sim_module.h"
#include "sim_fixture.h"
#include "tarvoprg/tarvoprg.h"

namespace sim {
namespace {

using namespace std::chrono_literals;

// --- fault injection ---------------------------------------------------------

TEST_F(SimTest, ReplyFaults) {
  sim.setFpgaConfigured(true);
  sim.setInputFrequency(12'345'670);
  // 12,345,670 Hz over the 100 ms gate of 0xB2 is 1,234,567 counts. They travel as four 6-bit
  // groups, lowest first, each with its position 0 to 3 in the top two bits: 7 + 26 x 64 + 45 x
  // 4096 + 4 x 262144.
  const Bytes good = {0x07, 0x5A, 0xAD, 0xC4};
  const auto all = [&](timing::Nanos at) {
    return std::vector<std::pair<timing::Nanos, Bytes>>{{at, good}};
  };
  const KX_HANDLE a = openA();
  for (ReplyFault fault :
       {ReplyFault::None, ReplyFault::Split, ReplyFault::Late, ReplyFault::Lost,
        ReplyFault::Garbage, ReplyFault::Extra, ReplyFault::Missing, ReplyFault::Early}) {
    SCOPED_TRACE(static_cast<int>(fault));
    // Armed before the write, so that the reply to the next gate code takes the fault. The start
    // is read before the write as well, which makes the times below count from the moment of
    // writing.
    sim.replyFaultNext(fault);
    timing::Nanos start = clock.now();
    ASSERT_EQ(Send(a, {0xB2}), KX_OK);
    const auto events = drain(a, start);
    switch (fault) {
      case ReplyFault::None:
        EXPECT_EQ(events, all(100ms));
        break;
      case ReplyFault::Split:
        // The first byte comes when the gate ends and the others 2 ms apart. drain() reads at each
        // alarm, so every byte shows up as an event of its own.
        EXPECT_EQ(events, (decltype(events){
                              {100ms, {0x07}}, {102ms, {0x5A}}, {104ms, {0xAD}}, {106ms, {0xC4}}}));
        break;
      case ReplyFault::Late:
        // The 100 ms gate plus 6 s, the delay that applies here without a call to setLateBy().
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
        // The length and the last byte's position bits still look like a whole reply, so a reader
        // that checks only those would accept the wrong count.
        EXPECT_EQ(events[0].second[3] & 0xC0, 0xC0);
        break;
      case ReplyFault::Extra:
        ASSERT_EQ(events.size(), 1u);
        ASSERT_EQ(events[0].second.size(), 6u);
        EXPECT_EQ(Bytes(events[0].second.begin(), events[0].second.begin() + 4), good);
        // The two surplus bytes carry positions 0 and 1, just like the beginning of another reply.
        EXPECT_EQ(events[0].second[4] & 0xC0, 0x00);
        EXPECT_EQ(events[0].second[5] & 0xC0, 0x40);
        break;
      case ReplyFault::Missing:
        // The byte at position 1 is left out, so the positions run 0, 2, 3 and the reply has three
        // bytes.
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
      // Strictly rising times show that the answers are kept in the order of their gates, with no
      // two at the same moment.
      EXPECT_GT(answers[i].at, answers[i - 1].at);
    }
  }
  // Taking the answers also empties the record, so a second call finds nothing.
  EXPECT_TRUE(sim.takeAnswers().empty());
  // Unlike replyFaultNext(), this stays in force after a reply has used it, hence two rounds.
  sim.replyFaultAlways(ReplyFault::Lost);
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(Send(a, {0xB2}), KX_OK);
    EXPECT_TRUE(drain(a, clock.now()).empty());
  }
}

TEST_F(SimTest, StatusFaultsReplaceTheOperation) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  // Starts at a value no one-byte write could report, so the 0 below must have been stored by the
  // failing call.
  uint32_t written = 9;
  sim.failNext(Op::Write, KX_IO_ERROR);
  EXPECT_EQ(Send(a, {0xB0}, &written), KX_IO_ERROR);
  EXPECT_EQ(written, 0u);
  // The injected status stands in for the whole write: the byte did not reach the gateware, so no
  // gate was started either.
  EXPECT_TRUE(sim.gateCodesReceived().empty());
  EXPECT_EQ(Send(a, {0xB0}, &written), KX_OK);  // only the next call failed
  clock.advance(1ms);

  // The 1 ms gate of the second write has ended by now, so four bytes wait while the read fails.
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
  // The programming library's statuses are plain integers, and the injected 77 comes back
  // unchanged.
  sim.failNext(Op::PrgName, 77);
  char name[50];
  EXPECT_EQ(GetTarvoICDeviceName(1, name, 50), 77);
  // Failed calls count too: both listings failed, and one of the two writes did.
  EXPECT_EQ(sim.calls(Op::ListCount), 2u);
  EXPECT_EQ(sim.calls(Op::Write), 2u);
  sim.clearFaults();
  EXPECT_EQ(KX_ListDevices(&count, nullptr, KX_LIST_NUMBER_ONLY), KX_OK);
  EXPECT_EQ(GetTarvoICDeviceName(1, name, 50), 0);
  // Resets the call counts and the received bytes together; until here the record held the one
  // 0xB0 that got through.
  sim.clearHistory();
  EXPECT_EQ(sim.calls(Op::ListCount), 0u);
  EXPECT_TRUE(sim.gateCodesReceived().empty());
}

TEST_F(SimTest, ShortWriteTakesOnlyTheFirstBytes) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  uint32_t written = 9;
  sim.shortWriteNext(0);
  // A short write still returns KX_OK, so a caller learns of it only by comparing the written
  // count with the length it passed.
  EXPECT_EQ(Send(a, {0xB0}, &written), KX_OK);
  EXPECT_EQ(written, 0u);
  EXPECT_FALSE(sim.nextEventTime());
  sim.shortWriteNext(1);
  EXPECT_EQ(Send(a, {0xB1, 0xB0}, &written), KX_OK);
  EXPECT_EQ(written, 1u);
  // This is the check that 0xB0 was dropped. The next event alone would not tell, because a queued
  // 0xB0 would have answered only after the 10 ms gate of 0xB1.
  EXPECT_EQ(sim.gateCodesReceived(), Bytes{0xB1});
  EXPECT_EQ(sim.nextEventTime(), clock.now() + 10ms);
}

TEST_F(SimTest, RecordOfReceivedBytesStaysBounded) {
  const KX_HANDLE a = openA();  // unconfigured: the bytes are only recorded
  // 100 blocks of 1,000 bytes make 100,000, well over the upper bound of 65,536, so old bytes have
  // to be dropped along the way. Each block is filled with its own number, which tells later where
  // a kept byte came from.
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
  // The last 1,000 bytes are block 99, so the one before them closes block 98: what is kept is
  // contiguous and in order.
  EXPECT_EQ(kept[kept.size() - 1001], 98);
}

TEST_F(SimTest, OversizedQueueCountOnceAndReadGivesWhatWaits) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  ASSERT_EQ(Send(a, {0xB0}), KX_OK);
  clock.advance(1ms);
  sim.setOversizedQueueCountNext(2'000'000);
  EXPECT_EQ(Waiting(a), 2'000'000u);
  // Smaller than the count just reported, yet far larger than the four bytes that really wait. The
  // read returns those four and does not hold out for a full buffer.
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
  // The gate started by 0xB2 dies with the unplugging, so no reply is pending any more.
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
  // Channel A can be opened although the dead handle has not been closed yet.
  const KX_HANDLE fresh = openA();
  EXPECT_EQ(Waiting(fresh), 0u);
  // Closing a dead handle reports the error but still gives the handle up, which is why the second
  // close finds it invalid.
  EXPECT_EQ(KX_Close(a), KX_IO_ERROR);
  EXPECT_EQ(KX_Close(a), KX_INVALID_HANDLE);
  EXPECT_EQ(KX_Close(fresh), KX_OK);
}

TEST_F(SimTest, ScheduledUnplugHappensAtTheFirstCallFromItsTimeAndReplugsLater) {
  sim.setFpgaConfigured(true);
  const KX_HANDLE a = openA();
  // The second argument is how long the module stays away: gone at 2 s, back at 5 s. The advances
  // below stop 1 ms short of each edge, at 1,999 ms and 4,999 ms, before stepping onto it.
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
  // A 0 turns that fault off. With {2, 3}, replies 2, 4 and 6 are lost and 3 and 6 are due late,
  // so reply 6 meets both.
  const std::vector<Case> cases = {
      {3, 0, "++-++-"},
      {0, 2, "+L+L+L"},
      {2, 3, "+-L-+-"},  // lost wins where both fall on one reply
      {1, 0, "------"},
  };
  for (const auto& c : cases) {
    // A fresh module for each case, so that its replies are numbered from one again.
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
      // A reply on time is there after the 1 ms gate. A late one comes 100 ms after that, at 101
      // ms, which the second advance reaches exactly.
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
  // The modules of the cases are gone by now, so the library has to point at the fixture's module
  // again.
  kxlink::SetBackend(&sim);
}

}  // namespace
}  // namespace sim
