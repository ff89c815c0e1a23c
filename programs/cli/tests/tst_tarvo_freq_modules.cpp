// tarvo-freq with several simulated modules, as a user runs it: choosing one
// by its serial number, recording two at once, refusing a serial that is not
// there; and readings that are never stale or saturated. Real processes on
// the real clock; waits are for the process's exit, never sleeps.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QtTest>

#include "tarvo_freq_fixture.h"

namespace {

using tarvo_freq_test::Field;
using tarvo_freq_test::Result;

// The rows of a CSV log, its header and the run's header lines left out.
QStringList Rows(const QString& path) {
  return tarvo_freq_test::LogRows(path);
}

}  // namespace

class TarvoFreqModulesTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void scanListsEveryModule();
  void serialChoosesTheModule();
  void twoModulesAreRecordedAtOnce();
  void serialNotThereIsNamed_data();
  void serialNotThereIsNamed();
  void lateRepliesAreTimeoutsNeverReadings_data();
  void lateRepliesAreTimeoutsNeverReadings();
  void fullScaleIsAnOverflow_data();
  void fullScaleIsAnOverflow();
  void serveGivesEachModuleItsPort();
  void serveNamesTheModuleInItsNotes();
  void waitTakesUpModulesThatComeLate();

 private:
  // A run to its end; the blank lines of its output left out.
  Result run(const QStringList& args);
  QString path(const QString& name) const { return scratch_.path(name); }
  tarvo_freq_test::Scratch scratch_;
};

void TarvoFreqModulesTest::init() {
  QVERIFY(scratch_.make());
}

Result TarvoFreqModulesTest::run(const QStringList& args) {
  Result r = scratch_.run(args);
  r.out = tarvo_freq_test::NonBlank(r.out);
  return r;
}

void TarvoFreqModulesTest::scanListsEveryModule() {
  const Result r = run({"scan", "--sim", "--modules", "3"});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.out.size(), 8);  // header, channels A and B of each module, the programmer
  for (const char* serial : {"TV2C0001A", "TV2C0002B", "TV2C0003A"}) {
    QVERIFY2(r.out.join('\n').contains(QLatin1String(serial)), serial);
  }
}

// Module k reads --frequency + (k-1) MHz: the second one 13,345,000 Hz, which
// is 13,345 counts at 1 ms.
// The serial as scan lists a channel names the module too; two that name one
// module are a usage error.
void TarvoFreqModulesTest::serialChoosesTheModule() {
  for (const char* serial : {"TV2C0002", "TV2C0002A", "TV2C0002B"}) {
    const Result r = run({"--sim", "--frequency", "12345000", "--modules", "3", "-q", "--gate",
                          "1ms", "--samples", "3", "--serial", serial});
    QCOMPARE(r.exitCode, 0);
    QCOMPARE(r.out.size(), 4);
    for (int i = 1; i < 4; ++i) QCOMPARE(Field(r.out[i], 5), QStringLiteral("13345"));
  }
  const Result twice = run({"--sim", "--modules", "3", "-q", "--samples", "3", "-o",
                            "r-{serial}.csv", "--serial", "TV2C0002A", "--serial", "TV2C0002"});
  QCOMPARE(twice.exitCode, 2);
  QVERIFY2(twice.err.startsWith(QStringLiteral(
               "tarvo-freq: --serial TV2C0002A and --serial TV2C0002 name the same module\n")),
           qPrintable(twice.err));
}

void TarvoFreqModulesTest::twoModulesAreRecordedAtOnce() {
  const Result r =
      run({"--sim", "--frequency", "12345000", "--modules", "2", "-q", "--gate", "1ms", "--samples",
           "200", "--serial", "TV2C0002", "--serial", "TV2C0001", "-o", "run-{serial}.csv"});
  QCOMPARE(r.exitCode, 0);
  const QStringList first = Rows(path("run-TV2C0001.csv"));
  const QStringList second = Rows(path("run-TV2C0002.csv"));
  QCOMPARE(first.size(), 200);
  QCOMPARE(second.size(), 200);
  for (const QString& row : first) QCOMPARE(Field(row, 5), QStringLiteral("12345"));
  for (const QString& row : second) QCOMPARE(Field(row, 5), QStringLiteral("13345"));
  // Side by side, not one after the other: both runs end within a few
  // readings' time of each other.
  const double endFirst = Field(first.last(), 2).toDouble();
  const double endSecond = Field(second.last(), 2).toDouble();
  QVERIFY2(qAbs(endFirst - endSecond) < 0.5 * qMax(endFirst, endSecond),
           qPrintable(QStringLiteral("%1 s against %2 s").arg(endFirst).arg(endSecond)));
  QVERIFY(r.err.contains(QLatin1String("TV2C0001")) && r.err.contains(QLatin1String("TV2C0002")));
}

void TarvoFreqModulesTest::serialNotThereIsNamed_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");
  QTest::newRow("unknown") << QStringList{"--serial", "TV2C0009"} << 1
                           << "no module with serial number TV2C0009 is here (modules here: "
                              "TV2C0001 TV2C0002)";
  QTest::newRow("one of two unknown")
      << QStringList{"--serial", "TV2C0001", "--serial", "XX", "-o", "r-{serial}.csv"} << 1
      << "no module with serial number XX is here";
  QTest::newRow("two without {serial}")
      << QStringList{"--serial", "TV2C0001", "--serial", "TV2C0002", "-o", "r.csv"} << 2
      << "several --serial need -o with {serial} in it";
  QTest::newRow("twice") << QStringList{"--serial", "TV2C0001", "--serial", "TV2C0001"} << 2
                         << "--serial TV2C0001 is given twice";
}

void TarvoFreqModulesTest::serialNotThereIsNamed() {
  QFETCH(QStringList, args);
  QFETCH(int, status);
  QFETCH(QString, message);
  const Result r = run(QStringList{"--sim", "--modules", "2", "--samples", "1"} + args);
  QCOMPARE(r.exitCode, status);
  QVERIFY2(r.err.contains(message), qPrintable(r.err));
  QVERIFY(r.out.isEmpty());
  QVERIFY(!QFile::exists(path("r-TV2C0001.csv")));
}

void TarvoFreqModulesTest::lateRepliesAreTimeoutsNeverReadings_data() {
  QTest::addColumn<QString>("gate");
  QTest::addColumn<QString>("fault");
  QTest::addColumn<QStringList>("statuses");
  // Each time-out waits 5 s; the engine's own tests cover every gate on the
  // manual clock. The reply not come by the time-out is still owed: the row
  // after it waits for it (6 s after its gate when late, 10 s when lost) and
  // is a time-out too. The second late reply is the one a careless exchange
  // would take for the next reading.
  const QStringList nine = {"ok", "ok", "ok", "timeout", "timeout", "ok", "ok", "ok", "timeout"};
  QTest::newRow("1 ms, late") << "1ms"
                              << "--late-replies" << nine;
  QTest::newRow("100 ms, late") << "100ms"
                                << "--late-replies" << nine;
  QTest::newRow("10 ms, lost") << "10ms"
                               << "--lose-replies" << nine.mid(0, 6);
}

// Every fourth reply late (after the time-out) or lost: that request is a
// time-out, the late reply is never taken as a later reading, and the
// summary counts the time-out.
void TarvoFreqModulesTest::lateRepliesAreTimeoutsNeverReadings() {
  QFETCH(QString, gate);
  QFETCH(QString, fault);
  QFETCH(QStringList, statuses);
  const Result r = run(
      {"--sim", "-q", "--gate", gate, "--samples", QString::number(statuses.size()), fault, "4"});
  QCOMPARE(r.exitCode, 0);
  QStringList got;
  for (int i = 1; i < r.out.size(); ++i) got << Field(r.out[i], 8);
  QCOMPARE(got, statuses);
  const auto timeouts = statuses.count(QStringLiteral("timeout"));
  const QString counted =
      QStringLiteral("%1 ok, %2 time-out").arg(statuses.size() - timeouts).arg(timeouts);
  QVERIFY2(r.err.contains(counted), qPrintable(r.err));
}

void TarvoFreqModulesTest::fullScaleIsAnOverflow_data() {
  QTest::addColumn<QString>("frequency");
  QTest::addColumn<QString>("gate");
  QTest::addColumn<QString>("gateCode");
  QTest::newRow("20 MHz at 1 s") << "20e6"
                                 << "1s"
                                 << "180";
  QTest::newRow("20 GHz in Auto stays at 1 ms") << "2e10"
                                                << "auto"
                                                << "176";
}

void TarvoFreqModulesTest::fullScaleIsAnOverflow() {
  QFETCH(QString, frequency);
  QFETCH(QString, gate);
  QFETCH(QString, gateCode);
  const Result r = run({"--sim", "-q", "--frequency", frequency, "--gate", gate, "--samples", "1"});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.out.size(), 2);
  QCOMPARE(Field(r.out[1], 3), gateCode);
  QCOMPARE(Field(r.out[1], 5), QStringLiteral("16777215"));
  QCOMPARE(Field(r.out[1], 6), QString());  // no frequency
  QCOMPARE(Field(r.out[1], 8), QStringLiteral("overflow"));
  QVERIFY2(r.err.contains(QLatin1String("1 overflow")), qPrintable(r.err));
}

// Sends one line and, for a query, gives the answer line.
QString Ask(QTcpSocket& socket, const QString& line) {
  socket.write((line + QLatin1Char('\n')).toUtf8());
  if (!line.endsWith(QLatin1Char('?'))) return {};
  while (!socket.canReadLine()) {
    if (!socket.waitForReadyRead(30000)) return QStringLiteral("(no answer)");
  }
  return QString::fromUtf8(socket.readLine()).trimmed();
}

// Two modules, one --listen: the second takes the next port (here both take
// a free one). Each port answers for its own module; a count at full scale
// answers 9.91E+37 and queues -222 instead of a frequency.
void TarvoFreqModulesTest::serveGivesEachModuleItsPort() {
  QProcess serve;
  QVERIFY(
      scratch_.start(serve, {"serve", "--sim", "--modules", "2", "--frequency", "16e6", "--serial",
                             "TV2C0002", "--serial", "TV2C0001", "--listen", "127.0.0.1:0"}));
  QList<quint16> ports;
  while (ports.size() < 2 && serve.waitForReadyRead(30000)) {
    while (serve.canReadLine()) {
      const QString line = QString::fromUtf8(serve.readLine()).trimmed();
      if (line.startsWith(QLatin1String("listening on ")))
        ports << line.section(':', -1).toUShort();
    }
  }
  QCOMPARE(ports.size(), 2);
  const QStringList serials = {"TV2C0002", "TV2C0001"};
  for (int i = 0; i < 2; ++i) {
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), ports[i]);
    QVERIFY(socket.waitForConnected(10000));
    QVERIFY(Ask(socket, "*IDN?").contains(serials[i]));
    Ask(socket, "SENS:FREQ:GATE:TIME 1");
    // Module 1 reads 16 MHz, module 2 17 MHz: above what the 1 s gate counts.
    const QString reading = Ask(socket, "READ?");
    if (i == 0) {
      QCOMPARE(reading, QStringLiteral("+9.91000000000000E+37"));
      QVERIFY(Ask(socket, "SYST:ERR?").startsWith(QLatin1String("-222,")));
    } else {
      QCOMPARE(reading, QStringLiteral("+1.60000000000000E+07"));
      QCOMPARE(Ask(socket, "SYST:ERR?"), QStringLiteral("0,\"No error\""));
    }
  }
  serve.terminate();
  QVERIFY(serve.waitForFinished(30000));
  QCOMPARE(serve.exitCode(), 0);
}

// Serving two modules, one that comes after the start and one unplugged and
// plugged in again: every note says which module it is of.
void TarvoFreqModulesTest::serveNamesTheModuleInItsNotes() {
  QProcess serve;
  QVERIFY(scratch_.start(
      serve, {"serve", "--sim", "--modules", "2", "--serial", "TV2C0001", "--serial", "TV2C0002",
              "--listen", "127.0.0.1:0", "--fault", "TV2C0001:unplug-after=0s,replug-after=1s",
              "--fault", "TV2C0002:unplug-after=1s,replug-after=1s"}));
  serve.setReadChannel(QProcess::StandardError);
  // Each module's coming (the first one's for the first time) and nothing
  // between the program's name and the module's but its serial number.
  const QString comes = QStringLiteral("tarvo-freq serve: %1: the module is ");
  const QRegularExpression note(QStringLiteral(
      R"(^tarvo-freq serve: (TV2C000[12]: .*|no Tarvo-IC-II module TV2C0001 yet; waiting for it)$)"));
  QString err;
  while (!(err.contains(comes.arg("TV2C0001")) && err.contains(comes.arg("TV2C0002"))) &&
         serve.waitForReadyRead(30000)) {
    err += QString::fromUtf8(serve.readAllStandardError());
  }
  serve.terminate();
  QVERIFY(serve.waitForFinished(30000));
  err += QString::fromUtf8(serve.readAllStandardError());
  QVERIFY2(err.contains(comes.arg("TV2C0001")), qPrintable(err));
  QVERIFY2(err.contains(QStringLiteral("TV2C0002: the module is back; measuring again")),
           qPrintable(err));
  for (const QString& line : err.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    QVERIFY2(note.match(line).hasMatch(), qPrintable(err));
  }
}

// A service's run from its configuration file: with wait, a module not there
// at the start is taken up when it comes, one that never comes and one lost
// for good keep their gaps, and the others go on.
void TarvoFreqModulesTest::waitTakesUpModulesThatComeLate() {
  QFile config(path(QStringLiteral("lab.toml")));
  QVERIFY(config.open(QIODevice::WriteOnly));
  config.write(
      "sim = true\nmodules = 3\ngate = \"10ms\"\nduration = \"3s\"\nquiet = true\n"
      "wait = true\noutput = \"w-{serial}.csv\"\n"
      "fault = [\"TV2C0002:unplug-after=0s,replug-after=1s\", \"TV2C0003:unplug-after=1s\"]\n"
      "[[module]]\nserial = \"TV2C0001\"\n[[module]]\nserial = \"TV2C0002\"\n"
      "[[module]]\nserial = \"TV2C0003\"\n[[module]]\nserial = \"TV2C0009\"\n");
  config.close();
  const Result r = run({"measure", "--config", "lab.toml"});
  QCOMPARE(r.exitCode, 0);
  QVERIFY2(
      r.err.contains(QLatin1String("no Tarvo-IC-II module TV2C0002 yet; waiting for it")) &&
          r.err.contains(QLatin1String("no Tarvo-IC-II module TV2C0009 yet; waiting for it")) &&
          r.err.contains(QLatin1String("TV2C0002: the module is here; measuring")),
      qPrintable(r.err));
  const QStringList always = Rows(path("w-TV2C0001.csv"));
  const QStringList late = Rows(path("w-TV2C0002.csv"));
  const QStringList lost = Rows(path("w-TV2C0003.csv"));
  QVERIFY(always.size() > 100);
  QVERIFY(Field(always.last(), 2).toDouble() > 2.5);
  QVERIFY(!late.isEmpty());
  QVERIFY2(Field(late.first(), 2).toDouble() >= 1.0, qPrintable(late.first()));
  QVERIFY(Field(late.last(), 2).toDouble() > 2.5);
  QCOMPARE(Field(late.first(), 0), QStringLiteral("1"));
  for (const QString& row : late) QCOMPARE(Field(row, 8), QStringLiteral("ok"));
  QVERIFY(!lost.isEmpty());
  QCOMPARE(Field(lost.last(), 8), QStringLiteral("gap"));
  QVERIFY(Field(lost.last(), 2).toDouble() < 1.5);
  QVERIFY(QFile::exists(path("w-TV2C0009.csv")));
  QCOMPARE(Rows(path("w-TV2C0009.csv")), QStringList());
}

QTEST_GUILESS_MAIN(TarvoFreqModulesTest)
#include "tst_tarvo_freq_modules.moc"
