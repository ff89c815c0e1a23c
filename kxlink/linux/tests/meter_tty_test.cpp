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
#include "tarvoprg/backend.h"
#include "tarvosim/sim_module.h"
#include "testsupport/dialog_recorder.h"
#include "timing/clock.h"

namespace {

constexpr double kInputHz = 12345678.0;

// The counter gateware on the far end of a tty: each gate code is answered,
// once its gate time has passed, with the count in four tagged bytes. It notes
// what the meter's spinner shows when each code comes: the meter sends the
// next code only after it has shown the reading of the last one.
class TtyGateware : public QObject {
 public:
  TtyGateware(int fd, const QLabel& spinner)
      : fd_(fd), spinner_(spinner), notifier_(fd, QSocketNotifier::Read) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
    connect(&notifier_, &QSocketNotifier::activated, this, &TtyGateware::receive);
  }
  std::vector<uint8_t> received;
  QStringList spinnerAtCode;

 private:
  void receive() {
    uint8_t buffer[64];
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    for (ssize_t i = 0; i < n; ++i) {
      const uint8_t code = buffer[i];
      received.push_back(code);
      spinnerAtCode << spinner_.text();
      const std::optional<timing::Nanos> gate = tarvosim::SimModule::GateTime(code);
      if (!gate) continue;
      const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(*gate);
      const auto count = static_cast<uint32_t>(kInputHz * static_cast<double>(ms.count()) / 1000);
      QTimer::singleShot(ms, Qt::PreciseTimer, this, [this, count] {
        const std::array<uint8_t, 4> reply = tarvosim::SimModule::EncodeReply(count);
        QVERIFY(::write(fd_, reply.data(), reply.size()) == 4);
      });
    }
  }
  int fd_;
  const QLabel& spinner_;
  QSocketNotifier notifier_;
};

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
  tarvosim::SimModule programmer(clock);  // only its programming side is used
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
    TtyGateware gateware(bed.farEnd("/dev/ttyUSB0"), *w.Label4);
    w.FormCreate();
    w.show();
    // Two readings, each 12,345 counts in the 1 ms gate of Auto, and the
    // third gate code: the spinner has turned once for each reading.
    QVERIFY(QTest::qWaitFor([&] { return gateware.received.size() >= 3; }, 10000));
    QCOMPARE(gateware.spinnerAtCode.mid(0, 3), (QStringList{"-", "\\", "|"}));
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
