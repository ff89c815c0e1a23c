// The meter end to end against the simulated module: start-up, the module-name
// candidates, the configuration failures, Connect, and a driver failure on an
// open channel. The error boxes are real and answered by a DialogRecorder.
#include <QSignalSpy>
#include <QTest>

#include "app/freq_cnt.h"
#include "fpga/bitstream.h"
#include "link/transport.h"
#include "meter_fixture.h"
#include "testsupport/dialog_recorder.h"

using sim::Op;
using testsupport::DialogRecorder;
using testsupport::DisplayedDigits;
using testsupport::MeterFixture;

namespace {

const QString kMissingFile =
    QString::fromLatin1(Freq_Cnt::MissingFileText.data(), Freq_Cnt::MissingFileText.size());
const QString kMissingModule =
    QString::fromLatin1(Freq_Cnt::MissingModuleText.data(), Freq_Cnt::MissingModuleText.size());

// Waits until the spinner has turned `steps` times from its caption now.
bool WaitForReadings(TFreq_Cnt_Top& w, int steps) {
  int seen = 0;
  QString last = w.Label4->text();
  for (int i = 0; i < 2000 && seen < steps; ++i) {
    QTest::qWait(5);
    if (w.Label4->text() != last) {
      last = w.Label4->text();
      ++seen;
    }
  }
  return seen >= steps;
}

// Waits until the module's replies have been read `more` times from now: each
// reply of a fault-free exchange is taken in one read.
bool WaitForReplies(const MeterFixture& f, uint64_t more) {
  const uint64_t target = f.sim->calls(Op::Read) + more;
  return QTest::qWaitFor([&] { return f.sim->calls(Op::Read) >= target; }, 10000);
}

}  // namespace

class TestConnection : public QObject {
  Q_OBJECT
 private slots:
  void measuresFromStartWithSecondCandidate();
  void thirdCandidateNeedsTwoMisses();
  void missingFileShowsThreeBoxesBeforeWindow();
  void absentModuleThenConnectStartsFromThirdName();
  void connectTwiceBeforeTickConfiguresTwiceOpensOnce();
  void driverErrorClosesChannelUntilConnect();
  void noMatchingChannelOffersConnect();
  void unplugThenReplugAndConnect_data();
  void unplugThenReplugAndConnect();
};

void TestConnection::measuresFromStartWithSecondCandidate() {
  MeterFixture f;
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  w.FormCreate();
  QVERIFY(boxes.dialogs().isEmpty());  // configuration succeeded at its first try
  w.show();
  QVERIFY(WaitForReadings(w, 2));

  QCOMPARE(boxes.texts(), QStringList{"<User_Defined> A Not Found ... Tarvo-IC-II B"});
  QCOMPARE(boxes.dialogs().front().title, QStringLiteral("Error"));
  QVERIFY(boxes.dialogs().front().errorIcon);
  QCOMPARE(boxes.dialogs().front().buttons, QStringList{"OK"});
  QCOMPARE(w.module().DeviceName, std::string("Tarvo-IC-II"));
  QVERIFY(w.module().ChannelOpen);
  QVERIFY(!w.Button1->isVisible());
  // 12,345,678 Hz in Auto: 12,345 counts in the 1 ms gate.
  QCOMPARE(DisplayedDigits(w), QStringLiteral("12.3450"));
  QCOMPARE(w.Label3->text(), QStringLiteral("MHz"));
  QCOMPARE(w.Label2->text(), QStringLiteral("1 ms"));
  QCOMPARE(f.sim->latencyTimer(), uint8_t{1});
  // The picture of the measuring meter in docs/window.png comes from here
  // (METER_GRAB_DIR=docs, see HACKING.md).
  if (const QByteArray dir = qgetenv("METER_GRAB_DIR"); !dir.isEmpty()) {
    QVERIFY(w.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/window.png")));
  }
}

void TestConnection::thirdCandidateNeedsTwoMisses() {
  MeterFixture f;
  f.sim->setModuleName("TarvoIC-II");
  f.sim->setInputFrequency(50000);
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  w.FormCreate();
  w.show();
  QVERIFY(WaitForReadings(w, 1));
  QCOMPARE(boxes.texts(), (QStringList{"<User_Defined> A Not Found ... TarvoIC-II B",
                                       "Tarvo-IC-II A Not Found ... TarvoIC-II B"}));
  QCOMPARE(w.module().DeviceName, std::string("TarvoIC-II"));
  QCOMPARE(DisplayedDigits(w), QStringLiteral("50.0000"));
  QCOMPARE(w.Label3->text(), QStringLiteral("KHz"));
  QCOMPARE(w.Label2->text(), QStringLiteral("100 ms"));
}

void TestConnection::missingFileShowsThreeBoxesBeforeWindow() {
  MeterFixture f(/*withBitstream=*/false);
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  bool windowShownDuringBox = false;
  boxes.onDialog([&](const testsupport::RecordedDialog&) {
    windowShownDuringBox = windowShownDuringBox || w.isVisible();
  });
  w.FormCreate();
  QCOMPARE(boxes.texts(), (QStringList{kMissingFile, kMissingFile, kMissingFile}));
  QVERIFY(!windowShownDuringBox);
  QCOMPARE(f.sim->calls(Op::PrgName), uint64_t{0});
  w.show();
  QTRY_VERIFY(w.Button1->isVisible());
  QVERIFY(!w.Timer2->isActive());
  QCOMPARE(w.Label2->text(), QStringLiteral("1 ms"));
  QCOMPARE(w.Label3->text(), QStringLiteral("MHz"));
}

void TestConnection::absentModuleThenConnectStartsFromThirdName() {
  MeterFixture f;
  f.sim->setAttached(false);
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  w.FormCreate();
  QCOMPARE(boxes.texts(), (QStringList{kMissingModule, kMissingModule, kMissingModule}));
  QCOMPARE(w.module().DeviceName, std::string("TarvoIC-II"));
  w.show();
  QTRY_VERIFY(w.Button1->isVisible());

  boxes.clear();
  f.sim->setAttached(true);
  QTest::mouseClick(w.Button1, Qt::LeftButton);
  QVERIFY(WaitForReadings(w, 1));
  // Configured at the first try; the channel phase starts from "TarvoIC-II".
  QCOMPARE(boxes.texts(), QStringList{"TarvoIC-II A Not Found ... Tarvo-IC-II B"});
  QCOMPARE(w.module().DeviceName, std::string("Tarvo-IC-II"));
  QVERIFY(!w.Button1->isVisible());
}

void TestConnection::connectTwiceBeforeTickConfiguresTwiceOpensOnce() {
  MeterFixture f;
  f.sim->setAttached(false);
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  w.FormCreate();
  w.show();
  QTRY_VERIFY(w.Button1->isVisible());
  f.sim->setAttached(true);
  w.module().DeviceName = Freq_Cnt::SecondDeviceName;  // no miss, so no box
  const uint64_t programmed = f.sim->calls(Op::PrgProgram);
  const uint64_t listed = f.sim->calls(Op::ListCount);
  boxes.clear();
  w.Button1Click();
  w.Button1Click();  // before Timer1 has ticked
  QCOMPARE(f.sim->calls(Op::PrgProgram), programmed + 2);
  QVERIFY(WaitForReadings(w, 1));
  QCOMPARE(f.sim->calls(Op::ListCount), listed + 1);
  QVERIFY(boxes.dialogs().isEmpty());
}

void TestConnection::driverErrorClosesChannelUntilConnect() {
  MeterFixture f;
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  w.FormCreate();
  w.show();
  QVERIFY(WaitForReadings(w, 1));
  boxes.clear();

  f.sim->failNext(Op::Write, KX_IO_ERROR);
  QTRY_VERIFY(w.Button1->isVisible());
  QCOMPARE(boxes.texts(), QStringList{"KX_Write - General IO Error..."});
  QVERIFY(!w.module().ChannelOpen);
  // The cycles go on without a channel: each ends in its time-out, a zero
  // reading at the next longer gate, and the spinner standing still.
  const QString spinner = w.Label4->text();
  QTRY_COMPARE(DisplayedDigits(w), QStringLiteral("0.00000"));
  QTRY_COMPARE(w.Label2->text(), QStringLiteral("10 ms"));
  QCOMPARE(w.Label3->text(), QStringLiteral("Hz"));
  QCOMPARE(w.Label4->text(), spinner);

  QTest::mouseClick(w.Button1, Qt::LeftButton);
  QVERIFY(WaitForReadings(w, 2));
  QVERIFY(w.module().ChannelOpen);
  QVERIFY(!w.Button1->isVisible());
  QCOMPARE(DisplayedDigits(w), QStringLiteral("12.3450"));
  QCOMPARE(boxes.texts(), QStringList{"KX_Write - General IO Error..."});
}

void TestConnection::noMatchingChannelOffersConnect() {
  MeterFixture f;
  f.sim->setModuleName("Other-Module");
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  w.FormCreate();
  w.show();
  QTRY_COMPARE(boxes.dialogs().size(), 3);
  QCOMPARE(boxes.texts().last(), QStringLiteral("TarvoIC-II A Not Found ... Other-Module B"));
  QTRY_VERIFY(w.Button1->isVisible());
  QVERIFY(!w.module().ChannelOpen);
}

void TestConnection::unplugThenReplugAndConnect_data() {
  QTest::addColumn<int>("replugAfterMs");
  QTest::addColumn<bool>("connectWhileOut");
  QTest::addColumn<bool>("firstOpenFails");
  QTest::addColumn<QStringList>("connectBoxes");
  QTest::newRow("replugged before Connect") << 3000 << false << false << QStringList{};
  // The failed configuration leaves the third candidate name, which misses
  // before the second one opens the channel.
  QTest::newRow("Connect while out, then again")
      << 60000 << true << false
      << QStringList{kMissingModule, kMissingModule, kMissingModule,
                     "TarvoIC-II A Not Found ... Tarvo-IC-II B"};
  // The failed open is tried again with the second candidate, the same name.
  QTest::newRow("first open after the replug fails")
      << 3000 << false << true
      << QStringList{"Open_USB_Device_By_Serial_Number - Device Not Opened..."};
}

// The module is pulled out while a reply is awaited and comes back later; the
// handle that vanished with it is closed once, by the close that failed, and
// no box after those of the unplug speaks of it.
void TestConnection::unplugThenReplugAndConnect() {
  QFETCH(int, replugAfterMs);
  QFETCH(bool, connectWhileOut);
  QFETCH(bool, firstOpenFails);
  QFETCH(QStringList, connectBoxes);

  MeterFixture f;
  DialogRecorder boxes;
  TFreq_Cnt_Top w;
  f.attach(w);
  w.FormCreate();
  w.show();
  QVERIFY(WaitForReplies(f, 1));
  boxes.clear();
  const uint64_t closes = f.sim->calls(Op::Close);

  // Half-way through the next exchange's 1 ms gate.
  const timing::Nanos unplugAt = f.clock.now() + std::chrono::microseconds(500);
  const timing::Nanos replugAt = unplugAt + std::chrono::milliseconds(replugAfterMs);
  f.sim->scheduleUnplug(unplugAt, std::chrono::milliseconds(replugAfterMs));
  QTRY_VERIFY(w.Button1->isVisible());
  const QStringList unplugBoxes{"KX_GetQueueStatus - General IO Error...",
                                "KX_Close - General IO Error..."};
  QCOMPARE(boxes.texts(), unplugBoxes);
  QVERIFY(!w.module().ChannelOpen);

  if (connectWhileOut) {
    QVERIFY(f.clock.now() < replugAt);
    QTest::mouseClick(w.Button1, Qt::LeftButton);
    QCOMPARE(boxes.texts().size(), unplugBoxes.size() + 3);
    QTRY_VERIFY(w.Button1->isVisible());
  }
  // The cycles go on without a channel, each to its time-out; the module is
  // back at the first call after the replug time.
  QVERIFY(QTest::qWaitFor([&] { return f.clock.now() >= replugAt; }, 10000));
  if (firstOpenFails) f.sim->failNext(Op::Open, KX_DEVICE_NOT_OPENED);
  QTest::mouseClick(w.Button1, Qt::LeftButton);
  QVERIFY(WaitForReplies(f, 2));

  QCOMPARE(boxes.texts(), unplugBoxes + connectBoxes);
  QCOMPARE(f.sim->calls(Op::Close), closes + 1);
  QVERIFY(w.module().ChannelOpen);
  QVERIFY(!w.Button1->isVisible());
  QCOMPARE(DisplayedDigits(w), QStringLiteral("12.3450"));
}

QTEST_MAIN(TestConnection)
#include "tst_connection.moc"
