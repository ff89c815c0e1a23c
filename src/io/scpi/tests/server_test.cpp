// The SCPI server in this process, over raw TCP sockets, with a counter whose
// reads wait in a nested event loop: framing, one queue across clients in
// arrival order, and clients that misbehave (over-long lines, binary floods,
// never reading, leaving mid-answer) while the others keep being served.
#include <QSignalSpy>
#include <QTcpSocket>
#include <QtTest>
#include <memory>
#include <random>

#include "loop_counter.h"
#include "scpi/server.h"

using scpitest::LoopCounter;

namespace {

constexpr int WaitMs = 20000;  // only ever reached when something is broken

// Reads one answer line (without its LF); empty when the connection ended
// without one.
QByteArray ReadLine(QTcpSocket& socket) {
  while (!socket.canReadLine()) {
    if (socket.state() != QAbstractSocket::ConnectedState) return {};
    QEventLoop loop;
    QObject::connect(&socket, &QIODevice::readyRead, &loop, &QEventLoop::quit);
    QObject::connect(&socket, &QAbstractSocket::disconnected, &loop, &QEventLoop::quit);
    QTimer::singleShot(WaitMs, &loop, &QEventLoop::quit);
    loop.exec();
    if (!socket.canReadLine() && socket.state() == QAbstractSocket::ConnectedState &&
        socket.bytesAvailable() == 0) {
      return {};  // nothing came in time
    }
  }
  QByteArray line = socket.readLine();
  line.chop(1);
  return line;
}

// A server on a free loopback port with its counter and instrument.
struct Rig {
  explicit Rig(scpi::ServerLimits limits = {}) : server(instrument, limits) {
    if (!server.listen(QHostAddress::LocalHost, 0)) qFatal("cannot listen");
  }

  std::unique_ptr<QTcpSocket> connect() {
    auto socket = std::make_unique<QTcpSocket>();
    socket->connectToHost(QHostAddress::LocalHost, server.port());
    const int before = server.clientCount();
    if (!socket->waitForConnected(WaitMs)) qFatal("cannot connect");
    QSignalSpy accepted(&server, &scpi::Server::clientsChanged);
    if (server.clientCount() == before && !accepted.wait(WaitMs)) qFatal("not accepted");
    return socket;
  }

  // A well-behaved client still gets its answer.
  bool serves(QTcpSocket& socket) {
    socket.write("*OPC?\n");
    return ReadLine(socket) == "1";
  }

  LoopCounter counter;
  scpi::Instrument instrument{counter};
  scpi::Server server;
};

}  // namespace

class ServerTest : public QObject {
  Q_OBJECT

 private slots:
  void framing();
  void linesOfAClientThatLeftAreDropped();
  void oneQueueInArrivalOrder();
  void overLongLine_data();
  void overLongLine();
  void binaryFlood();
  void clientThatNeverReads();
  void disconnectDuringMeasurement();
  void disconnectMidAnswer();
  void tooManyClients();
  void aClientThatLeftFreesItsPlace();
  void closeEndsEveryClient();
  void closeStopsALongRead();
};

// LF or CR LF, several lines in one packet, one line over several packets.
void ServerTest::framing() {
  Rig rig;
  auto client = rig.connect();
  client->write("*OPC?\r\nSYST:VERS?\n*OP");
  QCOMPARE(ReadLine(*client), QByteArray("1"));
  QCOMPARE(ReadLine(*client), QByteArray("1999.0"));
  client->write("C?;:SAMP:COUN 2\n");
  QCOMPARE(ReadLine(*client), QByteArray("1"));
  client->write("SAMP:COUN?\n");
  QCOMPARE(ReadLine(*client), QByteArray("2"));
}

// A client leaves during the first reading of a long READ?, with more lines
// queued: the run stops after that reading, the queued lines are never
// executed, and the other client's *IDN? waits for nothing more.
void ServerTest::linesOfAClientThatLeftAreDropped() {
  Rig rig;
  auto leaver = rig.connect();
  auto other = rig.connect();
  rig.counter.setWait(LoopCounter::Wait::Release);
  int queuedWhenLeft = -1;
  QObject scope;  // goes first: no handler below outlives what it uses
  QObject::connect(&rig.server, &scpi::Server::lineQueued, &scope, [&] {
    if (rig.server.queuedLines() == 3) other->write("*IDN?\n");  // behind the leaver's lines
    if (rig.server.queuedLines() == 4) leaver->abort();
  });
  QObject::connect(&rig.server, &scpi::Server::clientsChanged, &scope, [&] {
    if (rig.server.clientCount() == 1) {
      queuedWhenLeft = rig.server.queuedLines();
      rig.counter.setWait(LoopCounter::Wait::NextTurn);
      rig.counter.release();
    }
  });
  QObject::connect(&rig.counter, &LoopCounter::readStarted, &scope, [&] {
    if (rig.counter.gateCodes().size() == 1) leaver->write("READ?\nREAD?\nSAMP:COUN 9\n");
  });
  leaver->write("SAMP:COUN 1000;:READ?\n");
  QVERIFY(ReadLine(*other).startsWith("Tarvo,Tarvo-IC-II,"));
  QCOMPARE(queuedWhenLeft, 1);  // the *IDN? alone
  QCOMPARE(rig.counter.gateCodes().size(), std::size_t{1});
  other->write("SAMP:COUN?\n");
  QCOMPARE(ReadLine(*other), QByteArray("1000"));
}

// While A's reading waits, B and A send more; the reads follow the order in
// which the lines arrived, one at a time, and each answer reaches its client.
void ServerTest::oneQueueInArrivalOrder() {
  Rig rig;
  auto a = rig.connect();
  auto b = rig.connect();
  rig.counter.setWait(LoopCounter::Wait::Release);
  // Each step is taken once the server holds the line before it.
  QObject::connect(&rig.counter, &LoopCounter::readStarted, this, [&] {
    if (rig.counter.gateCodes().size() == 1) b->write("FREQ:GATE:TIME 1;:READ?\n");
  });
  QObject::connect(&rig.server, &scpi::Server::lineQueued, this, [&] {
    if (rig.counter.gateCodes().size() != 1) return;
    if (rig.server.queuedLines() == 1) a->write("FREQ:GATE:TIME 0.01;:READ?\n");
    if (rig.server.queuedLines() == 2) b->write("*IDN?\n");
    if (rig.server.queuedLines() == 3) {
      rig.counter.setWait(LoopCounter::Wait::NextTurn);
      rig.counter.release();
    }
  });
  a->write("FREQ:GATE:TIME 0.001;:READ?\n");

  QCOMPARE(ReadLine(*a), QByteArray("+1.23450000000000E+07"));
  QCOMPARE(ReadLine(*b), QByteArray("+1.23456780000000E+07"));
  QCOMPARE(ReadLine(*a), QByteArray("+1.23456000000000E+07"));
  QVERIFY(ReadLine(*b).startsWith("Tarvo,Tarvo-IC-II,"));
  QCOMPARE(rig.counter.gateCodes(), (std::vector<int>{176, 180, 177}));
  QCOMPARE(rig.counter.maxActive(), 1);
}

void ServerTest::overLongLine_data() {
  QTest::addColumn<int>("length");
  QTest::addColumn<bool>("dropped");
  QTest::newRow("64 KiB is served") << 64 * 1024 << false;
  QTest::newRow("64 KiB + 1 drops") << 64 * 1024 + 1 << true;
  QTest::newRow("a megabyte without end") << 1024 * 1024 << true;
}

// A line up to the limit is a command like any other; one byte more drops the
// client, and memory held for it stays bounded.
void ServerTest::overLongLine() {
  QFETCH(int, length);
  QFETCH(bool, dropped);
  Rig rig;
  auto flooder = rig.connect();
  auto other = rig.connect();
  QSignalSpy drops(&rig.server, &scpi::Server::clientDropped);
  QByteArray line = "SAMP:COUN 5";
  line += QByteArray(length - line.size(), ' ');
  flooder->write(line + "\nSAMP:COUN?\n");
  if (dropped) {
    QVERIFY(drops.wait(WaitMs));
    QVERIFY(drops.at(0).at(0).toString().contains("line longer"));
    QVERIFY(ReadLine(*flooder).isEmpty());
  } else {
    QCOMPARE(ReadLine(*flooder), QByteArray("5"));
    QCOMPARE(drops.count(), 0);
  }
  QVERIFY(rig.serves(*other));
  const scpi::ServerLimits limits;
  QVERIFY(rig.server.peakHeldInput() <= limits.maxLineBytes + limits.maxQueuedBytes + 8192);
}

// Random bytes, line ends included: a pile of command errors, never a crash;
// the other client is served and memory stays bounded.
void ServerTest::binaryFlood() {
  Rig rig;
  auto flooder = rig.connect();
  auto other = rig.connect();
  std::mt19937 random(20261216);
  QByteArray junk(2 * 1024 * 1024, '\0');
  for (char& c : junk) c = static_cast<char>(random());
  flooder->write(junk + "\n*CLS;*OPC?\n");
  QVERIFY(rig.serves(*other));
  // The flood's lines are done when its own *OPC? is answered.
  QByteArray last;
  while (flooder->state() == QAbstractSocket::ConnectedState && last != "1") {
    last = ReadLine(*flooder);
  }
  QCOMPARE(last, QByteArray("1"));
  QVERIFY(rig.serves(*other));
  const scpi::ServerLimits limits;
  QVERIFY(rig.server.peakHeldInput() <= limits.maxLineBytes + limits.maxQueuedBytes + 8192);
}

// Queries sent by a client that takes no answers: once more than the limit of
// answers waits for it, it is dropped; the other client goes on.
void ServerTest::clientThatNeverReads() {
  scpi::ServerLimits limits;
  limits.maxUnsentBytes = 256 * 1024;
  Rig rig(limits);
  auto deaf = std::make_unique<QTcpSocket>();
  deaf->setReadBufferSize(1);  // Qt takes no more than a byte from the system
  deaf->connectToHost(QHostAddress::LocalHost, rig.server.port());
  QVERIFY(deaf->waitForConnected(WaitMs));
  auto other = rig.connect();
  QSignalSpy drops(&rig.server, &scpi::Server::clientDropped);
  QByteArray queries;
  for (int i = 0; i < 20000; ++i) queries += "*IDN?;*IDN?;*IDN?;*IDN?;*IDN?\n";
  // Up to 20000 * 5 * 34 bytes of answers: more than the system buffers and the limit.
  deaf->write(queries);
  QVERIFY(drops.wait(WaitMs));
  QVERIFY(drops.at(0).at(0).toString().contains("not taken"));
  QVERIFY(rig.serves(*other));
  QCOMPARE(rig.server.clientCount(), 1);
}

// The client leaves while its reading waits: the answer goes nowhere, the
// next client is served and no read ever overlaps another.
void ServerTest::disconnectDuringMeasurement() {
  Rig rig;
  auto leaver = rig.connect();
  auto other = rig.connect();
  rig.counter.setWait(LoopCounter::Wait::Release);
  QObject::connect(&rig.counter, &LoopCounter::readStarted, this, [&] {
    leaver->abort();
    other->write("*OPC?\n");
  });
  QObject::connect(&rig.server, &scpi::Server::clientsChanged, this, [&] {
    if (rig.server.clientCount() == 1) rig.counter.release();
  });
  leaver->write("READ?\n");
  QCOMPARE(ReadLine(*other), QByteArray("1"));
  QCOMPARE(rig.counter.maxActive(), 1);
  QCOMPARE(rig.counter.active(), 0);
}

// The client closes after the first bytes of a long run of answers; the
// server writes into a closed connection, forgets the client and goes on.
void ServerTest::disconnectMidAnswer() {
  Rig rig;
  auto leaver = rig.connect();
  auto other = rig.connect();
  QByteArray lines;
  for (int i = 0; i < 20; ++i) lines += "SAMP:COUN 100;:FREQ:GATE:TIME 0.01;:READ?\n";
  leaver->write(lines);
  QSignalSpy arrived(leaver.get(), &QIODevice::readyRead);
  QVERIFY(arrived.wait(WaitMs));
  leaver->abort();
  QVERIFY(rig.serves(*other));
  QCOMPARE(rig.server.clientCount(), 1);
  QCOMPARE(rig.counter.maxActive(), 1);
}

void ServerTest::tooManyClients() {
  scpi::ServerLimits limits;
  limits.maxClients = 2;
  Rig rig(limits);
  auto first = rig.connect();
  auto second = rig.connect();
  QSignalSpy drops(&rig.server, &scpi::Server::clientDropped);
  QTcpSocket third;
  third.connectToHost(QHostAddress::LocalHost, rig.server.port());
  QVERIFY(drops.wait(WaitMs));
  QVERIFY(drops.at(0).at(0).toString().contains("too many"));
  QVERIFY(rig.serves(*first));
  QVERIFY(rig.serves(*second));
}

// A client that left with lines still queued frees its place at once (its
// lines go with it), so leaving and connecting again cannot pile up work.
void ServerTest::aClientThatLeftFreesItsPlace() {
  scpi::ServerLimits limits;
  limits.maxClients = 2;
  Rig rig(limits);
  auto leaver = rig.connect();
  auto stayer = rig.connect();
  rig.counter.setWait(LoopCounter::Wait::Release);
  QSignalSpy drops(&rig.server, &scpi::Server::clientDropped);
  std::unique_ptr<QTcpSocket> newcomer;
  QObject scope;  // goes first: no handler below outlives what it uses
  QObject::connect(&rig.counter, &LoopCounter::readStarted, &scope, [&] {
    if (rig.counter.gateCodes().size() == 1) leaver->disconnectFromHost();  // READ? still queued
  });
  // Once the server has seen the leaver go, a newcomer takes its place.
  QObject::connect(&rig.server, &scpi::Server::clientsChanged, &scope, [&] {
    if (rig.server.clientCount() != 1 || newcomer != nullptr) return;
    QTimer::singleShot(0, &scope, [&] {
      newcomer = rig.connect();
      rig.counter.setWait(LoopCounter::Wait::NextTurn);
      rig.counter.release();
    });
  });
  leaver->write("READ?\nREAD?\n");
  QTRY_VERIFY_WITH_TIMEOUT(newcomer != nullptr, WaitMs);
  QVERIFY(rig.serves(*newcomer));
  QVERIFY(rig.serves(*stayer));
  QCOMPARE(drops.count(), 0);
  QCOMPARE(rig.counter.gateCodes().size(), std::size_t{1});
}

// close() (what SIGTERM does) ends every connection and the listener.
void ServerTest::closeEndsEveryClient() {
  Rig rig;
  auto a = rig.connect();
  auto b = rig.connect();
  QSignalSpy aGone(a.get(), &QAbstractSocket::disconnected);
  QSignalSpy bGone(b.get(), &QAbstractSocket::disconnected);
  rig.server.close();
  QVERIFY(aGone.wait(WaitMs));
  QVERIFY(bGone.count() == 1 || bGone.wait(WaitMs));
  QTcpSocket late;
  late.connectToHost(QHostAddress::LocalHost, rig.server.port());
  QVERIFY(!late.waitForConnected(WaitMs));
}

// A close (SIGTERM) during a READ? of 1000 samples ends it after the reading
// under way instead of taking the other 999.
void ServerTest::closeStopsALongRead() {
  Rig rig;
  auto client = rig.connect();
  rig.counter.setWait(LoopCounter::Wait::Release);
  QObject::connect(&rig.counter, &LoopCounter::readStarted, this, [&] {
    rig.counter.setWait(LoopCounter::Wait::NextTurn);
    QTimer::singleShot(0, &rig.server, [&] {
      rig.server.close();
      rig.counter.release();
    });
  });
  QSignalSpy done(&rig.server, &scpi::Server::lineExecuted);
  client->write("SAMP:COUN 1000;:READ?\n");
  QVERIFY(done.wait(WaitMs));
  QCOMPARE(rig.counter.gateCodes().size(), std::size_t{1});
  QVERIFY(ReadLine(*client).isEmpty());
}

QTEST_GUILESS_MAIN(ServerTest)
#include "server_test.moc"
