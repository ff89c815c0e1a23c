// A run against the simulated module on a manual clock: starting, readings as
// records, faults as values, losing the module and coming back, and replies
// that are stale or full scale. No window, no boxes: a spy keeps the faults.
#include "engine/session.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kxlink/backend.h"
#include "measure/pacer.h"
#include "report/report.h"
#include "sim/sim_bus.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "timing/clock.h"

namespace engine {
namespace {

using namespace std::chrono_literals;
using sim::Op;
using sim::ReplyFault;

const std::string kMissingFile =
    "Cannot run Frequency Meter -\n\nRBF File not found!\n(Please copy into run directory)";
const std::string kMissingModule =
    "Cannot run Frequency Meter -\n\nTarvo-IC-II not found!\n(Please ensure device is attached)";

class SessionTest : public ::testing::Test {
 protected:
  SessionTest() {
    kxlink::SetBackend(&sim);
    tarvoprg::SetBackend(&sim);
    session.setPacer(&pacer);
    std::ofstream(file) << "gateware";
    session.setUtcSource([this] {
      return 1797400862000000 + std::chrono::duration_cast<std::chrono::microseconds>(
                                    clock.now() - std::chrono::hours(1))
                                    .count();
    });
  }
  ~SessionTest() override {
    kxlink::SetBackend(nullptr);
    tarvoprg::SetBackend(nullptr);
    std::filesystem::remove(file);
  }

  // One file per test and process: the tests run side by side in separate
  // processes, and so may copies of one test (another build's suite).
  const std::string file = ::testing::TempDir() + "session_test_" +
                           ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_" +
                           std::to_string(::getpid()) + ".rbf";
  timing::ManualClock clock;
  sim::SimModule sim{clock};
  Freq_Cnt::ManualPacer pacer{clock};
  report::FaultSpy reports;
  Session session{file, &reports};
};

TEST_F(SessionTest, StartsAsTheMeterDoesOrSaysWhatFailed) {
  struct Case {
    const char* what;
    bool file;
    bool attached;
    const char* moduleName;
    StartFailure failure;
    std::vector<std::string> reports;
  };
  const std::vector<Case> cases = {
      {"measuring",
       true,
       true,
       "Tarvo-IC-II",
       StartFailure::None,
       {"<User_Defined> A Not Found ... Tarvo-IC-II B"}},
      {"third name",
       true,
       true,
       "TarvoIC-II",
       StartFailure::None,
       {"<User_Defined> A Not Found ... TarvoIC-II B", "Tarvo-IC-II A Not Found ... TarvoIC-II B"}},
      {"no file",
       false,
       true,
       "Tarvo-IC-II",
       StartFailure::NoConfigurationFile,
       {kMissingFile, kMissingFile, kMissingFile}},
      {"no module",
       true,
       false,
       "Tarvo-IC-II",
       StartFailure::NoModule,
       {kMissingModule, kMissingModule, kMissingModule}},
      {"other name",
       true,
       true,
       "Other",
       StartFailure::ChannelNotFound,
       {"<User_Defined> A Not Found ... Other B", "Tarvo-IC-II A Not Found ... Other B",
        "TarvoIC-II A Not Found ... Other B"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    reports.clear();
    sim::SimModule module(clock);
    kxlink::SetBackend(&module);
    tarvoprg::SetBackend(&module);
    module.setModuleName(c.moduleName);
    module.setAttached(c.attached);
    Session s(c.file ? file : file + ".missing", &reports);
    s.setPacer(&pacer);
    EXPECT_EQ(s.start(), c.failure);
    EXPECT_EQ(reports.texts(), c.reports);
    EXPECT_EQ(s.channelOpen(), c.failure == StartFailure::None);
    EXPECT_EQ(s.serialNumber(), c.failure == StartFailure::None ? module.moduleSerial() : "");
  }
}

TEST_F(SessionTest, ReadingsFollowTheGateRule) {
  struct Case {
    double hz;
    Gate gate;
    int code;
    uint32_t count;
    double frequency;
    std::chrono::milliseconds took;  // on the manual clock: the gates made
  };
  const std::vector<Case> cases = {
      {12345678, Gate::S1, 180, 12345678, 12345678, 1000ms},
      {12345678, Gate::Auto, 176, 12345, 12345000, 1ms},
      // Below 1 kHz Auto climbs through every gate and keeps the 1 s one.
      {500, Gate::Auto, 180, 500, 500, 1611ms},
      {50000, Gate::Auto, 178, 5000, 50000, 111ms},
      {5, Gate::Ms10, 177, 0, 0, 10ms},
  };
  ASSERT_EQ(session.start(), StartFailure::None);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    sim.setInputFrequency(c.hz);
    const timing::Nanos before = clock.now();
    const Reading r = session.read(c.gate);
    EXPECT_EQ(r.status, ReadingStatus::Ok);
    EXPECT_EQ(r.gateCode, c.code);
    EXPECT_EQ(r.count, c.count);
    EXPECT_EQ(r.frequencyHz, c.frequency);
    EXPECT_EQ(clock.now() - before, timing::Nanos(c.took));
    // The last gate went out at gateStart and its reply came one gate later.
    EXPECT_NEAR(r.elapsedSeconds - r.gateStartSeconds, r.gateSeconds, 1e-9);
  }
}

TEST_F(SessionTest, RecordsAreNumberedAndStampedFromTheStart) {
  ASSERT_EQ(session.start(), StartFailure::None);
  clock.advance(2s);
  const Reading first = session.read(Gate::Ms100);
  const Reading second = session.read(Gate::Ms100);
  EXPECT_EQ(first.sequence, 1u);
  EXPECT_EQ(second.sequence, 2u);
  EXPECT_DOUBLE_EQ(first.elapsedSeconds, 2.1);
  EXPECT_DOUBLE_EQ(second.elapsedSeconds, 2.2);
  EXPECT_EQ(FormatUtc(second.utcMicros), "2026-12-16T06:01:04.200000Z");
}

TEST_F(SessionTest, LostReplyIsATimeoutNotAZero) {
  ASSERT_EQ(session.start(), StartFailure::None);
  sim.replyFaultNext(ReplyFault::Lost);
  const timing::Nanos before = clock.now();
  const Reading r = session.read(Gate::Ms10);
  EXPECT_EQ(r.status, ReadingStatus::Timeout);
  EXPECT_EQ(r.gateCode, 177);
  EXPECT_EQ(clock.now() - before, timing::Nanos(5000ms));
  EXPECT_TRUE(session.channelOpen());
  // Its reply is still owed: the next reading sends nothing until it cannot
  // come any more, 10 s after its gate, and is a time-out that says so.
  reports.clear();
  const std::size_t sent = sim.gateCodesReceived().size();
  const Reading resync = session.read(Gate::Ms10);
  EXPECT_EQ(resync.status, ReadingStatus::Timeout);
  EXPECT_EQ(sim.gateCodesReceived().size(), sent);
  EXPECT_EQ(clock.now() - before, timing::Nanos(10010ms));
  ASSERT_EQ(reports.faults.size(), 1u);
  EXPECT_EQ(reports.faults[0].kind, report::FaultKind::Timeout);
  EXPECT_EQ(reports.faults[0].text.substr(0, 15), "resynchronised:");
  EXPECT_EQ(session.read(Gate::Ms10).status, ReadingStatus::Ok);
}

TEST_F(SessionTest, UnplugGivesAGapAtOnceThenReconnectMeasuresAgain) {
  ASSERT_EQ(session.start(), StartFailure::None);
  reports.clear();
  sim.scheduleUnplug(clock.now() + 200ms);
  EXPECT_EQ(session.read(Gate::S1).status, ReadingStatus::Gap);
  // The wait ended when the channel closed, not at the time-out.
  EXPECT_LT(session.runSeconds(), 1.0);
  EXPECT_FALSE(session.channelOpen());
  EXPECT_EQ(reports.texts(), (std::vector<std::string>{"KX_GetQueueStatus - General IO Error...",
                                                       "KX_Close - General IO Error..."}));
  EXPECT_TRUE(reports.has(report::FaultKind::ModuleLost));
  // While the module is away a reading is a gap at once, and reconnecting fails.
  const timing::Nanos before = clock.now();
  EXPECT_EQ(session.read(Gate::S1).status, ReadingStatus::Gap);
  EXPECT_EQ(clock.now(), before);
  EXPECT_FALSE(session.reconnect());

  sim.replug();
  EXPECT_TRUE(session.reconnect());
  const Reading r = session.read(Gate::S1);
  EXPECT_EQ(r.status, ReadingStatus::Ok);
  EXPECT_EQ(r.count, 12345678u);
  EXPECT_EQ(r.sequence, 3u);
}

// The calibration is looked up by the serial of the module on channel A at
// the start and at each reconnect; it corrects ok readings and leaves the
// count raw.
TEST_F(SessionTest, CorrectsByTheCalibrationOfTheModuleOnChannelA) {
  sim.setTimebasePpm(23.5);
  std::vector<std::string> asked;
  double offset = 23.5e-6;
  session.setCalibrationLookup([&](const std::string& serial) -> std::optional<Calibration> {
    asked.push_back(serial);
    if (serial != "TV2C0001") return std::nullopt;
    Calibration c;
    c.serial = serial;
    c.offset = offset;
    return c;
  });
  ASSERT_EQ(session.start(), StartFailure::None);
  const Reading r = session.read(Gate::S1);
  ASSERT_EQ(r.status, ReadingStatus::Ok);
  EXPECT_EQ(r.count, 12345387u);  // 12345678 / (1 + 23.5e-6), rounded down
  EXPECT_NEAR(r.frequencyHz, 12345678, r.resolutionHz);
  ASSERT_TRUE(session.calibration());
  EXPECT_EQ(session.calibration()->offset, 23.5e-6);

  sim.unplug();
  EXPECT_EQ(session.read(Gate::S1).status, ReadingStatus::Gap);
  sim.replug();
  offset = 0;  // calibrated anew meanwhile
  ASSERT_TRUE(session.reconnect());
  EXPECT_EQ(session.read(Gate::S1).frequencyHz, 12345387);
  EXPECT_EQ(asked, (std::vector<std::string>{"TV2C0001", "TV2C0001"}));

  // Another module, not calibrated: raw readings.
  sim.setSerial("TV2C0009");
  sim.unplug();
  sim.replug();
  EXPECT_EQ(session.read(Gate::S1).status, ReadingStatus::Gap);
  ASSERT_TRUE(session.reconnect());
  EXPECT_FALSE(session.calibration());
  EXPECT_EQ(session.read(Gate::S1).frequencyHz, 12345387);
}

// A front end that makes a new session for the module (the old one ended)
// finds its channel free, and the old one's end is no fault.
TEST_F(SessionTest, ASessionThatEndsLeavesTheChannelFree) {
  {
    Session first(file, &reports);
    first.setPacer(&pacer);
    ASSERT_EQ(first.start(), StartFailure::None);
    reports.clear();
  }
  EXPECT_TRUE(reports.texts().empty());
  ASSERT_EQ(session.start(), StartFailure::None);
  EXPECT_EQ(session.read(Gate::Ms10).status, ReadingStatus::Ok);
}

// The same loss during a reading taken one pass at a time: the gap is
// stamped with the moment the channel closed, after the reading before it.
TEST_F(SessionTest, UnplugDuringAPassGivesAGapStampedWhenItHappened) {
  ASSERT_EQ(session.start(), StartFailure::None);
  const Reading before = session.read(Gate::Ms10);
  ASSERT_EQ(before.status, ReadingStatus::Ok);
  sim.scheduleUnplug(clock.now() + 200ms);
  session.begin(Gate::S1);
  std::optional<Reading> r;
  while (!(r = session.pass())) clock.advance(1ms);
  EXPECT_EQ(r->status, ReadingStatus::Gap);
  EXPECT_GT(r->elapsedSeconds, before.elapsedSeconds);
  EXPECT_LE(r->gateStartSeconds, r->elapsedSeconds);
  EXPECT_GE(r->gateStartSeconds, before.elapsedSeconds);
  EXPECT_NEAR(r->elapsedSeconds, session.runSeconds(), 0.002);
}

TEST_F(SessionTest, GivingUpEndsTheWaitWithoutACount) {
  ASSERT_EQ(session.start(), StartFailure::None);
  int polls = 0;
  const Reading r = session.read(Gate::S1, [&polls] { return ++polls >= 1; });
  EXPECT_EQ(r.status, ReadingStatus::Timeout);
  EXPECT_LT(session.runSeconds(), 1.0);
}

// Every n-th reply comes late, past the time-out or within it: that request is
// a time-out, and no later reading takes a reply that is not its own. Each
// reading gets its own count (the input moves on by one count per reading).
// A reply that did not come within the time-out is still owed: the reading
// after it sends nothing and is a time-out of its own (a resynchronisation);
// one rejected as late was its request's own, and nothing is owed after it.
TEST_F(SessionTest, LateAndLostRepliesNeverBecomeAnotherReading) {
  struct Case {
    Gate gate;
    double gateSeconds;
    std::chrono::milliseconds lateBy;
    bool lose;
  };
  const std::vector<Case> cases = {
      {Gate::Ms1, 0.001, 6000ms, false}, {Gate::Ms10, 0.01, 6000ms, false},
      {Gate::Ms100, 0.1, 6000ms, false}, {Gate::Ms500, 0.5, 6000ms, false},
      {Gate::S1, 1.0, 6000ms, false},    {Gate::Ms10, 0.01, 1000ms, false},
      {Gate::Ms100, 0.1, 300ms, false},  {Gate::S1, 1.0, 3000ms, false},
      {Gate::Ms1, 0.001, 0ms, true},     {Gate::S1, 1.0, 0ms, true},
  };
  ASSERT_EQ(session.start(), StartFailure::None);
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(GateName(c.gate)) + " late by " + std::to_string(c.lateBy.count()));
    sim.setLateBy(c.lateBy);
    sim.delayEveryNthReply(c.lose ? 0 : 4);
    sim.loseEveryNthReply(c.lose ? 4 : 0);
    int timeouts = 0;
    int resyncs = 0;
    for (uint32_t requests = 0; requests < 16;) {
      const uint32_t expected = 1000 + requests;
      sim.setInputFrequency((expected + 0.5) / c.gateSeconds);
      const std::size_t sent = sim.gateCodesReceived().size();
      const Reading r = session.read(c.gate);
      if (sim.gateCodesReceived().size() == sent) {
        EXPECT_EQ(r.status, ReadingStatus::Timeout);
        ++resyncs;
        continue;
      }
      ++requests;
      if (r.status == ReadingStatus::Timeout) {
        ++timeouts;
        continue;
      }
      ASSERT_EQ(r.status, ReadingStatus::Ok) << "request " << requests;
      EXPECT_EQ(r.count, expected) << "request " << requests;
    }
    // Every fourth of 16 requests in a row: one time-out for each fault.
    EXPECT_EQ(timeouts, 4);
    const bool owed = c.lose || c.lateBy > 5000ms;
    EXPECT_EQ(resyncs > 0, owed);
    EXPECT_LE(resyncs, 4);
    sim.delayEveryNthReply(0);
    sim.loseEveryNthReply(0);
    // Whatever is still on its way has come; the next reading drains it, or
    // settles a reply that the last fault left owed.
    clock.advance(10s);
    EXPECT_NE(session.read(c.gate).status, ReadingStatus::Gap);
  }
  EXPECT_TRUE(reports.has(report::FaultKind::Timeout));
}

TEST_F(SessionTest, FullScaleCountIsAnOverflowNotAFrequency) {
  struct Case {
    double hz;
    Gate gate;
    ReadingStatus status;
    int code;
  };
  const std::vector<Case> cases = {
      {20e6, Gate::S1, ReadingStatus::Overflow, 180},
      {16777215, Gate::S1, ReadingStatus::Overflow, 180},
      {16777214.5, Gate::S1, ReadingStatus::Ok, 180},
      {20e6, Gate::Auto, ReadingStatus::Ok, 176},
      // Above what even the 1 ms gate can count, Auto stays at 1 ms: overflow.
      {2e10, Gate::Auto, ReadingStatus::Overflow, 176},
  };
  ASSERT_EQ(session.start(), StartFailure::None);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.hz);
    sim.setInputFrequency(c.hz);
    const Reading r = session.read(c.gate);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.gateCode, c.code);
    if (c.status == ReadingStatus::Overflow) {
      EXPECT_EQ(r.count, 16777215u);
      EXPECT_EQ(LogLine(r, LogFormat::Csv).substr(LogLine(r, LogFormat::Csv).rfind(',') + 1),
                "overflow\n");
    }
  }
}

// The one reconnect policy: while the module is away, a quiet attempt at most
// once a second; the faults of those attempts reach nobody.
TEST_F(SessionTest, ReconnectsQuietlyAtMostOnceASecond) {
  ASSERT_EQ(session.start(), StartFailure::None);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::NotDue);  // measuring: nothing to do
  sim.unplug();
  EXPECT_EQ(session.read(Gate::Ms10).status, ReadingStatus::Gap);
  reports.clear();
  const uint64_t programmed = sim.calls(Op::PrgName);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::NotDue);  // not a second since the gap
  clock.advance(1s);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::StillLost);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::NotDue);
  EXPECT_GT(sim.calls(Op::PrgName), programmed);
  EXPECT_TRUE(reports.faults.empty());
  sim.replug();
  clock.advance(999ms);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::NotDue);
  clock.advance(1ms);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::Back);
  EXPECT_EQ(session.read(Gate::Ms10).status, ReadingStatus::Ok);
  EXPECT_TRUE(reports.faults.empty());
}

// The configuration file gone while the module is lost (removed by someone
// else): every attempt fails, quietly, saying why, and the first one after
// the file is back brings the module back; a failed attempt leaves nothing
// behind.
TEST_F(SessionTest, AReconnectWithoutItsConfigurationFileComesBackOnceTheFileIsThere) {
  ASSERT_EQ(session.start(), StartFailure::None);
  EXPECT_EQ(session.lastFailure(), StartFailure::None);
  sim.unplug();
  EXPECT_EQ(session.read(Gate::Ms10).status, ReadingStatus::Gap);
  clock.advance(1s);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::StillLost);
  EXPECT_EQ(session.lastFailure(), StartFailure::NoModule);
  sim.replug();
  std::filesystem::remove(file);
  reports.clear();
  for (int i = 0; i < 3; ++i) {
    clock.advance(1s);
    EXPECT_EQ(session.reconnectIfDue(), Reconnect::StillLost) << i;
    EXPECT_EQ(session.lastFailure(), StartFailure::NoConfigurationFile) << i;
  }
  EXPECT_FALSE(session.channelOpen());
  EXPECT_TRUE(reports.faults.empty());
  std::ofstream(file) << "gateware";
  clock.advance(1s);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::Back);
  EXPECT_EQ(session.lastFailure(), StartFailure::None);
  EXPECT_EQ(session.read(Gate::Ms10).status, ReadingStatus::Ok);
}

// A configuration file that is there but cannot be read is no module that
// is missing: start and reconnect both say the file is the trouble.
TEST_F(SessionTest, AnUnreadableConfigurationFileIsTheFilesFault) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  std::filesystem::permissions(file, std::filesystem::perms::none);
  EXPECT_EQ(session.start(), StartFailure::NoConfigurationFile);
  std::filesystem::permissions(file, std::filesystem::perms::owner_read);
  ASSERT_EQ(session.start(), StartFailure::None);
  sim.unplug();
  EXPECT_EQ(session.read(Gate::Ms10).status, ReadingStatus::Gap);
  sim.replug();
  std::filesystem::permissions(file, std::filesystem::perms::none);
  clock.advance(1s);
  EXPECT_EQ(session.reconnectIfDue(), Reconnect::StillLost);
  EXPECT_EQ(session.lastFailure(), StartFailure::NoConfigurationFile);
}

// Two sessions on two modules of one bus, in one process: their readings,
// begun and collected interleaved, each land in their own session, with their
// own module's count and serial; a fault on one leaves the other measuring.
TEST_F(SessionTest, TwoSessionsSideBySideShareNothing) {
  sim::SimBus bus(clock);
  sim::SimModule& first = bus.add();
  sim::SimModule& second = bus.add();
  first.setInputFrequency(1234000);
  second.setInputFrequency(5678000);
  kxlink::SetBackend(&bus);
  tarvoprg::SetBackend(&bus);
  report::FaultSpy faultsA, faultsB;
  Session a(file, &faultsA, "TV2C0001");
  Session b(file, &faultsB, "TV2C0002");
  a.setPacer(&pacer);
  b.setPacer(&pacer);
  ASSERT_EQ(a.start(), StartFailure::None);
  ASSERT_EQ(b.start(), StartFailure::None);
  EXPECT_EQ(a.serialNumber(), "TV2C0001");
  EXPECT_EQ(b.serialNumber(), "TV2C0002");
  EXPECT_NE(&a.module(), &b.module());
  faultsA.clear();  // the first name candidate's miss
  faultsB.clear();

  // One loop drives both: a at 1 ms, b at 10 ms.
  std::vector<Reading> gotA, gotB;
  while (gotA.size() < 20 || gotB.size() < 2) {
    if (!a.reading() && gotA.size() < 20) a.begin(Gate::Ms1);
    if (!b.reading() && gotB.size() < 2) b.begin(Gate::Ms10);
    if (auto next = bus.nextEventTime()) clock.advanceTo(*next);
    if (auto r = a.pass()) gotA.push_back(*r);
    if (auto r = b.pass()) gotB.push_back(*r);
  }
  for (const Reading& r : gotA) {
    EXPECT_EQ(r.status, ReadingStatus::Ok);
    EXPECT_EQ(r.count, 1234u);
  }
  for (const Reading& r : gotB) {
    EXPECT_EQ(r.status, ReadingStatus::Ok);
    EXPECT_EQ(r.count, 56780u);
  }
  EXPECT_EQ(gotA.back().sequence, 20u);
  EXPECT_EQ(gotB.back().sequence, 2u);
  // 20 readings of 1 ms were made while b made 2 of 10 ms: side by side.
  EXPECT_NEAR(gotA.back().elapsedSeconds, gotB.back().elapsedSeconds, 0.0015);

  // Blocking reads interleave too; losing one module leaves the other alone.
  second.unplug();
  EXPECT_EQ(b.read(Gate::Ms10).status, ReadingStatus::Gap);
  EXPECT_FALSE(b.channelOpen());
  const Reading r = a.read(Gate::Ms1);
  EXPECT_EQ(r.status, ReadingStatus::Ok);
  EXPECT_EQ(r.count, 1234u);
  EXPECT_TRUE(a.channelOpen());
  EXPECT_TRUE(faultsB.has(report::FaultKind::ModuleLost));
  EXPECT_TRUE(faultsA.faults.empty());
}

}  // namespace
}  // namespace engine
