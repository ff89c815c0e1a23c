// The real meter's channel path through a tty: the main window, its connection
// sequence and measurement cycles on the real clock and event loop, with the
// Linux backend finding channel A through (emulated) udev and talking to it
// through the tty layer. The far end of the emulated tty answers like the
// counter gateware. Configuration goes through the simulated module's
// programming side, the maker's library not being here. Runs under
// umockdev-wrapper.
// glib (through umockdev) before Qt, whose keyword macros clash with it.
#include "umockdev_bed.h"

#include <fcntl.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QSocketNotifier>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <array>
#include <memory>
#include <optional>

#include "app/freq_cnt.h"
#include "kxlink/backend.h"
#include "kxlink/linux_backend.h"
#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "meter_fixture.h"
#include "sim/sim_module.h"
#include "tarvoprg/backend.h"
#include "testsupport/dialog_recorder.h"
#include "timing/clock.h"
#include "tty_gateware.h"

namespace {

constexpr double kInputHz = 12345678.0;

}  // namespace

class MeterTtyTest : public QObject {
  Q_OBJECT
 private slots:
  void measuresThroughTheTtyOfChannelA();
};

void MeterTtyTest::measuresThroughTheTtyOfChannelA() {
  QVERIFY2(kxlinktest::RunningUnderUmockdev(), "run this test under umockdev-wrapper");
  kxlinktest::TestBed bed;
  std::string error;
  QVERIFY2(bed.load(error), error.c_str());

  std::unique_ptr<kxlink::Backend> usb = kxlink::MakeLinuxBackend();
  kxlink::SetBackend(usb.get());
  timing::SteadyClock clock;
  sim::SimModule programmer(clock);  // only its programming side is used
  tarvoprg::SetBackend(&programmer);
  QTemporaryDir workDir;
  const QString previousDir = QDir::currentPath();
  QDir::setCurrent(workDir.path());
  QFile bitstream(workDir.filePath(QStringLiteral("freq_cnt_top.rbf")));
  QVERIFY(bitstream.open(QIODevice::WriteOnly) && bitstream.write("bitstream") > 0);
  bitstream.close();

  {
    testsupport::DialogRecorder boxes;
    TFreq_Cnt_Top w;
    QStringList spinnerAtCode;  // what the spinner shows as each gate code comes
    kxlinktest::TtyGateware gateware(bed.farEnd("/dev/ttyUSB0"), kInputHz,
                                     [&] { spinnerAtCode << w.Label4->text(); });
    w.FormCreate();
    w.show();
    // Two readings, each 12,345 counts in the 1 ms gate of Auto, and the
    // third gate code: the spinner has turned once for each reading.
    QVERIFY(QTest::qWaitFor([&] { return gateware.received.size() >= 3; }, 10000));
    QCOMPARE(spinnerAtCode.mid(0, 3), (QStringList{"-", "\\", "|"}));
    QCOMPARE(gateware.writeFailures, 0);
    QVERIFY(w.module().ChannelOpen);
    QCOMPARE(w.module().DeviceName, std::string("Tarvo-IC-II"));
    QCOMPARE(boxes.dialogs().size(), 1);
    QVERIFY(boxes.texts().first().startsWith(QStringLiteral("<User_Defined> A Not Found ... ")));
    QVERIFY(!w.Button1->isVisible());
    QCOMPARE(testsupport::DisplayedDigits(w), QStringLiteral("12.3450"));
    QCOMPARE(w.Label3->text(), QStringLiteral("MHz"));
    QCOMPARE(w.Label2->text(), QStringLiteral("1 ms"));
    QCOMPARE(gateware.received.front(), uint8_t{176});
    Freq_Cnt::CloseChannel(w.module());
  }

  QDir::setCurrent(previousDir);
  tarvoprg::SetBackend(nullptr);
  kxlink::SetBackend(nullptr);
}

QTEST_MAIN(MeterTtyTest)
#include "meter_tty_test.moc"
