// Two modules on the real Linux backend, as a recording session finds them:
// channel A chosen by serial number through (emulated) udev, the readings
// through that module's tty and no other. The far end of each emulated tty
// answers like the counter gateware; configuration goes through the
// simulated bus's programming side, the maker's library not being here.
// Runs under umockdev-wrapper.
// glib (through umockdev) before Qt, whose keyword macros clash with it.
#include "umockdev_bed.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#include "engine/session.h"
#include "kxlink/backend.h"
#include "kxlink/linux_backend.h"
#include "report/report.h"
#include "sim/sim_bus.h"
#include "tarvoprg/backend.h"
#include "timing/clock.h"
#include "tty_gateware.h"

class SessionTtyTest : public QObject {
  Q_OBJECT
 private slots:
  void serialChoosesTheModuleAndItsTty();
};

void SessionTtyTest::serialChoosesTheModuleAndItsTty() {
  QVERIFY2(kxlinktest::RunningUnderUmockdev(), "run this test under umockdev-wrapper");
  kxlinktest::TestBed bed;
  std::string error;
  QVERIFY2(bed.load(error), error.c_str());
  QVERIFY2(bed.addSecondModule(error), error.c_str());

  std::unique_ptr<kxlink::Backend> usb = kxlink::MakeLinuxBackend();
  kxlink::SetBackend(usb.get());
  timing::SteadyClock clock;
  sim::SimBus programmer(clock);  // only its programming side is used
  programmer.add().setSerial("TV2041");
  programmer.add().setSerial("TV2042");
  tarvoprg::SetBackend(&programmer);
  QTemporaryDir workDir;
  const QString rbf = workDir.filePath(QStringLiteral("freq_cnt_top.rbf"));
  QFile bitstream(rbf);
  QVERIFY(bitstream.open(QIODevice::WriteOnly) && bitstream.write("bitstream") > 0);
  bitstream.close();

  kxlinktest::TtyGateware first(bed.farEnd("/dev/ttyUSB0"), 1e6);
  kxlinktest::TtyGateware second(bed.farEnd("/dev/ttyUSB5"), 2e6);
  {
    report::FaultSpy faults;
    engine::Session session(rbf.toStdString(), &faults, "TV2042");
    QCOMPARE(int(session.start()), int(engine::StartFailure::None));
    QCOMPARE(session.serialNumber(), std::string("TV2042"));
    for (int i = 0; i < 3; ++i) {
      const engine::Reading r = session.read(engine::Gate::Ms1);
      QCOMPARE(int(r.status), int(engine::ReadingStatus::Ok));
      QCOMPARE(r.count, 2000u);
    }
    QCOMPARE(second.received.size(), std::size_t{3});
    QVERIFY(first.received.empty());
    QVERIFY(!faults.has(report::FaultKind::ModuleLost));
  }
  {
    // Without a serial number the first module found is measured.
    engine::Session session(rbf.toStdString(), nullptr);
    QCOMPARE(int(session.start()), int(engine::StartFailure::None));
    QCOMPARE(session.serialNumber(), std::string("TV2041"));
    QCOMPARE(session.read(engine::Gate::Ms1).count, 1000u);
  }
  QCOMPARE(first.writeFailures + second.writeFailures, 0);
  tarvoprg::SetBackend(nullptr);
  kxlink::SetBackend(nullptr);
}

QTEST_MAIN(SessionTtyTest)
#include "session_tty_test.moc"
