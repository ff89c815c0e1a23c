// The ADDRESS:PORT forms a server listens on.
#include <QtTest>

#include "net/address.h"

class AddressTest : public QObject {
  Q_OBJECT

 private slots:
  void listenAddress_data();
  void listenAddress();
};

void AddressTest::listenAddress_data() {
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

void AddressTest::listenAddress() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  QFETCH(QString, address);
  QFETCH(int, port);
  const auto parsed = net::ParseListenAddress(text.toStdString());
  QCOMPARE(parsed.has_value(), valid);
  if (!parsed) return;
  QCOMPARE(parsed->address, QHostAddress(address));
  QCOMPARE(int{parsed->port}, port);
}

QTEST_GUILESS_MAIN(AddressTest)
#include "address_test.moc"
