// One count exchange against the simulated module: the reply, its faults, the
// time-out, a closed channel, and the event-loop wait on the real clock.
#include <unistd.h>

#include <QElapsedTimer>
#include <QTimer>
#include <QtTest>
#include <array>
#include <chrono>
#include <vector>

#include "kxlink/kxlink.h"
#include "measure/exchange.h"
#include "testsupport/sim_bench.h"

using measuretest::SimBench;
using sim::Op;
using sim::ReplyFault;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(ReplyFault)

namespace {

constexpr double InputHz = 1234567.0;
constexpr qint64 TimeoutMs = 5000;

qint64 Ms(timing::Nanos t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(t).count();
}

std::vector<uint8_t> Codes(const SimBench& bench) {
  return bench.sim.gateCodesReceived();
}

// The manual pacer, counting the pauses between the passes of a reply wait.
class CountingPacer final : public Freq_Cnt::Pacer {
 public:
  explicit CountingPacer(timing::ManualClock& clock) : inner_(clock) {}
  timing::Clock& clock() override { return inner_.clock(); }
  void pause(int fd, timing::Nanos deadline) override {
    ++pauses;
    inner_.pause(fd, deadline);
  }
  int pauses = 0;

 private:
  Freq_Cnt::ManualPacer inner_;
};

}  // namespace

class ExchangeTest : public QObject {
  Q_OBJECT

 private slots:
  void replies_data();
  void replies();
  void noReplyEndsAtFirstPassPastTimeout();
  void replyInTheTimeoutPass_data();
  void replyInTheTimeoutPass();
  void closedChannelSendsNothing();
  void failedWriteWaitsAsClosed();
  void lateReplyEndsNextExchange();
  void failedReadStopsWatchingTheDevice();
  void noReadinessDescriptor_data();
  void noReadinessDescriptor();
  void eventLoopPacerReading_data();
  void eventLoopPacerReading();
  void eventLoopPacerWakes();
};

void ExchangeTest::replies_data() {
  QTest::addColumn<int>("gate");
  QTest::addColumn<ReplyFault>("fault");
  QTest::addColumn<int>("result");
  QTest::addColumn<qint64>("waitedMs");

  constexpr int half = 617283;  // 1,234,567 Hz for 0.5 s
  QTest::newRow("1 s gate") << 180 << ReplyFault::None << 1234567 << qint64{1000};
  QTest::newRow("1 ms gate") << 176 << ReplyFault::None << 1234 << qint64{1};
  // Four reads 2 ms apart put together as one reply.
  QTest::newRow("split over reads") << 178 << ReplyFault::Split << 123456 << qint64{106};
  // The 01 group dropped: the rest is summed and the tag-11 byte ends it.
  QTest::newRow("byte missing") << 179 << ReplyFault::Missing << half - ((half >> 6) & 63) * 64
                                << qint64{500};
  // A whole reply followed by the start of another leaves the end flag clear.
  QTest::newRow("start of another reply") << 177 << ReplyFault::Extra << -1 << TimeoutMs;
  QTest::newRow("lost") << 177 << ReplyFault::Lost << -1 << TimeoutMs;
  QTest::newRow("late") << 176 << ReplyFault::Late << -1 << TimeoutMs;
}

void ExchangeTest::replies() {
  QFETCH(int, gate);
  QFETCH(ReplyFault, fault);
  QFETCH(int, result);
  QFETCH(qint64, waitedMs);

  SimBench bench;
  QVERIFY(bench.open());
  bench.sim.setInputFrequency(InputHz);
  bench.sim.replyFaultNext(fault);
  const timing::Nanos t0 = bench.clock.now();

  QCOMPARE(bench.measureCount(gate), result);
  QCOMPARE(Ms(bench.since(t0)), waitedMs);
  QCOMPARE(Codes(bench), std::vector<uint8_t>{static_cast<uint8_t>(gate)});
}

void ExchangeTest::noReplyEndsAtFirstPassPastTimeout() {
  SimBench bench;
  QVERIFY(bench.open());
  bench.sim.replyFaultNext(ReplyFault::Lost);
  const uint64_t queriesBefore = bench.sim.calls(Op::QueueStatus);
  const timing::Nanos t0 = bench.clock.now();

  QCOMPARE(bench.measureCount(176), -1);
  // Exactly 5000 ms: the pass that reaches the time-out ends the wait, and the
  // wait sleeps between passes instead of polling (one pass at the send, one at
  // the deadline).
  QCOMPARE(bench.since(t0), timing::Nanos(5000ms));
  QCOMPARE(bench.sim.calls(Op::QueueStatus) - queriesBefore, uint64_t{2});
}

void ExchangeTest::replyInTheTimeoutPass_data() {
  QTest::addColumn<qint64>("lateByNs");
  QTest::addColumn<int>("result");
  // The 1 ms gate's reply comes due 1 ms + lateBy after the send.
  constexpr qint64 dueAtTimeout = std::chrono::nanoseconds(4999ms).count();
  QTest::newRow("ends in the time-out pass") << dueAtTimeout << 1234;
  QTest::newRow("one ns after the time-out") << dueAtTimeout + 1 << -1;
}

void ExchangeTest::replyInTheTimeoutPass() {
  QFETCH(qint64, lateByNs);
  QFETCH(int, result);

  SimBench bench;
  QVERIFY(bench.open());
  bench.sim.setInputFrequency(InputHz);
  bench.sim.setLateBy(timing::Nanos(lateByNs));
  bench.sim.replyFaultNext(ReplyFault::Late);
  const timing::Nanos t0 = bench.clock.now();

  QCOMPARE(bench.measureCount(176), result);
  QCOMPARE(bench.since(t0), timing::Nanos(5000ms));
}

void ExchangeTest::closedChannelSendsNothing() {
  SimBench bench;  // the channel is never opened
  const timing::Nanos t0 = bench.clock.now();

  QCOMPARE(bench.measureCount(178), -1);
  QCOMPARE(bench.since(t0), timing::Nanos(5000ms));
  QVERIFY(Codes(bench).empty());
  QCOMPARE(bench.sim.calls(Op::Write), uint64_t{0});
  QCOMPARE(bench.sim.calls(Op::QueueStatus), uint64_t{0});
}

void ExchangeTest::failedWriteWaitsAsClosed() {
  SimBench bench;
  QVERIFY(bench.open());
  bench.sim.failNext(Op::Write, KX_IO_ERROR);
  const timing::Nanos t0 = bench.clock.now();

  QCOMPARE(bench.measureCount(176), -1);
  QCOMPARE(bench.since(t0), timing::Nanos(5000ms));
  QVERIFY(!bench.module.ChannelOpen);
  QCOMPARE(bench.faults.texts().size(), std::size_t{1});
  QVERIFY(bench.faults.texts().front().starts_with("KX_Write"));
  QVERIFY(bench.faults.has(report::FaultKind::ModuleLost));
}

void ExchangeTest::failedReadStopsWatchingTheDevice() {
  SimBench bench;
  QVERIFY(bench.open());
  bench.sim.failNext(Op::Read, KX_IO_ERROR);
  const uint64_t watchedBefore = bench.sim.calls(Op::ReadyDescriptor);

  QCOMPARE(bench.measureCount(176), -1);
  QCOMPARE(bench.faults.texts(), std::vector<std::string>{"KX_Read - General IO Error..."});
  // The reply still waits in the device, readable, but after the failed read
  // nothing will collect it: the wait sleeps on the deadline alone instead of
  // waking on the device every pass. Only the pass before the read watched it.
  QCOMPARE(bench.sim.calls(Op::ReadyDescriptor) - watchedBefore, uint64_t{1});
}

void ExchangeTest::noReadinessDescriptor_data() {
  QTest::addColumn<int>("gate");
  QTest::addColumn<bool>("readFails");
  QTest::addColumn<int>("result");
  QTest::addColumn<qint64>("waitedMs");
  QTest::addColumn<int>("pauses");
  // Without a descriptor to wake on, the wait polls every millisecond and
  // takes the reply in the pass after it came, not at the time-out.
  QTest::newRow("1 ms gate") << 176 << false << 1234 << qint64{1} << 1;
  QTest::newRow("1 s gate") << 180 << false << 1234567 << qint64{1000} << 1000;
  // After a failed read nothing is collected: no polling, one sleep to the
  // deadline.
  QTest::newRow("read failed") << 176 << true << -1 << TimeoutMs << 2;
}

// The driver gives no readiness descriptor for the open channel.
void ExchangeTest::noReadinessDescriptor() {
  QFETCH(int, gate);
  QFETCH(bool, readFails);
  QFETCH(int, result);
  QFETCH(qint64, waitedMs);
  QFETCH(int, pauses);

  SimBench bench;
  CountingPacer pacer(bench.clock);
  QVERIFY(bench.open());
  bench.sim.setInputFrequency(InputHz);
  bench.sim.failAlways(Op::ReadyDescriptor, KX_IO_ERROR);
  if (readFails) bench.sim.failNext(Op::Read, KX_IO_ERROR);
  const timing::Nanos t0 = bench.clock.now();

  QCOMPARE(Freq_Cnt::MeasureCount(bench.module, pacer, gate), result);
  QCOMPARE(Ms(bench.since(t0)), waitedMs);
  QCOMPARE(pacer.pauses, pauses);
  QCOMPARE(bench.faults.texts(), readFails
                                     ? std::vector<std::string>{"KX_Read - General IO Error..."}
                                     : std::vector<std::string>{});
}

void ExchangeTest::lateReplyEndsNextExchange() {
  SimBench bench;
  QVERIFY(bench.open());
  bench.sim.setInputFrequency(1000.0);
  bench.sim.replyFaultNext(ReplyFault::Late);  // due 1 s + 6 s after the send
  QCOMPARE(bench.measureCount(180), -1);

  // The next cycle starts after the late reply has come: its first pass reads
  // it and ends with the late count (1000 at 1 s), not its own (1 at 1 ms).
  bench.clock.advance(3s);
  const timing::Nanos t1 = bench.clock.now();
  QCOMPARE(bench.measureCount(176), 1000);
  QCOMPARE(bench.since(t1), timing::Nanos::zero());
  QCOMPARE(Codes(bench), (std::vector<uint8_t>{180, 176}));
}

void ExchangeTest::eventLoopPacerReading_data() {
  QTest::addColumn<int>("gate");
  QTest::addColumn<int>("result");
  QTest::newRow("1 ms") << 176 << 1000;
  QTest::newRow("100 ms") << 178 << 100000;
}

// The meter's own wait on the real clock: the reply's readiness descriptor
// wakes it. Bounds are generous; this checks function, not speed.
void ExchangeTest::eventLoopPacerReading() {
  QFETCH(int, gate);
  QFETCH(int, result);

  timing::SteadyClock clock;
  sim::SimModule sim(clock);
  Freq_Cnt::EventLoopPacer pacer;
  Freq_Cnt::Module module;
  kxlink::SetBackend(&sim);
  sim.setFpgaConfigured(true);
  sim.setInputFrequency(1e6);
  QVERIFY(Freq_Cnt::OpenChannelByDescription(module, "Tarvo-IC-II"));
  const uint64_t queriesBefore = sim.calls(Op::QueueStatus);

  QElapsedTimer elapsed;
  elapsed.start();
  const int32_t count = Freq_Cnt::MeasureCount(module, pacer, gate);
  const qint64 waited = elapsed.elapsed();
  const uint64_t passes = sim.calls(Op::QueueStatus) - queriesBefore;

  kxlink::SetBackend(nullptr);

  QCOMPARE(count, result);
  // Woken by the reply rather than by the 5 s deadline...
  QVERIFY2(waited < 2500, qPrintable(QString::number(waited)));
  // ...and asleep in between: a polling wait makes thousands of passes in 100 ms.
  QVERIFY2(passes < 200, qPrintable(QString::number(passes)));
}

void ExchangeTest::eventLoopPacerWakes() {
  Freq_Cnt::EventLoopPacer pacer;
  timing::Clock& clock = pacer.clock();

  // No descriptor and nothing pending: returns at its deadline.
  timing::Nanos t0 = clock.now();
  pacer.pause(-1, t0 + 30ms);
  QVERIFY(clock.now() - t0 < 2s);

  // A deadline already past returns at once.
  pacer.pause(-1, clock.now() - 1ms);

  // An event wakes it long before a far deadline.
  bool fired = false;
  QTimer::singleShot(0, [&fired] { fired = true; });
  t0 = clock.now();
  pacer.pause(-1, t0 + 60s);
  QVERIFY(fired);
  QVERIFY(clock.now() - t0 < 5s);

  // A readable descriptor wakes it too.
  std::array<int, 2> fds{};
  QCOMPARE(::pipe(fds.data()), 0);
  const char byte = 'x';
  QCOMPARE(::write(fds[1], &byte, 1), ssize_t{1});
  t0 = clock.now();
  pacer.pause(fds[0], t0 + 60s);
  QVERIFY(clock.now() - t0 < 5s);
  pacer.pause(-1, clock.now() + 1ms);  // the notifier is idle without a descriptor
  ::close(fds[0]);
  ::close(fds[1]);
}

QTEST_MAIN(ExchangeTest)
#include "exchange_test.moc"
