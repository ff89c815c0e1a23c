// The channel transport against the simulated module: finding and opening
// channel A, every failure path with its boxes and the state it leaves, the
// send and receive rules, and the bounds of the transfer buffers.
#include <QPushButton>
#include <QtTest>
#include <memory>
#include <string>

#include "link/kxlink_unit.h"
#include "link/transport.h"
#include "link_fixture.h"

using namespace Freq_Cnt;
using tarvosim::Op;

namespace {

enum class Action { Open, Send, Receive };

enum class Fault {
  CountFails,
  NoDevice,
  NoneMatches,
  DescriptionFailsNotLast,
  DescriptionFailsLast,
  SerialFails,
  OpenFails,
  QueueFailsAfterOpen,
  WriteFails,
  WriteAndCloseFail,
  QueueFails,
  QueueAndCloseFail,
  ReadFails,
};

constexpr const char* kModule = "Tarvo-IC-II";

}  // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Fault)

class TransportTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<linktest::LinkRig> rig_;
  std::unique_ptr<QWidget> window_;
  QPushButton* connect_ = nullptr;

  tarvosim::SimModule& sim() { return rig_->sim; }

  void openModule() {
    QVERIFY(OpenChannelByDescription(kModule));
    QVERIFY(ChannelOpen);
    QVERIFY(DescriptionMatched);
  }
  // Sends one gate code and moves the clock on until its reply is readable.
  void exchange(uint8_t gateCode) {
    QueueByte(gateCode);
    SendQueued(1);
    rig_->awaitReply();
  }
  void expectBoxes(const QStringList& texts) { rig_->expectBoxes(texts); }

  // Sets up the module for a failure row and, for the send and receive rows,
  // brings the channel into the state the row starts from.
  void prepare(Fault fault) {
    switch (fault) {
      case Fault::CountFails:
        openModule();
        sim().failNext(Op::ListCount, 4);
        break;
      case Fault::NoDevice:
        sim().setAttached(false);
        break;
      case Fault::NoneMatches:
        sim().setAttached(false);
        sim().addOtherDevice({"USB Keyboard", "KB01"});
        sim().addOtherDevice({"Tarvo-IC-II B", "XB01"});
        sim().addOtherDevice({"USB Mouse", "MS01"});
        break;
      case Fault::DescriptionFailsNotLast:
        sim().addOtherDevice({"USB Keyboard", "KB01"});
        sim().failNext(Op::ListDescription, 4);
        break;
      case Fault::DescriptionFailsLast:
        sim().setAttached(false);
        sim().addOtherDevice({"USB Keyboard", "KB01"});
        sim().failNext(Op::ListDescription, 4);
        break;
      case Fault::SerialFails:
        sim().failNext(Op::ListSerial, 2);
        break;
      case Fault::OpenFails:
        sim().failNext(Op::Open, 3);
        break;
      case Fault::QueueFailsAfterOpen:
        sim().failNext(Op::QueueStatus, 4);
        break;
      case Fault::WriteFails:
      case Fault::WriteAndCloseFail:
        openModule();
        QueueByte(176);
        sim().failNext(Op::Write, 4);
        if (fault == Fault::WriteAndCloseFail) sim().failNext(Op::Close, 8);
        break;
      case Fault::QueueFails:
      case Fault::QueueAndCloseFail:
        openModule();
        QueueByte(176);
        QueueByte(177);
        sim().failNext(Op::QueueStatus, 4);
        if (fault == Fault::QueueAndCloseFail) sim().failNext(Op::Close, 8);
        break;
      case Fault::ReadFails:
        openModule();
        exchange(176);
        QVERIFY(sim().calls(Op::Write) == 1);
        sim().failNext(Op::Read, 4);
        break;
    }
  }

 private slots:
  void init() {
    rig_ = std::make_unique<linktest::LinkRig>();
    window_ = std::make_unique<QWidget>();
    connect_ = new QPushButton(QStringLiteral("Connect"), window_.get());
    connect_->setVisible(false);
    SetConnectButton(connect_);
  }
  void cleanup() {
    rig_.reset();
    window_.reset();
    connect_ = nullptr;
  }

  // Every failure path: the boxes it shows, what it returns and the state it
  // leaves behind.
  void failureTable_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("result");
    QTest::addColumn<bool>("open");
    QTest::addColumn<bool>("matched");
    QTest::addColumn<bool>("connectShown");
    QTest::addColumn<int>("txCount");
    QTest::addColumn<uint>("lastIo");

    const QString close8 = "KX_Close Device not opened for erase  ...";
    QTest::newRow("device count lookup fails")
        << Fault::CountFails << Action::Open
        << QStringList{"GetKXDeviceCount - General IO Error..."} << 0 << false << false << false
        << 0 << 0u;
    QTest::newRow("no device attached")
        << Fault::NoDevice << Action::Open << QStringList{"Tarvo-IC-II A Not Found ... "} << 0
        << false << false << false << 0 << 0u;
    QTest::newRow("none matches") << Fault::NoneMatches << Action::Open
                                  << QStringList{"Tarvo-IC-II A Not Found ... USB Mouse"} << 0
                                  << false << false << false << 0 << 0u;
    QTest::newRow("description fails, not last")
        << Fault::DescriptionFailsNotLast << Action::Open << QStringList{} << 1 << true << true
        << false << 0 << 0u;
    QTest::newRow("description fails, last")
        << Fault::DescriptionFailsLast << Action::Open << QStringList{} << 0 << false << false
        << false << 0 << 0u;
    QTest::newRow("serial lookup fails")
        << Fault::SerialFails << Action::Open
        << QStringList{"GetKXDeviceSerialNo - Device Not Found...."} << 0 << false << false << false
        << 0 << 0u;
    QTest::newRow("open fails")
        << Fault::OpenFails << Action::Open
        << QStringList{"Open_USB_Device_By_Serial_Number - Device Not Opened..."} << 0 << false
        << false << false << 0 << 0u;
    QTest::newRow("queue status fails after open")
        << Fault::QueueFailsAfterOpen << Action::Open
        << QStringList{"KX_GetQueueStatus - General IO Error..."} << 1 << false << false << false
        << 0 << 0u;
    QTest::newRow("write fails") << Fault::WriteFails << Action::Send
                                 << QStringList{"KX_Write - General IO Error..."} << -1 << false
                                 << true << true << 0 << 4u;
    QTest::newRow("write and close fail") << Fault::WriteAndCloseFail << Action::Send
                                          << QStringList{"KX_Write - General IO Error...", close8}
                                          << -1 << false << true << true << 0 << 4u;
    QTest::newRow("queue status fails") << Fault::QueueFails << Action::Receive
                                        << QStringList{"KX_GetQueueStatus - General IO Error..."}
                                        << 0 << false << true << true << 2 << 0u;
    QTest::newRow("queue status and close fail")
        << Fault::QueueAndCloseFail << Action::Receive
        << QStringList{"KX_GetQueueStatus - General IO Error...", close8} << 0 << false << true
        << true << 2 << 0u;
    QTest::newRow("read fails") << Fault::ReadFails << Action::Receive
                                << QStringList{"KX_Read - General IO Error..."} << 0 << true << true
                                << false << 0 << 4u;
  }
  void failureTable() {
    QFETCH(Fault, fault);
    QFETCH(Action, action);
    QFETCH(QStringList, texts);
    QFETCH(int, result);
    QFETCH(bool, open);
    QFETCH(bool, matched);
    QFETCH(bool, connectShown);
    QFETCH(int, txCount);
    QFETCH(uint, lastIo);

    prepare(fault);
    if (QTest::currentTestFailed()) return;
    const uint64_t closesBefore = sim().calls(Op::Close);
    const uint64_t latencyBefore = sim().calls(Op::SetLatency);
    switch (action) {
      case Action::Open:
        QCOMPARE(int{OpenChannelByDescription(kModule)}, result);
        // Opening never closes a device, and only a full success sets the latency.
        QCOMPARE(sim().calls(Op::Close), closesBefore);
        QCOMPARE(sim().calls(Op::SetLatency), latencyBefore + (open ? 1 : 0));
        break;
      case Action::Send:
        SendQueued(1);
        break;
      case Action::Receive:
        QCOMPARE(int(ReceiveAvailable()), result);
        break;
    }
    expectBoxes(texts);
    QCOMPARE(ChannelOpen, open);
    QCOMPARE(DescriptionMatched, matched);
    QCOMPARE(!connect_->isHidden(), connectShown);
    QCOMPARE(TxCount, txCount);
    QCOMPARE(KXLinkUnit::LastIoStatus, lastIo);

    // A failure left in LastIoStatus keeps the open channel from touching the device.
    if (ChannelOpen && lastIo != 0) {
      const uint64_t queries = sim().calls(Op::QueueStatus);
      QCOMPARE(ReceiveAvailable(), 0u);
      QCOMPARE(sim().calls(Op::QueueStatus), queries);
    }
  }

  // Which device the search settles on, and what it says when there is none.
  void deviceSearch_data() {
    QTest::addColumn<bool>("attached");
    QTest::addColumn<QString>("moduleName");
    QTest::addColumn<QStringList>("others");
    QTest::addColumn<bool>("descriptionsFail");
    QTest::addColumn<QString>("wanted");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("no device, <User_Defined>")
        << false << kModule << QStringList{} << false << "<User_Defined>" << false
        << QStringList{"<User_Defined> A Not Found ... "};
    QTest::newRow("channel A at index 0")
        << true << kModule << QStringList{} << false << kModule << true << QStringList{};
    QTest::newRow("channel A second") << true << kModule << QStringList{"USB Keyboard"} << false
                                      << kModule << true << QStringList{};
    QTest::newRow("three devices, none matches")
        << false << kModule << QStringList{"Dev 0", "Dev 1", "Dev 2"} << false << kModule << false
        << QStringList{"Tarvo-IC-II A Not Found ... Dev 2"};
    QTest::newRow("next candidate name")
        << true << kModule << QStringList{"USB Keyboard"} << false << "TarvoIC-II" << false
        << QStringList{"TarvoIC-II A Not Found ... Tarvo-IC-II B"};
    QTest::newRow("letter case differs")
        << true << kModule << QStringList{} << false << "TARVO-IC-II" << false
        << QStringList{"TARVO-IC-II A Not Found ... Tarvo-IC-II B"};
    QTest::newRow("all description lookups fail") << true << kModule << QStringList{"USB Keyboard"}
                                                  << true << kModule << false << QStringList{};
    // A description the library cuts at 49 characters can never be the wanted one.
    const QString longName(48, QLatin1Char('N'));
    QTest::newRow("wanted longer than 49")
        << true << longName << QStringList{} << false << longName << false
        << QStringList{longName + " A Not Found ... " + (longName + " B").left(49)};
  }
  void deviceSearch() {
    QFETCH(bool, attached);
    QFETCH(QString, moduleName);
    QFETCH(QStringList, others);
    QFETCH(bool, descriptionsFail);
    QFETCH(QString, wanted);
    QFETCH(bool, found);
    QFETCH(QStringList, texts);

    sim().setModuleName(moduleName.toStdString());
    sim().setAttached(attached);
    for (const QString& d : others) sim().addOtherDevice({d.toStdString(), "S-" + d.toStdString()});
    if (descriptionsFail) sim().failAlways(Op::ListDescription, 4);

    QCOMPARE(OpenChannelByDescription(wanted.toStdString()), found);
    expectBoxes(texts);
    QCOMPARE(ChannelOpen, found);
    QCOMPARE(DescriptionMatched, found);
    QVERIFY(connect_->isHidden());
    if (!found) {
      QCOMPARE(sim().calls(Op::ListSerial), uint64_t{0});
      QCOMPARE(sim().calls(Op::Open), uint64_t{0});
      return;
    }
    // The serial number of channel A (and of no other index) was opened.
    QCOMPARE(sim().calls(Op::ListSerial), uint64_t{1});
    QCOMPARE(KXLinkUnit::NameBufferToString(), sim().moduleSerial() + "A");
    QCOMPARE(sim().latencyTimer(), uint8_t{1});
    QueueByte(178);
    SendQueued(1);
    QCOMPARE(sim().gateCodesReceived(), std::vector<uint8_t>{178});
  }

  void closedChannel() {
    QueueByte(176);
    QCOMPARE(TxCount, 0);
    SendQueued(1);
    QCOMPARE(sim().calls(Op::Write), uint64_t{0});
    QCOMPARE(ReceiveAvailable(), 0u);
    QCOMPARE(sim().calls(Op::QueueStatus), uint64_t{0});
    CloseChannel();
    QCOMPARE(sim().calls(Op::Close), uint64_t{0});
    QVERIFY(!connect_->isHidden());
    expectBoxes({});

    // Without a Connect button, or once it is gone, closing shows nothing.
    connect_->setVisible(false);
    SetConnectButton(nullptr);
    CloseChannel();
    QVERIFY(connect_->isHidden());
    SetConnectButton(connect_);
    delete connect_;
    connect_ = nullptr;
    CloseChannel();
    QVERIFY(!ChannelOpen);
  }

  // A write failure stays in LastIoStatus across closing and reopening: the
  // closed channel keeps offering Connect, and the reopened one reads nothing
  // until a write succeeds.
  void failureOutlivesReconnection() {
    openModule();
    QueueByte(176);
    sim().failNext(Op::Write, 4);
    SendQueued(1);
    QVERIFY(!ChannelOpen);
    QCOMPARE(KXLinkUnit::LastIoStatus, 4u);

    connect_->setVisible(false);
    TxCount = 5;
    SendQueued(1);
    QVERIFY(!connect_->isHidden());
    QCOMPARE(TxCount, 0);
    QCOMPARE(sim().calls(Op::Write), uint64_t{1});

    connect_->setVisible(false);
    openModule();
    QCOMPARE(KXLinkUnit::LastIoStatus, 4u);
    const uint64_t queries = sim().calls(Op::QueueStatus);
    QCOMPARE(ReceiveAvailable(), 0u);
    QCOMPARE(sim().calls(Op::QueueStatus), queries);

    exchange(176);
    QCOMPARE(KXLinkUnit::LastIoStatus, 0u);
    QVERIFY(ChannelOpen);
    QCOMPARE(ReceiveAvailable(), 4u);
    expectBoxes({"KX_Write - General IO Error..."});
  }

  // A device left open by an earlier call is closed before the next open, so
  // reconnecting works without unplugging the module.
  void reopenAfterDeviceLeftOpen_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<QStringList>("firstBoxes");
    QTest::newRow("first queue query failed")
        << Fault::QueueFailsAfterOpen << QStringList{"KX_GetQueueStatus - General IO Error..."};
    QTest::newRow("write and close failed")
        << Fault::WriteAndCloseFail
        << QStringList{"KX_Write - General IO Error...", "KX_Close - General IO Error..."};
  }
  void reopenAfterDeviceLeftOpen() {
    QFETCH(Fault, fault);
    QFETCH(QStringList, firstBoxes);
    if (fault == Fault::QueueFailsAfterOpen) {
      sim().failNext(Op::QueueStatus, 4);
      QVERIFY(OpenChannelByDescription(kModule));
      QVERIFY(!ChannelOpen);
    } else {
      openModule();
      sim().failNext(Op::Write, 4);
      sim().failNext(Op::Close, 4);
      QueueByte(176);
      SendQueued(1);
    }
    QVERIFY(DeviceLeftOpen);
    const uint64_t closes = sim().calls(Op::Close);

    openModule();
    expectBoxes(firstBoxes);  // no "Device Not Opened" box
    QCOMPARE(sim().calls(Op::Close), closes + 1);
    QVERIFY(DeviceLeftOpen);
    CloseChannel();
    QVERIFY(!DeviceLeftOpen);
  }

  void shortWriteLeavesTheRestQueued() {
    openModule();
    QueueByte(176);
    QueueByte(177);
    QueueByte(178);
    sim().shortWriteNext(1);
    SendQueued(3);
    QCOMPARE(TxCount, 2);
    QVERIFY(ChannelOpen);
    QVERIFY(connect_->isHidden());
    // The next byte goes in behind the count, and the next write starts at the front again.
    QueueByte(179);
    QCOMPARE(KXLinkUnit::TxBuffer[2], uint8_t{179});
    QCOMPARE(TxCount, 3);
    SendQueued(1);
    QCOMPARE(TxCount, 2);
    QCOMPARE(sim().gateCodesReceived(), (std::vector<uint8_t>{176, 176}));
    expectBoxes({});
  }

  void receive() {
    openModule();
    QCOMPARE(ReceiveAvailable(), 0u);
    QCOMPARE(sim().calls(Op::Read), uint64_t{0});

    const auto first = tarvosim::SimModule::EncodeReply(sim().nominalCount(176));
    exchange(176);
    QCOMPARE(ReceiveAvailable(), 4u);
    QCOMPARE(rig_->asks.lastReadAsk, 4u);
    QVERIFY(std::equal(first.begin(), first.end(), KXLinkUnit::RxBuffer.begin()));

    sim().setInputFrequency(987654.0);
    const auto second = tarvosim::SimModule::EncodeReply(sim().nominalCount(177));
    QVERIFY(first != second);
    KXLinkUnit::RxBuffer[4] = 0xEE;
    exchange(177);
    QCOMPARE(ReceiveAvailable(), 4u);
    QVERIFY(std::equal(second.begin(), second.end(), KXLinkUnit::RxBuffer.begin()));
    QCOMPARE(KXLinkUnit::RxBuffer[4], uint8_t{0xEE});
    expectBoxes({});
  }

  // The transport keeps every transfer inside the fixed buffers.
  void bufferBounds() {
    openModule();
    for (std::size_t i = 0; i < KXLinkUnit::TxBufferSize; ++i) QueueByte(uint8_t(i % 251));
    QCOMPARE(TxCount, int32_t(KXLinkUnit::TxBufferSize));
    QueueByte(0xAA);  // full: dropped
    QCOMPARE(TxCount, int32_t(KXLinkUnit::TxBufferSize));
    QCOMPARE(KXLinkUnit::TxBuffer.back(), uint8_t((KXLinkUnit::TxBufferSize - 1) % 251));

    SendQueued(40000);
    QCOMPARE(rig_->asks.lastWriteAsk, uint32_t(KXLinkUnit::TxBufferSize));
    QCOMPARE(KXLinkUnit::LastIoStatus, 0u);
    QCOMPARE(TxCount, 0);

    // A write reporting more than was queued leaves an empty queue, not a negative one.
    SendQueued(1);
    QCOMPARE(TxCount, 0);
    QueueByte(180);
    QCOMPARE(KXLinkUnit::TxBuffer[0], uint8_t{180});
    QCOMPARE(TxCount, 1);

    // A queue count beyond RxBuffer: only what fits is asked for, the rest waits.
    sim().setOversizedQueueCountNext(3000000);
    const uint32_t got = ReceiveAvailable();
    QCOMPARE(rig_->asks.lastReadAsk, uint32_t(KXLinkUnit::RxBufferSize));
    QVERIFY(got <= KXLinkUnit::RxBufferSize);
    QVERIFY(ChannelOpen);
    expectBoxes({});
  }
};

QTEST_MAIN(TransportTest)
#include "tst_transport.moc"
