// tarvo-freq serve as a service runs it: a real process against the
// simulated module, on the real clock, asked over a TCP socket. Waits are for
// the process's own events (a line of output, an answer, the exit).
#include <signal.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include "tarvo_freq_fixture.h"

namespace {

constexpr int WaitMs = 20000;  // only ever reached when something is broken
const QByteArray NotANumber = "+9.91000000000000E+37";

}  // namespace

class TarvoFreqServeTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void waitsForAModuleToBePluggedIn();
  void refusesToStartWithoutItsConfigurationFile();

 private:
  // Starts serve on a free port with `args` and connects to it.
  bool serve(const QStringList& args);
  QByteArray ask(const QByteArray& line);
  tarvo_freq_test::Scratch scratch_;
  QProcess process_;
  QTcpSocket socket_;
};

void TarvoFreqServeTest::init() {
  QVERIFY(scratch_.make());
}

void TarvoFreqServeTest::cleanup() {
  socket_.abort();
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
}

bool TarvoFreqServeTest::serve(const QStringList& args) {
  if (!scratch_.start(process_, QStringList{"serve", "--listen", "127.0.0.1:0"} + args)) {
    return false;
  }
  while (!process_.canReadLine() && process_.waitForReadyRead(WaitMs)) {
  }
  const QString line = QString::fromUtf8(process_.readLine()).trimmed();
  const auto m =
      QRegularExpression(QStringLiteral(R"(^listening on 127\.0\.0\.1:(\d+)$)")).match(line);
  if (!m.hasMatch()) {
    qWarning("serve said '%s'", qPrintable(line));
    return false;
  }
  socket_.connectToHost(QHostAddress::LocalHost, m.captured(1).toUShort());
  return socket_.waitForConnected(WaitMs);
}

QByteArray TarvoFreqServeTest::ask(const QByteArray& line) {
  socket_.write(line + '\n');
  while (!socket_.canReadLine() && socket_.waitForReadyRead(WaitMs)) {
  }
  return socket_.readLine().trimmed();
}

// Started before the module is there, the server answers every reading with
// SCPI's not-a-number and error 101 until the module comes, then measures.
void TarvoFreqServeTest::waitsForAModuleToBePluggedIn() {
  QVERIFY(
      serve({"--sim", "--frequency", "12345000", "--unplug-after", "0s", "--replug-after", "3s"}));
  QCOMPARE(ask("MEAS:FREQ?"), NotANumber);
  QVERIFY(ask("SYST:ERR?").startsWith("101,\"Module not connected"));
  QCOMPARE(ask("*IDN?").split(',').value(2), QByteArray("0"));  // no serial number yet
  QByteArray reading = NotANumber;
  QDeadlineTimer deadline(WaitMs);
  while (reading == NotANumber && !deadline.hasExpired()) reading = ask("READ?");
  QCOMPARE(reading, QByteArray("+1.23450000000000E+07"));
  QCOMPARE(ask("*IDN?").split(',').value(2), QByteArray("TV2C0001"));

  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  QVERIFY(process_.waitForFinished(WaitMs));
  QCOMPARE(process_.exitCode(), 0);
  const QString err = QString::fromUtf8(process_.readAllStandardError());
  QVERIFY2(err.startsWith(QStringLiteral("tarvo-freq serve: no Tarvo-IC-II module yet; waiting "
                                         "for one\n")),
           qPrintable(err));
  QVERIFY2(err.contains(QStringLiteral("tarvo-freq serve: the module is here; measuring\n")),
           qPrintable(err));
}

// Waiting is for the module only: a missing configuration file ends it.
void TarvoFreqServeTest::refusesToStartWithoutItsConfigurationFile() {
  QVERIFY(scratch_.start(process_, {"serve", "--sim", "--rbf", "other.rbf"}));
  QVERIFY(process_.waitForFinished(WaitMs));
  QCOMPARE(process_.exitCode(), 1);
  QCOMPARE(process_.readAllStandardOutput(), QByteArray());
  QCOMPARE(QString::fromUtf8(process_.readAllStandardError()),
           QStringLiteral("tarvo-freq serve: cannot start: the FPGA configuration file "
                          "'other.rbf' is not there (see --rbf)\n"));
}

QTEST_GUILESS_MAIN(TarvoFreqServeTest)
#include "tst_tarvo_freq_serve.moc"
