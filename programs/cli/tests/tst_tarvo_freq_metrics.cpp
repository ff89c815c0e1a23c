// tarvo-freq measure and serve with --metrics, as a user runs them against
// the simulated module: the page a scraper gets matches the logs and the
// answers, addresses that are not addresses and ports that are taken stop
// the command before it measures. Waits are for the process's output, its
// exit, or an answer; never sleeps.
#include <signal.h>

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "tarvo_freq_fixture.h"

namespace {

constexpr int WaitMs = 20000;  // only ever reached when something is broken

// The samples of a metrics page: "name{labels}" to the value's text.
using Page = QMap<QString, QString>;

// Fetches the page over a raw socket. A failed connection or any status but 200 gives an empty
// Page, whose lookups all yield an empty string, so a retrying caller tries again and a plain
// comparison fails.
Page Scrape(quint16 port) {
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, port);
  if (!socket.waitForConnected(WaitMs)) return {};
  socket.write("GET /metrics HTTP/1.1\r\nHost: test\r\n\r\n");
  QByteArray all;
  // The end of the answer is taken from the server closing the connection, not from a length
  // header. A connection kept open would hold this loop until WaitMs passes without data.
  while (socket.state() == QAbstractSocket::ConnectedState && socket.waitForReadyRead(WaitMs)) {
    all += socket.readAll();
  }
  // Bytes that came in together with the disconnect are still buffered once the loop has seen the
  // state change.
  all += socket.readAll();
  if (!all.startsWith("HTTP/1.1 200 OK\r\n")) return {};
  Page page;
  const QByteArray body = all.mid(all.indexOf("\r\n\r\n") + 4);
  for (const QByteArray& line : body.split('\n')) {
    if (line.isEmpty() || line.startsWith('#')) continue;
    // The last space parts name from value, so spaces inside a label stay in the key:
    // 'tarvo_gaps_total{serial="TV2C0001"} 1' is stored with the value "1".
    const qsizetype space = line.lastIndexOf(' ');
    page.insert(QString::fromUtf8(line.left(space)), QString::fromUtf8(line.mid(space + 1)));
  }
  return page;
}

// The rows of a CSV log, its header and the run's header lines left out.
QStringList Rows(const QString& path) {
  return tarvo_freq_test::LogRows(path);
}

// The next line of the process's channel, waiting for it.
QString NextLine(QProcess& process, QProcess::ProcessChannel channel) {
  // canReadLine, waitForReadyRead and readLine all work on the current read channel, so it is set
  // before the first of them.
  process.setReadChannel(channel);
  // New data may be just part of a line, hence the loop. On a timeout or the process's exit,
  // whatever is there is returned, perhaps nothing, and callers check the text.
  while (!process.canReadLine() && process.waitForReadyRead(WaitMs)) {
  }
  return QString::fromUtf8(process.readLine()).trimmed();
}

}  // namespace

// Qt Test calls init and cleanup around every data row, so the rows share process_ and scratch_
// one after another. The tests that need a running command go through start, then read its pages
// with Scrape and its other output with NextLine.
class TarvoFreqMetricsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void addressesThatAreNotAreUsageErrors_data();
  void addressesThatAreNotAreUsageErrors();
  void aTakenPortStopsTheCommandBeforeItMeasures_data();
  void aTakenPortStopsTheCommandBeforeItMeasures();
  void eachModuleOfARunHasItsFiguresAsItsLogHas();
  void serveShowsTheReadingsItWasAskedFor();
  void serveKnowsItsModuleWithoutAClient_data();
  void serveKnowsItsModuleWithoutAClient();

 private:
  // Starts tarvo-freq with `args` and "--metrics 0"; the port it serves on
  // (0 when it did not say).
  quint16 start(const QStringList& args);
  QString path(const QString& name) const { return scratch_.path(name); }
  tarvo_freq_test::Scratch scratch_;
  QProcess process_;
};

void TarvoFreqMetricsTest::init() {
  QVERIFY(scratch_.make());
  // Relative log names such as run.csv are resolved by the command in this folder, which is where
  // path() looks for them.
  process_.setWorkingDirectory(scratch_.folder());
}

// Stops what a test left running: a failed check returns early, and the serve tests end with the
// server still up. The wait matters because a QProcess that is still running cannot be started for
// the next row.
void TarvoFreqMetricsTest::cleanup() {
  if (process_.state() != QProcess::NotRunning) {
    process_.kill();
    process_.waitForFinished();
  }
}

// Port 0 lets the system pick a free port, so the real one has to be read from the first line of
// standard error. Any other line printed before it makes the start count as failed.
quint16 TarvoFreqMetricsTest::start(const QStringList& args) {
  process_.start(QStringLiteral(TARVO_FREQ), args + QStringList{"--metrics", "0"});
  if (!process_.waitForStarted()) return 0;
  const QString line = NextLine(process_, QProcess::StandardError);
  // The letters and spaces before the colon allow both "tarvo-freq serve" and a run started
  // without a command name.
  const auto m =
      QRegularExpression(
          QStringLiteral(R"(^tarvo-freq[a-z ]*: metrics at http://127\.0\.0\.1:(\d+)/metrics$)"))
          .match(line);
  if (!m.hasMatch()) qWarning("tarvo-freq said '%s'", qPrintable(line));
  return m.hasMatch() ? m.captured(1).toUShort() : 0;
}

void TarvoFreqMetricsTest::addressesThatAreNotAreUsageErrors_data() {
  QTest::addColumn<QString>("command");
  QTest::addColumn<QString>("address");
  for (const char* command : {"measure", "serve"}) {
    for (const char* address : {"", ":", "host.example:9100", "70000", "127.0.0.1", "1.2.3.4.5:80",
                                "::1:9100", "[127.0.0.1]:80", "127.0.0.1:-1"}) {
      QTest::addRow("%s '%s'", command, address) << command << address;
    }
  }
}

void TarvoFreqMetricsTest::addressesThatAreNotAreUsageErrors() {
  QFETCH(QString, command);
  QFETCH(QString, address);
  process_.start(QStringLiteral(TARVO_FREQ), {command, "--sim", "--metrics", address});
  QVERIFY(process_.waitForFinished(WaitMs));
  // A usage error exits with 2, unlike the 1 expected for a well-formed address whose port is
  // taken.
  QCOMPARE(process_.exitCode(), 2);
  // The two-argument arg() fills both places in one pass, so the text of an address is not itself
  // searched for place markers.
  QCOMPARE(QString::fromUtf8(process_.readAllStandardError()),
           QStringLiteral("tarvo-freq %1: invalid value '%2' for --metrics: give e.g. 9100, "
                          "127.0.0.1:9100, 0.0.0.0:9100 or [::1]:9100\n"
                          "Try 'tarvo-freq %1 --help' for more information.\n")
               .arg(command, address));
}

void TarvoFreqMetricsTest::aTakenPortStopsTheCommandBeforeItMeasures_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("form");  // how the port is given
  QTest::newRow("measure") << QStringList{"measure", "-o", "run.csv"} << "%1";
  QTest::newRow("measure, two modules")
      << QStringList{"measure",  "--modules", "2",  "--serial",        "TV2C0001",
                     "--serial", "TV2C0002",  "-o", "run-{serial}.csv"}
      << ":%1";
  QTest::newRow("serve") << QStringList{"serve", "--listen", "127.0.0.1:0"} << "127.0.0.1:%1";
}

void TarvoFreqMetricsTest::aTakenPortStopsTheCommandBeforeItMeasures() {
  QFETCH(QStringList, args);
  QFETCH(QString, form);
  // Holds the port until the function returns, so it stays taken for the whole life of the
  // process.
  QTcpServer taken;
  QVERIFY(taken.listen(QHostAddress::LocalHost, 0));
  const QString address = form.arg(taken.serverPort());
  const QString shown = QStringLiteral("127.0.0.1:%1").arg(taken.serverPort());
  process_.start(QStringLiteral(TARVO_FREQ),
                 args + QStringList{"--sim", "--trace", "--metrics", address});
  QVERIFY(process_.waitForFinished(WaitMs));
  QCOMPARE(process_.exitCode(), 1);
  const QString err = QString::fromUtf8(process_.readAllStandardError());
  QCOMPARE(err, QStringLiteral("tarvo-freq %1: cannot serve metrics on %2: The bound address is "
                               "already in use\n")
                    .arg(args.first(), shown));  // no trace: the module was never touched
  QCOMPARE(process_.readAllStandardOutput(), QByteArray());
  // The pattern matches both run.csv and the run-{serial}.csv names, so an empty list shows that
  // no log was made.
  QCOMPARE(QDir(scratch_.folder()).entryList({"run*"}, QDir::Files), QStringList());
}

// Both modules are pulled out after a second: their figures stand still, and
// must then be those of their logs.
void TarvoFreqMetricsTest::eachModuleOfARunHasItsFiguresAsItsLogHas() {
  const quint16 port = start({"--modules", "2", "--serial", "TV2C0001", "--serial", "TV2C0002",
                              "-o", "run-{serial}.csv", "--sim", "--frequency", "12345670", "-q",
                              "--gate", "100ms", "--unplug-after", "1s"});
  QVERIFY(port != 0);
  const QString gaps1 = QStringLiteral("tarvo_gaps_total{serial=\"TV2C0001\"}");
  const QString gaps2 = QStringLiteral("tarvo_gaps_total{serial=\"TV2C0002\"}");
  Page page;
  // The comma expression scrapes anew on every try and leaves the last page in `page`, so the
  // checks below read the one that showed both gaps.
  QTRY_VERIFY_WITH_TIMEOUT(
      (page = Scrape(port), page.value(gaps1) == "1" && page.value(gaps2) == "1"), WaitMs);

  struct Module {
    const char* serial;
    const char* frequency;  // module k reads --frequency + (k - 1) MHz
  };
  for (const Module& m : {Module{"TV2C0001", "12345670"}, Module{"TV2C0002", "13345670"}}) {
    const QString label = QStringLiteral("{serial=\"%1\"}").arg(m.serial);
    const QStringList rows = Rows(path(QStringLiteral("run-%1.csv").arg(m.serial)));
    // One good reading and the closing gap row are the least that the index size() - 2 below
    // needs.
    QVERIFY(rows.size() >= 2);
    QVERIFY(rows.last().endsWith(QLatin1String(",gap")));
    const QString& lastOk = rows.at(rows.size() - 2);
    // The gap row is not a reading: a log of nine readings and a gap has ten rows, and the page
    // must say 9.
    QCOMPARE(page.value("tarvo_readings_total" + label), QString::number(rows.size() - 1));
    // Field 6, counted from 0, is the frequency. It is compared as text, so page and log must
    // write the same digits.
    QCOMPARE(page.value(
                 QStringLiteral("tarvo_frequency_hz{serial=\"%1\",gate=\"100ms\"}").arg(m.serial)),
             lastOk.section(',', 6, 6));
    QCOMPARE(lastOk.section(',', 6, 6), QLatin1String(m.frequency));
    QCOMPARE(page.value("tarvo_timeouts_total" + label), QStringLiteral("0"));
    QCOMPARE(page.value("tarvo_module_connected" + label), QStringLiteral("0"));
    const QDateTime utc =
        QDateTime::fromString(lastOk.section(',', 1, 1), Qt::ISODateWithMs).toUTC();
    // The page gives seconds and the log milliseconds. Rounding after the multiplication removes
    // the small error a double brings in.
    QCOMPARE(qRound64(page.value("tarvo_last_reading_timestamp_seconds" + label).toDouble() * 1000),
             utc.toMSecsSinceEpoch());
  }
  ::kill(static_cast<pid_t>(process_.processId()), SIGTERM);
  // The command goes on serving after both modules are gone, so the test ends it, and SIGTERM must
  // lead to an ordinary exit with 0.
  QVERIFY(process_.waitForFinished(WaitMs));
  QCOMPARE(process_.exitCode(), 0);
}

void TarvoFreqMetricsTest::serveShowsTheReadingsItWasAskedFor() {
  const quint16 port = start({"serve", "--sim", "--listen", "127.0.0.1:0"});
  QVERIFY(port != 0);
  const QString listening = NextLine(process_, QProcess::StandardOutput);
  QVERIFY2(listening.startsWith(QLatin1String("listening on 127.0.0.1:")), qPrintable(listening));
  const QString readings = QStringLiteral("tarvo_readings_total{serial=\"TV2C0001\"}");
  Page page = Scrape(port);
  // Nothing has been asked yet, so a count above 0 would mean that serve measures of its own
  // accord.
  QCOMPARE(page.value(readings), QStringLiteral("0"));
  QCOMPARE(page.value(QStringLiteral("tarvo_module_connected{serial=\"TV2C0001\"}")),
           QStringLiteral("1"));

  QTcpSocket scpi;
  scpi.connectToHost(QHostAddress::LocalHost, listening.section(':', 1).toUShort());
  QVERIFY(scpi.waitForConnected(WaitMs));
  scpi.write("MEAS:FREQ?\n");
  while (!scpi.canReadLine() && scpi.waitForReadyRead(WaitMs)) {
  }
  const double answer = scpi.readLine().trimmed().toDouble();
  // An empty or unreadable answer converts to 0 and fails here.
  QVERIFY(answer > 1e7);

  page = Scrape(port);
  QCOMPARE(page.value(readings), QStringLiteral("1"));
  // The gate serve uses is not fixed by this test, so the series is found by its name; exactly one
  // must exist after one reading.
  const QStringList frequency = page.keys().filter(QStringLiteral("tarvo_frequency_hz{"));
  QCOMPARE(frequency.size(), 1);
  QVERIFY2(
      frequency.first().startsWith(QLatin1String("tarvo_frequency_hz{serial=\"TV2C0001\",gate=")),
      qPrintable(frequency.first()));
  // Compared as numbers, since the answer and the page may write the same value differently.
  QCOMPARE(page.value(frequency.first()).toDouble(), answer);
}

void TarvoFreqMetricsTest::serveKnowsItsModuleWithoutAClient_data() {
  QTest::addColumn<QStringList>("schedule");
  QTest::addColumn<QString>("connected");  // what the page comes to say, no client asking
  QTest::addColumn<QString>("gaps");
  QTest::addColumn<QByteArray>("serial");  // what *IDN? then says, before any reading
  // A module that is absent from the start and then comes is no gap, hence 0.
  QTest::newRow("plugged in after the start")
      << QStringList{"--unplug-after", "0s", "--replug-after", "1s"} << "1"
      << "0" << QByteArray("TV2C0001");
  // The module stays away here, yet *IDN? must still give the serial number of the one that was
  // there.
  QTest::newRow("unplugged while idle") << QStringList{"--unplug-after", "1s"} << "0"
                                        << "1" << QByteArray("TV2C0001");
}

// The page and *IDN? follow the module while no client reads: an unplug is a
// gap and "not connected", a module that comes is found and named.
void TarvoFreqMetricsTest::serveKnowsItsModuleWithoutAClient() {
  QFETCH(QStringList, schedule);
  QFETCH(QString, connected);
  QFETCH(QString, gaps);
  QFETCH(QByteArray, serial);
  const quint16 port = start(QStringList{"serve", "--sim", "--listen", "127.0.0.1:0"} + schedule);
  QVERIFY(port != 0);
  const QString listening = NextLine(process_, QProcess::StandardOutput);
  QVERIFY2(listening.startsWith(QLatin1String("listening on 127.0.0.1:")), qPrintable(listening));
  const QString label = QStringLiteral("{serial=\"TV2C0001\"}");
  Page page;
  // Both values must hold on the same page. The *IDN? question waits for this, so the module has
  // been noticed before a client connects.
  QTRY_VERIFY_WITH_TIMEOUT(
      (page = Scrape(port), page.value("tarvo_module_connected" + label) == connected &&
                                page.value("tarvo_gaps_total" + label) == gaps),
      WaitMs);
  // Following the module must not count as reading it.
  QCOMPARE(page.value("tarvo_readings_total" + label), QStringLiteral("0"));

  QTcpSocket scpi;
  scpi.connectToHost(QHostAddress::LocalHost, listening.section(':', 1).toUShort());
  QVERIFY(scpi.waitForConnected(WaitMs));
  scpi.write("*IDN?\n");
  while (!scpi.canReadLine() && scpi.waitForReadyRead(WaitMs)) {
  }
  // The serial number is the third comma-separated field of the *IDN? answer. value(2) gives an
  // empty one for a shorter answer, so the comparison fails instead of the index going out of
  // range.
  QCOMPARE(scpi.readLine().trimmed().split(',').value(2), serial);
}

QTEST_GUILESS_MAIN(TarvoFreqMetricsTest)
#include "tst_tarvo_freq_metrics.moc"
