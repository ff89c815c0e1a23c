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
using sim::Op;

namespace {

// The transport call a failure row makes once prepare() has set the scene.
enum class Action { Open, Send, Receive };

// Each value stands for a whole scenario, not a single status: prepare() turns it into attached
// devices, injected faults and a starting state, and failureTable_data() holds the outcome
// expected of it.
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

// The wanted description without its channel letter. The search adds " A" itself, as the "Not
// Found" texts show.
constexpr const char* kModule = "Tarvo-IC-II";

}  // namespace

Q_DECLARE_METATYPE(Action)
Q_DECLARE_METATYPE(Fault)

class TransportTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<linktest::LinkRig> rig_;
  // The number of lost faults at the last forgetLost(). Comparing against a mark lets a test look
  // for a new one without clearing what the rig has recorded for expectFaults().
  std::size_t lostMark_ = 0;

  sim::SimModule& sim() { return rig_->sim; }
  Freq_Cnt::Module& m() { return rig_->module; }
  // Whether a "module lost" fault (the window's cue to offer Connect) came
  // since the last forgetLost().
  bool lost() const { return rig_->lostFaults() > lostMark_; }
  void forgetLost() { lostMark_ = rig_->lostFaults(); }

  void openModule() {
    QVERIFY(OpenChannelByDescription(m(), kModule));
    // The return value alone is not enough: the open call also returns true when its first queue
    // query fails and ChannelOpen ends up false.
    QVERIFY(m().ChannelOpen);
    QVERIFY(m().DescriptionMatched);
  }
  // Sends one gate code and moves the clock on until its reply is readable.
  void exchange(uint8_t gateCode) {
    QueueByte(m(), gateCode);
    // Sends from the front of the queue, so the queue must be empty beforehand for the new gate
    // code to be the byte that goes out.
    SendQueued(m(), 1);
    rig_->awaitReply();
  }
  void expectFaults(const QStringList& texts) { rig_->expectFaults(texts); }

  // Sets up the module for a failure row and, for the send and receive rows,
  // brings the channel into the state the row starts from.
  void prepare(Fault fault) {
    switch (fault) {
      case Fault::CountFails:
        // Starting from an open channel shows that a failed count lookup resets both ChannelOpen
        // and DescriptionMatched.
        openModule();
        sim().failNext(Op::ListCount, 4);
        break;
      case Fault::NoDevice:
        sim().setAttached(false);
        break;
      case Fault::NoneMatches:
        sim().setAttached(false);
        sim().addOtherDevice({"USB Keyboard", "KB01"});
        // Differs from the wanted text in the channel letter only and must still be passed over.
        // It sits in the middle so that the message, which ends with the last description, names
        // the mouse.
        sim().addOtherDevice({"Tarvo-IC-II B", "XB01"});
        sim().addOtherDevice({"USB Mouse", "MS01"});
        break;
      case Fault::DescriptionFailsNotLast:
        sim().addOtherDevice({"USB Keyboard", "KB01"});
        // The fault hits the first lookup only, which is the keyboard at index 0. The search has
        // to carry on and find channel A behind it.
        sim().failNext(Op::ListDescription, 4);
        break;
      case Fault::DescriptionFailsLast:
        // With the module gone the keyboard is the only device, so the failing lookup is also the
        // last one. The row then expects neither a match nor a "Not Found" box.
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
        QueueByte(m(), 176);
        // A failed write makes the transport close the device, which is how the second scenario
        // also gets to its close fault.
        sim().failNext(Op::Write, 4);
        if (fault == Fault::WriteAndCloseFail) sim().failNext(Op::Close, 8);
        break;
      case Fault::QueueFails:
      case Fault::QueueAndCloseFail:
        openModule();
        // Two bytes are queued so that the row can show that they survive: a failed queue query
        // leaves TxCount at 2, where a failed write sets it to 0.
        QueueByte(m(), 176);
        QueueByte(m(), 177);
        // Must be armed after openModule(), because opening makes a queue query of its own and
        // would use the fault up.
        sim().failNext(Op::QueueStatus, 4);
        if (fault == Fault::QueueAndCloseFail) sim().failNext(Op::Close, 8);
        break;
      case Fault::ReadFails:
        openModule();
        // A reply has to be waiting, since ReceiveAvailable() makes no read call on an empty queue
        // and the read fault would never be met.
        exchange(176);
        QVERIFY(sim().calls(Op::Write) == 1);
        sim().failNext(Op::Read, 4);
        break;
    }
  }

 private slots:
  void init() {
    rig_ = std::make_unique<linktest::LinkRig>();
    // A new rig has no faults recorded, so a mark kept from an earlier test would hide the first
    // new ones.
    lostMark_ = 0;
  }
  void cleanup() { rig_.reset(); }

  // Every failure path: the boxes it shows, what it returns and the state it
  // leaves behind.
  void failureTable_data() {
    QTest::addColumn<Fault>("fault");
    QTest::addColumn<Action>("action");
    QTest::addColumn<QStringList>("texts");
    // Holds 0 or 1 for the open rows and a byte count for the receive rows. The send rows carry
    // -1, which is never compared.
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
    // With an empty device list there is no last description to name, so the text stops after the
    // dots and the blank.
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
    // The call reports success here although the channel is not open, so callers have to go by
    // ChannelOpen. The device itself stays open in the driver, which reopenAfterDeviceLeftOpen()
    // takes up.
    QTest::newRow("queue status fails after open")
        << Fault::QueueFailsAfterOpen << Action::Open
        << QStringList{"KX_GetQueueStatus - General IO Error..."} << 1 << false << false << false
        << 0 << 0u;
    // A failed write closes the channel, empties the queue and raises the lost fault, but leaves
    // DescriptionMatched set and the status 4 in LastIoStatus.
    QTest::newRow("write fails") << Fault::WriteFails << Action::Send
                                 << QStringList{"KX_Write - General IO Error..."} << -1 << false
                                 << true << true << 0 << 4u;
    QTest::newRow("write and close fail") << Fault::WriteAndCloseFail << Action::Send
                                          << QStringList{"KX_Write - General IO Error...", close8}
                                          << -1 << false << true << true << 0 << 4u;
    // Closes the channel just as a failed write does, yet LastIoStatus stays 0 because a queue
    // query is not a transfer.
    QTest::newRow("queue status fails") << Fault::QueueFails << Action::Receive
                                        << QStringList{"KX_GetQueueStatus - General IO Error..."}
                                        << 0 << false << true << true << 2 << 0u;
    QTest::newRow("queue status and close fail")
        << Fault::QueueAndCloseFail << Action::Receive
        << QStringList{"KX_GetQueueStatus - General IO Error...", close8} << 0 << false << true
        << true << 2 << 0u;
    // Unlike the other failures on an open channel, a failed read neither closes it nor raises the
    // lost fault.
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
    // A check that fails inside prepare() leaves only that helper, so the test has to stop here
    // itself instead of judging a half-built state.
    if (QTest::currentTestFailed()) return;
    // Counted after prepare(), which may have opened the channel already. In the device count row
    // the latency count is 1 at this point and must still be 1 after the failed open.
    const uint64_t closesBefore = sim().calls(Op::Close);
    const uint64_t latencyBefore = sim().calls(Op::SetLatency);
    switch (action) {
      case Action::Open:
        QCOMPARE(int{OpenChannelByDescription(m(), kModule)}, result);
        // Opening never closes a device, and only a full success sets the latency.
        QCOMPARE(sim().calls(Op::Close), closesBefore);
        QCOMPARE(sim().calls(Op::SetLatency), latencyBefore + (open ? 1 : 0));
        break;
      case Action::Send:
        SendQueued(m(), 1);
        break;
      case Action::Receive:
        QCOMPARE(int(ReceiveAvailable(m())), result);
        break;
    }
    expectFaults(texts);
    QCOMPARE(m().ChannelOpen, open);
    QCOMPARE(m().DescriptionMatched, matched);
    QCOMPARE(lost(), connectShown);
    QCOMPARE(m().TxCount, txCount);
    QCOMPARE(m().LastIoStatus, lastIo);

    // A failure left in LastIoStatus keeps the open channel from touching the device.
    if (m().ChannelOpen && lastIo != 0) {
      // Of the rows above only the failed read gets here, with the channel open and status 4 kept.
      // The next receive must return 0 without even a queue query.
      const uint64_t queries = sim().calls(Op::QueueStatus);
      QCOMPARE(ReceiveAvailable(m()), 0u);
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
    // The lookups run over the keyboard, channel A and channel B, and the message ends with the
    // last text read, "Tarvo-IC-II B".
    QTest::newRow("next candidate name")
        << true << kModule << QStringList{"USB Keyboard"} << false << "TarvoIC-II" << false
        << QStringList{"TarvoIC-II A Not Found ... Tarvo-IC-II B"};
    // The comparison is exact, so a name in other letter case counts as a different device.
    QTest::newRow("letter case differs")
        << true << kModule << QStringList{} << false << "TARVO-IC-II" << false
        << QStringList{"TARVO-IC-II A Not Found ... Tarvo-IC-II B"};
    // With no description read at all the search fails silently, without a "Not Found" box.
    QTest::newRow("all description lookups fail") << true << kModule << QStringList{"USB Keyboard"}
                                                  << true << kModule << false << QStringList{};
    // A description the library cuts at 49 characters can never be the wanted one.
    const QString longName(48, QLatin1Char('N'));
    // 48 letters plus " A" make 50 characters, and the cut to 49 drops the channel letter. Both
    // channels then read as the name and a blank, so neither equals the wanted text, which the
    // message shows in full.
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
    // The fault has to last, as the search makes one description lookup for each device and a
    // single fault would spare the later ones.
    if (descriptionsFail) sim().failAlways(Op::ListDescription, 4);

    QCOMPARE(OpenChannelByDescription(m(), wanted.toStdString()), found);
    expectFaults(texts);
    QCOMPARE(m().ChannelOpen, found);
    QCOMPARE(m().DescriptionMatched, found);
    QVERIFY(!lost());
    // A search without a match has to end before the serial lookup, so that no other device gets
    // opened.
    if (!found) {
      QCOMPARE(sim().calls(Op::ListSerial), uint64_t{0});
      QCOMPARE(sim().calls(Op::Open), uint64_t{0});
      return;
    }
    // The serial number of channel A (and of no other index) was opened.
    QCOMPARE(sim().calls(Op::ListSerial), uint64_t{1});
    // NameBuffer still holds the last text looked up, which shows whose serial number was used for
    // the open.
    QCOMPARE(KXLinkUnit::NameBufferToString(m()), sim().moduleSerial() + "A");
    QCOMPARE(sim().latencyTimer(), uint8_t{1});
    QueueByte(m(), 178);
    SendQueued(m(), 1);
    QCOMPARE(sim().gateCodesReceived(), std::vector<uint8_t>{178});
  }

  void closedChannel() {
    QueueByte(m(), 176);
    // The byte is dropped, not kept for a later connection.
    QCOMPARE(m().TxCount, 0);
    SendQueued(m(), 1);
    QCOMPARE(sim().calls(Op::Write), uint64_t{0});
    QCOMPARE(ReceiveAvailable(m()), 0u);
    QCOMPARE(sim().calls(Op::QueueStatus), uint64_t{0});
    CloseChannel(m());
    QCOMPARE(sim().calls(Op::Close), uint64_t{0});
    QVERIFY(lost());
    expectFaults({});

    // A module without a listener reports nothing and closes all the same.
    Freq_Cnt::Module quiet;
    CloseChannel(quiet);
    QVERIFY(!quiet.ChannelOpen);
  }

  // A write failure stays in LastIoStatus across closing and reopening: the
  // closed channel keeps offering Connect, and the reopened one reads nothing
  // until a write succeeds.
  void failureOutlivesReconnection() {
    openModule();
    QueueByte(m(), 176);
    sim().failNext(Op::Write, 4);
    SendQueued(m(), 1);
    QVERIFY(!m().ChannelOpen);
    QCOMPARE(m().LastIoStatus, 4u);

    forgetLost();
    // Set by hand because QueueByte() takes nothing on a closed channel. The send must discard the
    // count without another write call, which therefore stays at 1.
    m().TxCount = 5;
    SendQueued(m(), 1);
    QVERIFY(lost());
    QCOMPARE(m().TxCount, 0);
    QCOMPARE(sim().calls(Op::Write), uint64_t{1});

    forgetLost();
    openModule();
    QCOMPARE(m().LastIoStatus, 4u);
    // Taken after the reopen, since opening makes a queue query too.
    const uint64_t queries = sim().calls(Op::QueueStatus);
    QCOMPARE(ReceiveAvailable(m()), 0u);
    QCOMPARE(sim().calls(Op::QueueStatus), queries);

    // The send is not held back by the old status. Its success sets LastIoStatus to 0, and only
    // then can the reply be received.
    exchange(176);
    QCOMPARE(m().LastIoStatus, 0u);
    QVERIFY(m().ChannelOpen);
    QCOMPARE(ReceiveAvailable(m()), 4u);
    expectFaults({"KX_Write - General IO Error..."});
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
      // Returns true with the channel closed: the device was opened, but the query after it
      // failed.
      QVERIFY(OpenChannelByDescription(m(), kModule));
      QVERIFY(!m().ChannelOpen);
    } else {
      openModule();
      sim().failNext(Op::Write, 4);
      sim().failNext(Op::Close, 4);
      QueueByte(m(), 176);
      SendQueued(m(), 1);
    }
    // Set although ChannelOpen is false: this flag, not the channel state, records that the driver
    // still has the device open.
    QVERIFY(m().DeviceLeftOpen);
    const uint64_t closes = sim().calls(Op::Close);

    openModule();
    expectFaults(firstBoxes);  // no "Device Not Opened" box
    // Exactly one more close, made by the reopen for the device left over. The count was taken
    // after the failed close of the second row, so that one is not included.
    QCOMPARE(sim().calls(Op::Close), closes + 1);
    // The flag is also set during a normal open connection, and a close that succeeds clears it.
    QVERIFY(m().DeviceLeftOpen);
    CloseChannel(m());
    QVERIFY(!m().DeviceLeftOpen);
  }

  void shortWriteLeavesTheRestQueued() {
    openModule();
    QueueByte(m(), 176);
    QueueByte(m(), 177);
    QueueByte(m(), 178);
    sim().shortWriteNext(1);
    SendQueued(m(), 3);
    // One of the three bytes was taken, so 3 - 1 = 2 remain. A short write is not a failure: the
    // channel stays open and no lost fault is raised.
    QCOMPARE(m().TxCount, 2);
    QVERIFY(m().ChannelOpen);
    QVERIFY(!lost());
    // The next byte goes in behind the count, and the next write starts at the front again.
    QueueByte(m(), 179);
    QCOMPARE(m().TxBuffer[2], uint8_t{179});
    QCOMPARE(m().TxCount, 3);
    SendQueued(m(), 1);
    QCOMPARE(m().TxCount, 2);
    QCOMPARE(sim().gateCodesReceived(), (std::vector<uint8_t>{176, 176}));
    expectFaults({});
  }

  void receive() {
    openModule();
    // With nothing waiting the call returns 0 after the queue query and skips the read.
    QCOMPARE(ReceiveAvailable(m()), 0u);
    QCOMPARE(sim().calls(Op::Read), uint64_t{0});

    const auto first = sim::SimModule::EncodeReply(sim().nominalCount(176));
    exchange(176);
    QCOMPARE(ReceiveAvailable(m()), 4u);
    QCOMPARE(rig_->asks.lastReadAsk, 4u);
    QVERIFY(std::equal(first.begin(), first.end(), m().RxBuffer.begin()));

    sim().setInputFrequency(987654.0);
    const auto second = sim::SimModule::EncodeReply(sim().nominalCount(177));
    QVERIFY(first != second);
    // A marker just behind the four reply bytes. It survives only if the second reply starts at
    // offset 0 again and writes no more than its own length.
    m().RxBuffer[4] = 0xEE;
    exchange(177);
    QCOMPARE(ReceiveAvailable(m()), 4u);
    QVERIFY(std::equal(second.begin(), second.end(), m().RxBuffer.begin()));
    QCOMPARE(m().RxBuffer[4], uint8_t{0xEE});
    expectFaults({});
  }

  // The transport keeps every transfer inside the fixed buffers.
  void bufferBounds() {
    openModule();
    // Fills the queue to the last slot with values that run from 0 to 250 and repeat, so that the
    // last slot has a known content to compare once another byte is refused.
    for (std::size_t i = 0; i < KXLinkUnit::TxBufferSize; ++i) QueueByte(m(), uint8_t(i % 251));
    QCOMPARE(m().TxCount, int32_t(KXLinkUnit::TxBufferSize));
    QueueByte(m(), 0xAA);  // full: dropped
    QCOMPARE(m().TxCount, int32_t(KXLinkUnit::TxBufferSize));
    QCOMPARE(m().TxBuffer.back(), uint8_t((KXLinkUnit::TxBufferSize - 1) % 251));

    // More than the buffer holds is requested; the write is cut to TxBufferSize, which is also all
    // that was queued, so TxCount ends at 0.
    SendQueued(m(), 40000);
    QCOMPARE(rig_->asks.lastWriteAsk, uint32_t(KXLinkUnit::TxBufferSize));
    QCOMPARE(m().LastIoStatus, 0u);
    QCOMPARE(m().TxCount, 0);

    // A write reporting more than was queued leaves an empty queue, not a negative one.
    SendQueued(m(), 1);
    QCOMPARE(m().TxCount, 0);
    QueueByte(m(), 180);
    QCOMPARE(m().TxBuffer[0], uint8_t{180});
    QCOMPARE(m().TxCount, 1);

    // A queue count beyond RxBuffer: only what fits is asked for, the rest waits.
    sim().setOversizedQueueCountNext(3000000);
    const uint32_t got = ReceiveAvailable(m());
    QCOMPARE(rig_->asks.lastReadAsk, uint32_t(KXLinkUnit::RxBufferSize));
    // The library may deliver fewer bytes than asked for, so only the upper limit is checked. An
    // oversized queue count is no failure and leaves the channel open.
    QVERIFY(got <= KXLinkUnit::RxBufferSize);
    QVERIFY(m().ChannelOpen);
    expectFaults({});
  }
};

// Supplies main() and runs the private slots as tests, each fed by the slot of the same name
// ending in _data where there is one. The generated .moc has to be included below because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TransportTest)
#include "tst_transport.moc"
