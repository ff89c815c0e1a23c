// The pieces of the serve entry around the server: the signal watcher that
// turns SIGTERM into a Qt signal, and the --listen address.
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "cmdline/signal_watcher.h"
#include "scpi/serve.h"

class ServeTest : public QObject {
  Q_OBJECT

 private slots:
  void signalWatcher();
  void listenAddress_data();
  void listenAddress();
};

// The signal arrives in the event loop; the handler before the watcher comes back.
void ServeTest::signalWatcher() {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  {
    cmdline::SignalWatcher watcher;
    QSignalSpy received(&watcher, &cmdline::SignalWatcher::received);
    std::raise(SIGTERM);
    QVERIFY(received.wait(10000));
    QCOMPARE(received.at(0).at(0).toInt(), SIGTERM);
  }
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  QVERIFY(now.sa_handler == before.sa_handler);
}

void ServeTest::listenAddress_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  QTest::addColumn<QString>("address");
  QTest::addColumn<int>("port");
  QTest::newRow("ipv4") << "127.0.0.1:5025" << true << "127.0.0.1" << 5025;
  QTest::newRow("any port") << "127.0.0.1:0" << true << "127.0.0.1" << 0;
  QTest::newRow("all interfaces") << "0.0.0.0:5025" << true << "0.0.0.0" << 5025;
  QTest::newRow("ipv6") << "[::1]:5025" << true << "::1" << 5025;
  QTest::newRow("localhost") << "localhost:7" << true << "127.0.0.1" << 7;
  QTest::newRow("no port") << "127.0.0.1" << false << "" << 0;
  QTest::newRow("empty port") << "127.0.0.1:" << false << "" << 0;
  QTest::newRow("port too big") << "127.0.0.1:65536" << false << "" << 0;
  QTest::newRow("port not a number") << "127.0.0.1:50x" << false << "" << 0;
  QTest::newRow("host name") << "example:5025" << false << "" << 0;
  QTest::newRow("ipv6 without brackets") << "::1:5025" << false << "" << 0;
  QTest::newRow("ipv4 in brackets") << "[127.0.0.1]:5025" << false << "" << 0;
}

void ServeTest::listenAddress() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  QFETCH(QString, address);
  QFETCH(int, port);
  const auto parsed = scpi::ParseListenAddress(text.toStdString());
  QCOMPARE(parsed.has_value(), valid);
  if (!parsed) return;
  QCOMPARE(parsed->address, QHostAddress(address));
  QCOMPARE(int{parsed->port}, port);
}

QTEST_GUILESS_MAIN(ServeTest)
#include "serve_test.moc"
