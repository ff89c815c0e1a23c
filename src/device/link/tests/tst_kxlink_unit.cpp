// The driver wrapper against the simulated module: status boxes, name-buffer
// handling, the transfer routines and the bounds of the fixed buffers.
#include <QtTest>
#include <algorithm>
#include <memory>
#include <string>

#include "link/kxlink_unit.h"
#include "link_fixture.h"

using namespace KXLinkUnit;
using sim::Op;

namespace {

// Names the wrapper routines that can be fed a failing status, so that a table row can carry one
// as data. failingRoutine_data() pairs each value with the simulated operation that fails, and
// CallRoutine() turns the value back into a call, which lets one test body cover routines with
// different signatures.
enum class Routine {
  DeviceCount,
  SerialNo,
  Description,
  Open,
  Close,
  QueueStatus,
  Write,
  Read,
  Latency,
  ReadyDescriptor
};

// Calls one routine and returns its status (the transfer routines: LastIoStatus).
uint32_t CallRoutine(Freq_Cnt::Module& m, Routine routine) {
  // A new Routine value needs a case here too: without one it would reach the return 0 after the
  // switch, which the test reads as success.
  switch (routine) {
    case Routine::DeviceCount:
      return GetKXDeviceCount(m);
    case Routine::SerialNo:
      return GetKXDeviceSerialNo(m, 0);
    case Routine::Description:
      return GetKXDeviceDescription(m, 0);
    case Routine::Open:
      return Open_USB_Device_By_Serial_Number(m, "TV-SERIAL");
    case Routine::Close:
      return Close_USB_Device(m);
    case Routine::QueueStatus:
      return Get_USB_Device_QueueStatus(m);
    case Routine::Write:
      // A transfer returns a byte count, so its status has to be taken from LastIoStatus straight
      // after the call.
      Write_USB_Device_Buffer(m, 1);
      return m.LastIoStatus;
    case Routine::Read:
      Read_USB_Device_Buffer(m, 4);
      return m.LastIoStatus;
    case Routine::Latency:
      return Set_USB_Device_LatencyTimer(m, 1);
    case Routine::ReadyDescriptor:
      // The result here is a descriptor, with -1 for failure, so it is folded into a status of 1
      // or 0. The table row must therefore inject status 1; another failing status would still
      // come back as 1.
      return Get_USB_Device_ReadyDescriptor(m) == -1 ? 1u : 0u;
  }
  return 0;
}

}  // namespace

// Qt can only store these enums in a test table column once they are declared as metatypes, and
// the macro has to stand at global scope.
Q_DECLARE_METATYPE(Routine)
Q_DECLARE_METATYPE(Op)

class KXLinkUnitTest : public QObject {
  Q_OBJECT

 private:
  // Built anew by init() before each test row and released by cleanup(), so injected faults,
  // buffer contents and an open handle do not carry over. m() is valid only between the two.
  std::unique_ptr<linktest::LinkRig> rig_;
  Freq_Cnt::Module& m() { return rig_->module; }

  // A QCOMPARE that fails in a helper returns from the helper only: the failure is recorded, but
  // the calling test runs on. Helpers stay out of the private slots section, because Qt would run
  // them as tests.
  void openChannelA() {
    QCOMPARE(Open_USB_Device_By_Serial_Number(m(), rig_->sim.moduleSerial() + "A"), 0u);
  }
  void expectFaults(const QStringList& texts) { rig_->expectFaults(texts); }

 private slots:
  void init() { rig_ = std::make_unique<linktest::LinkRig>(); }
  void cleanup() { rig_.reset(); }

  void statusBox_data() {
    QTest::addColumn<QString>("routine");
    QTest::addColumn<uint>("status");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<QString>("text");
    // Ordered by status, so status 4 reads expected[3], the general IO error. The texts are
    // compared exactly, including their uneven spacing and the missing dash for statuses 8 and 9.
    const char* const expected[] = {
        "KX_Write - Invalid Handle...",
        "KX_Write - Device Not Found....",
        "KX_Write - Device Not Opened...",
        "KX_Write - General IO Error...",
        "KX_Write - Insufficient Resources...",
        "KX_Write - Invalid Parameter ...",
        "KX_Write - Invalid baud rate ...",
        "KX_Write Device not opened for erase  ...",
        "KX_Write Device not opened for write ...",
        "KX_Write - Failed to write ...",
        "KX_Write - EEPROM read Failed ...",
        "KX_Write - EEPROM write failed ...",
        "KX_Write - EEPROM erase failed ...",
        "KX_Write - EEPROM not present ...",
        "KX_Write - EEPROM not programmed ...",
        "KX_Write - invalid Arguments ...",
        "KX_Write - other error  ...",
    };
    for (uint status = 1; status <= 17; ++status) {
      QTest::addRow("status %u", status)
          << "KX_Write" << status << true << QString::fromLatin1(expected[status - 1]);
    }
    // Status 0 and an unknown status both have an empty text, and the shown column keeps them
    // apart: 0 expects no box at all, 18 expects one box with nothing in it.
    QTest::newRow("0: no box") << "KX_Write" << 0u << false << "";
    QTest::newRow("18: empty text") << "KX_Write" << 18u << true << "";
    QTest::newRow("4294967295: empty text") << "KX_Read" << 4294967295u << true << "";
    QTest::newRow("close, 8") << "KX_Close" << 8u << true
                              << "KX_Close Device not opened for erase  ...";
  }
  void statusBox() {
    QFETCH(QString, routine);
    QFETCH(uint, status);
    QFETCH(bool, shown);
    QFETCH(QString, text);
    const std::string name = routine.toStdString();
    ShowDeviceStatusError(m(), name, status);
    expectFaults(shown ? QStringList{text} : QStringList{});
    QCOMPARE(QString::fromStdString(StatusErrorText(name, status)), text);
  }

  // Switching reporting off silences the box only. The injected status 4 must still come back from
  // the count lookup.
  void reportingSwitchedOff() {
    m().ErrorReportEnabled = false;
    ShowDeviceStatusError(m(), "KX_Write", 4);
    rig_->sim.failNext(Op::ListCount, 4);
    QCOMPARE(GetKXDeviceCount(m()), 4u);
    expectFaults({});
  }

  // Each routine fed a failing status by the module: its box (or none) and the
  // status handed back.
  void failingRoutine_data() {
    QTest::addColumn<Routine>("routine");
    QTest::addColumn<Op>("op");
    QTest::addColumn<uint>("status");
    // Set for the routines that work on an open handle; their rows open channel A first.
    QTest::addColumn<bool>("needsOpen");
    QTest::addColumn<QString>("text");
    QTest::newRow("count") << Routine::DeviceCount << Op::ListCount << 5u << false
                           << "GetKXDeviceCount - Insufficient Resources...";
    QTest::newRow("serial") << Routine::SerialNo << Op::ListSerial << 2u << false
                            << "GetKXDeviceSerialNo - Device Not Found....";
    // An empty text means that no box is expected: the description, latency and ready descriptor
    // rows hand their failure back silently.
    QTest::newRow("description") << Routine::Description << Op::ListDescription << 2u << false
                                 << "";
    QTest::newRow("open") << Routine::Open << Op::Open << 3u << false
                          << "Open_USB_Device_By_Serial_Number - Device Not Opened...";
    QTest::newRow("close") << Routine::Close << Op::Close << 8u << true
                           << "KX_Close Device not opened for erase  ...";
    QTest::newRow("queue status") << Routine::QueueStatus << Op::QueueStatus << 1u << true
                                  << "KX_GetQueueStatus - Invalid Handle...";
    QTest::newRow("write") << Routine::Write << Op::Write << 9u << true
                           << "KX_Write Device not opened for write ...";
    QTest::newRow("read") << Routine::Read << Op::Read << 4u << true
                          << "KX_Read - General IO Error...";
    QTest::newRow("latency") << Routine::Latency << Op::SetLatency << 17u << true << "";
    QTest::newRow("ready descriptor")
        << Routine::ReadyDescriptor << Op::ReadyDescriptor << 1u << true << "";
  }
  void failingRoutine() {
    QFETCH(Routine, routine);
    QFETCH(Op, op);
    QFETCH(uint, status);
    QFETCH(bool, needsOpen);
    QFETCH(QString, text);
    // The channel is opened before the fault is armed, so nothing but the routine under test runs
    // between arming and checking.
    if (needsOpen) openChannelA();
    rig_->sim.failNext(op, status);
    QCOMPARE(CallRoutine(m(), routine), status);
    expectFaults(text.isEmpty() ? QStringList{} : QStringList{text});
    // The same routine succeeds once the fault has passed.
    rig_->faults.clear();
    // CallRoutine() opens a fixed serial text, not the one the simulated module reports, so the
    // retry of the open row goes through openChannelA().
    if (routine == Routine::Open) openChannelA();
    // The read row gets here with nothing ever written, so it also shows that reading with no
    // reply waiting leaves status 0.
    if (routine != Routine::Open) QCOMPARE(CallRoutine(m(), routine), 0u);
    expectFaults({});
  }

  void lookupsAndOpen() {
    // The keyboard takes index 0 and moves channels A and B to 1 and 2, which makes the count 3.
    rig_->sim.addOtherDevice({"USB Keyboard", "KB0001"});
    QCOMPARE(GetKXDeviceCount(m()), 0u);
    QCOMPARE(m().DeviceCount, 3);
    QCOMPARE(GetKXDeviceDescription(m(), 0), 0u);
    // Both lookups deliver their text through the one NameBuffer, so each result has to be read
    // before the next lookup replaces it.
    QCOMPARE(NameBufferToString(m()), std::string("USB Keyboard"));
    QCOMPARE(GetKXDeviceDescription(m(), 1), 0u);
    QCOMPARE(NameBufferToString(m()), rig_->sim.moduleName() + " A");
    QCOMPARE(GetKXDeviceSerialNo(m(), 2), 0u);
    QCOMPARE(NameBufferToString(m()), rig_->sim.moduleSerial() + "B");
    openChannelA();
    QVERIFY(m().DeviceHandle != 0);
    QCOMPARE(Set_USB_Device_LatencyTimer(m(), 1), 0u);
    QCOMPARE(rig_->sim.latencyTimer(), uint8_t{1});
    QVERIFY(Get_USB_Device_ReadyDescriptor(m()) >= 0);
    // Closing leaves the handle as it was.
    const KX_HANDLE handle = m().DeviceHandle;
    QCOMPARE(Close_USB_Device(m()), 0u);
    // A nonzero DeviceHandle therefore does not tell whether the device is still open.
    QCOMPARE(m().DeviceHandle, handle);
    expectFaults({});
  }

  void stringToNameBuffer_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("kept");
    QTest::newRow("empty") << QByteArray() << 0;
    QTest::newRow("one") << QByteArray("A") << 1;
    // The buffer holds 50 bytes, one of them the closing zero. A text of 49 characters just fits,
    // while 50 and 60 are both cut to 49.
    QTest::newRow("49") << QByteArray(49, 'x') << 49;
    QTest::newRow("50") << QByteArray(50, 'y') << 49;
    QTest::newRow("60") << QByteArray(60, 'z') << 49;
  }
  void stringToNameBuffer() {
    QFETCH(QByteArray, text);
    QFETCH(int, kept);
    // The filler proves that the zero found at index kept was written by the call and was not
    // there before.
    m().NameBuffer.fill('#');
    StringToNameBuffer(m(),
                       std::string_view(text.constData(), static_cast<std::size_t>(text.size())));
    QCOMPARE(m().NameBuffer[static_cast<std::size_t>(kept)], '\0');
    QCOMPARE(QByteArray(m().NameBuffer.data(), kept), text.left(kept));
    QCOMPARE(NameBufferToString(m()), text.left(kept).toStdString());
  }

  void nameBufferToStringStopsAtZeroAndIndex49() {
    m().NameBuffer.fill('q');
    // With no zero in the buffer the text ends after 49 characters, and the call itself writes a
    // zero at index 49. That is why the buffer is filled again before the next check.
    QCOMPARE(NameBufferToString(m()), std::string(49, 'q'));
    QCOMPARE(m().NameBuffer[49], '\0');
    m().NameBuffer.fill('q');
    m().NameBuffer[3] = 0;
    QCOMPARE(NameBufferToString(m()), std::string("qqq"));
  }

  // Texts the library reports at the limit of the 50-byte buffer: a successful
  // lookup always leaves the zero at index 49 itself.
  void textsAtTheBufferLimit_data() {
    QTest::addColumn<bool>("serial");
    QTest::addColumn<bool>("unterminated");
    QTest::newRow("long description") << false << false;
    QTest::newRow("long serial") << true << false;
    QTest::newRow("unterminated description") << false << true;
    QTest::newRow("unterminated serial") << true << true;
  }
  void textsAtTheBufferLimit() {
    QFETCH(bool, serial);
    QFETCH(bool, unterminated);
    // Exactly one of the two simulator modes is on in each row.
    rig_->sim.setLongTexts(!unterminated);
    rig_->sim.setUnterminatedTexts(unterminated);
    // The filler is searched for at the end: finding it in the text would mean that the lookup
    // left old bytes inside the length it claims.
    m().NameBuffer.fill('\x01');
    QCOMPARE(serial ? GetKXDeviceSerialNo(m(), 0) : GetKXDeviceDescription(m(), 0), 0u);
    QCOMPARE(m().NameBuffer[49], '\0');
    const std::string text = NameBufferToString(m());
    QCOMPARE(text.size(), std::size_t{49});
    const std::string listed =
        serial ? rig_->sim.moduleSerial() + "A" : rig_->sim.moduleName() + " A";
    QVERIFY(text.starts_with(listed));
    QVERIFY(text.find('\x01') == std::string::npos);
    expectFaults({});
  }

  // A read and a write share this one status field. The read failure 4 survives a close, a reopen
  // and a queue query that all succeed, and only the next good write clears it; the write failure
  // 10 is in turn cleared by a good read.
  void lastIoStatusOnlyFollowsTransfers() {
    openChannelA();
    rig_->sim.failNext(Op::Read, 4);
    Read_USB_Device_Buffer(m(), 4);
    QCOMPARE(m().LastIoStatus, 4u);
    QCOMPARE(Close_USB_Device(m()), 0u);
    openChannelA();
    QCOMPARE(Get_USB_Device_QueueStatus(m()), 0u);
    QCOMPARE(m().LastIoStatus, 4u);
    m().TxBuffer[0] = 176;
    QCOMPARE(Write_USB_Device_Buffer(m(), 1), 1u);
    QCOMPARE(m().LastIoStatus, 0u);
    rig_->sim.failNext(Op::Write, 10);
    QCOMPARE(Write_USB_Device_Buffer(m(), 1), 0u);
    QCOMPARE(m().LastIoStatus, 10u);
    Read_USB_Device_Buffer(m(), 4);
    QCOMPARE(m().LastIoStatus, 0u);
    expectFaults({"KX_Read - General IO Error...", "KX_Write - Failed to write ..."});
  }

  void readsLandAtOffsetZero() {
    openChannelA();
    const auto first = sim::SimModule::EncodeReply(rig_->sim.nominalCount(176));
    m().TxBuffer[0] = 176;
    QCOMPARE(Write_USB_Device_Buffer(m(), 1), 1u);
    rig_->awaitReply();
    QCOMPARE(Get_USB_Device_QueueStatus(m()), 0u);
    QCOMPARE(m().RxQueueCount, 4u);
    QCOMPARE(Read_USB_Device_Buffer(m(), 4), 4u);
    QVERIFY(std::equal(first.begin(), first.end(), m().RxBuffer.begin()));

    rig_->sim.setInputFrequency(987654.0);
    const auto second = sim::SimModule::EncodeReply(rig_->sim.nominalCount(177));
    // Guards the test itself: if both replies began with the same two bytes, the checks below
    // could not tell fresh data from old.
    QVERIFY(second[0] != first[0] || second[1] != first[1]);
    m().TxBuffer[0] = 177;
    QCOMPARE(Write_USB_Device_Buffer(m(), 1), 1u);
    rig_->awaitReply();
    // Only two of the four bytes are fetched. They replace indexes 0 and 1, while 2 and 3 keep the
    // first reply, so only the returned count tells how much of RxBuffer is new.
    QCOMPARE(Read_USB_Device_Buffer(m(), 2), 2u);
    QCOMPARE(m().RxBuffer[0], second[0]);
    QCOMPARE(m().RxBuffer[1], second[1]);
    QCOMPARE(m().RxBuffer[2], first[2]);
    QCOMPARE(m().RxBuffer[3], first[3]);
  }

  // Transfers never ask the library for more than the fixed buffers hold, and a
  // read never reports more bytes than it asked for.
  void transferBounds() {
    openChannelA();
    // The request for 40000 bytes is cut to TxBufferSize before it reaches the library, and the
    // cut does not count as a failure.
    QVERIFY(Write_USB_Device_Buffer(m(), 40000) <= TxBufferSize);
    QCOMPARE(rig_->asks.lastWriteAsk, uint32_t{TxBufferSize});
    QCOMPARE(m().LastIoStatus, 0u);

    QCOMPARE(Read_USB_Device_Buffer(m(), 2000000), 0u);
    QCOMPARE(rig_->asks.lastReadAsk, uint32_t{RxBufferSize});

    m().TxBuffer[0] = 176;
    QCOMPARE(Write_USB_Device_Buffer(m(), 1), 1u);
    rig_->awaitReply();
    // Makes the library claim more than the 2 bytes requested. The wrapper has to hold the count
    // at 2, since a caller would take a larger one as valid bytes in RxBuffer.
    rig_->asks.overReportRead = 1000;
    QCOMPARE(Read_USB_Device_Buffer(m(), 2), 2u);
    expectFaults({});
  }
};

QTEST_MAIN(KXLinkUnitTest)
#include "tst_kxlink_unit.moc"
