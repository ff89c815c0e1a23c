// tarvo-freq feeding InfluxDB: the line protocol on standard output, and
// --influx against a real server (Debian's influxd, started here on free
// loopback ports with its folders in a temporary folder) whose points are
// queried back and compared with the local CSV log row by row, also through
// an outage of the server in the middle of a run, the database dropped and
// made again in the middle of a run (the recording goes on; export refills
// the database from the log, doubling nothing), and a run the server never
// saw (exit 5, the spool capped, sent first by the next run or by export
// --resend). Waits are for events (the programs' output and exit, the
// server's answers), never sleeps.
#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "influx/influx_test_server.h"
#include "tarvo_freq_fixture.h"

namespace {

// The rows of a CSV log after its header, split into fields.
QList<QStringList> CsvRows(const QString& path) {
  QList<QStringList> rows;
  for (const QString& row : tarvo_freq_test::LogRows(path)) rows << row.split(QLatin1Char(','));
  return rows;
}

// "2026-12-16T06:01:02.123456Z" in microseconds since 1970.
qint64 Micros(const QString& utc) {
  const QDateTime local =
      QDateTime::fromString(utc.left(19), QStringLiteral("yyyy-MM-ddTHH:mm:ss"));
  const QDateTime t(local.date(), local.time(), Qt::UTC);
  return t.toMSecsSinceEpoch() * 1000 + utc.mid(20, 6).toLongLong();
}

}  // namespace

class TarvoFreqInfluxTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void linesOnStandardOutput();
  void badInfluxOptionsAreUsageErrors_data();
  void badInfluxOptionsAreUsageErrors();
  void refusedFirstWriteEndsBeforeAnyReading_data();
  void refusedFirstWriteEndsBeforeAnyReading();
  void tokenFromAFileOrTheEnvironment_data();
  void tokenFromAFileOrTheEnvironment();
  void serverHoldsWhatTheLogHolds();
  void outageLosesNothing();
  void droppedDatabaseKeepsTheRecordingAndExportRefillsIt();
  void incompleteRunExits5AndItsSpoolIsSentLater_data();
  void incompleteRunExits5AndItsSpoolIsSentLater();
  void killedInAnOutageKeepsWhatItSpooled();
  void exportOfACalibratedLogGivesTheLivePoints_data();
  void exportOfACalibratedLogGivesTheLivePoints();

 private:
  void start(QProcess& process, const QStringList& args);
  // Starts a server with the database "lab" (skips when influxd is absent);
  // with `login` ("user:password") it asks for it.
  void startServer(bool withDatabase = true, const QString& login = {});
  // The server's points equal the CSV log `csv` row by row.
  void compareWithLog(const QString& csv);
  // The number of points in "lab" (0 when it cannot be told).
  qint64 stored();
  // Runs tarvo-freq to its end; its exit status, standard error in `err`.
  int run(const QStringList& args, QString& err, const QString& token = {});
  QString path(const QString& name) const { return scratch_.path(name); }
  // Each run's: its cache and configuration in the folder, `token` as TARVO_INFLUX_TOKEN.
  QProcessEnvironment environment(const QString& token = {}) const;
  tarvo_freq_test::Scratch scratch_;
  std::unique_ptr<influx::InfluxTestServer> server_;
};

void TarvoFreqInfluxTest::init() {
  server_.reset();
  QVERIFY(scratch_.make());
}

QProcessEnvironment TarvoFreqInfluxTest::environment(const QString& token) const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("config")));
  env.remove(QStringLiteral("TARVO_INFLUX_TOKEN"));
  if (!token.isEmpty()) env.insert(QStringLiteral("TARVO_INFLUX_TOKEN"), token);
  return env;
}

void TarvoFreqInfluxTest::start(QProcess& process, const QStringList& args) {
  QVERIFY(scratch_.start(process, args, environment()));
}

void TarvoFreqInfluxTest::startServer(bool withDatabase, const QString& login) {
  if (influx::InfluxTestServer::Binary().isEmpty()) {
    QSKIP("influxd is not installed (Debian package influxdb; scripts/deps.sh installs it)");
  }
  QVERIFY(QDir(scratch_.folder()).mkdir(QStringLiteral("influx")));
  server_ = std::make_unique<influx::InfluxTestServer>(path(QStringLiteral("influx")));
  if (!login.isEmpty()) server_->requireLogin(login.section(':', 0, 0), login.section(':', 1));
  QString error;
  QVERIFY2(server_->start(error), qPrintable(error));
  if (withDatabase)
    QVERIFY2(server_->createDatabase(QStringLiteral("lab"), error), qPrintable(error));
}

void TarvoFreqInfluxTest::compareWithLog(const QString& csv) {
  const QList<QStringList> rows = CsvRows(csv);
  QVERIFY(rows.size() > 100);
  QString error;
  const QString select = QStringLiteral("SELECT * FROM frequency ORDER BY time");
  const auto columns = server_->columns(QStringLiteral("lab"), select, error);
  QVERIFY2(columns, qPrintable(error));
  const auto points = server_->query(QStringLiteral("lab"), select, error);
  QVERIFY2(points, qPrintable(error));
  QCOMPARE(points->size(), rows.size());  // none lost, none twice
  QStringList names;
  for (const QJsonValue name : *columns) names << name.toString();
  const auto at = [&](const char* name) { return names.indexOf(QString::fromLatin1(name)); };
  for (qsizetype i = 0; i < rows.size(); ++i) {
    // seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status
    const QStringList& row = rows.at(i);
    const QJsonArray point = points->at(i).toArray();
    const QString where = QStringLiteral("row %1").arg(i + 1);
    // Times in microseconds: a JSON number (a double) holds them exactly.
    QVERIFY2(qint64(point.at(at("time")).toDouble()) == Micros(row.at(1)), qPrintable(where));
    QVERIFY2(point.at(at("gate_s")).toDouble() == row.at(4).toDouble(), qPrintable(where));
    QVERIFY2(point.at(at("resolution_hz")).toDouble() == row.at(7).toDouble(), qPrintable(where));
    QVERIFY2(point.at(at("status")).toString() == row.at(8), qPrintable(where));
    const QJsonValue count = point.at(at("count"));
    const QJsonValue hz = point.at(at("frequency_hz"));
    QVERIFY2(row.at(5).isEmpty() ? count.isNull() : count.toDouble() == row.at(5).toDouble(),
             qPrintable(where));
    QVERIFY2(row.at(6).isEmpty() ? hz.isNull() : hz.toDouble() == row.at(6).toDouble(),
             qPrintable(where));
    QVERIFY2(point.at(at("gate")).toString() == QLatin1String("1ms"), qPrintable(where));
    QVERIFY2(point.at(at("module")).toString() == QLatin1String("Tarvo-IC-II"), qPrintable(where));
    QVERIFY2(!point.at(at("serial")).toString().isEmpty(), qPrintable(where));
  }
}

void TarvoFreqInfluxTest::linesOnStandardOutput() {
  const auto r = scratch_.run({"--sim", "--frequency", "12345000", "--gate", "1ms", "--samples",
                               "4", "--lose-replies", "3", "--format", "influx"});
  QCOMPARE(r.exitCode, 0);
  const QStringList& lines = r.out;
  QCOMPARE(lines.size(), 4);
  const QString tags =
      QStringLiteral(R"(^frequency,serial=[^ ,=]+,module=Tarvo-IC-II,gate=1ms,host=\S+ )");
  const QRegularExpression ok(
      tags +
      R"(frequency_hz=12345000,count=12345i,gate_s=0\.001,resolution_hz=1000,status="ok" (\d{19})$)");
  const QRegularExpression timeout(
      tags + R"(gate_s=0\.001,resolution_hz=1000,status="timeout" (\d{19})$)");
  qint64 last = 0;
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // The third reply is lost; the fourth row waits for it (a resynchronisation).
    const auto m = (i >= 2 ? timeout : ok).match(lines.at(i));
    QVERIFY2(m.hasMatch(), qPrintable(lines.at(i)));
    QVERIFY(m.captured(1).toLongLong() > last);
    last = m.captured(1).toLongLong();
  }
}

void TarvoFreqInfluxTest::badInfluxOptionsAreUsageErrors_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("names");
  QTest::newRow("credentials") << QStringList{"--influx", "http://u:p@127.0.0.1:1/write?db=lab"}
                               << "credentials";
  QTest::newRow("password") << QStringList{"--influx", "http://127.0.0.1:1/write?db=lab&p=secret"}
                            << "credentials";
  QTest::newRow("no database") << QStringList{"--influx", "http://127.0.0.1:1/write"} << "db=";
  QTest::newRow("token file alone") << QStringList{"--influx-token-file", "t"} << "needs --influx";
  QTest::newRow("spool size") << QStringList{"--influx", "http://127.0.0.1:1/write?db=lab",
                                             "--influx-spool-max", "lots"}
                              << "--influx-spool-max";
}

void TarvoFreqInfluxTest::badInfluxOptionsAreUsageErrors() {
  QFETCH(QStringList, args);
  QFETCH(QString, names);
  QString err;
  QCOMPARE(run(QStringList{"--sim"} + args, err), 2);
  QVERIFY2(err.contains(names), qPrintable(err));
  QVERIFY2(!err.contains(QLatin1String("secret")), qPrintable(err));
}

qint64 TarvoFreqInfluxTest::stored() {
  QString error;
  const auto n = server_->query(QStringLiteral("lab"),
                                QStringLiteral("SELECT count(status) FROM frequency"), error);
  return n && !n->isEmpty() ? n->at(0).toArray().at(1).toInteger() : 0;
}

int TarvoFreqInfluxTest::run(const QStringList& args, QString& err, const QString& token) {
  const auto r = scratch_.run(args, environment(token), 120000);
  err = r.err;
  return r.exitCode;
}

void TarvoFreqInfluxTest::refusedFirstWriteEndsBeforeAnyReading_data() {
  QTest::addColumn<bool>("database");  // "lab" exists
  QTest::addColumn<QString>("scheme");
  QTest::addColumn<QString>("query");  // after ?db=lab
  QTest::addColumn<QString>("why");
  QTest::newRow("no database") << false << "http"
                               << ""
                               << "HTTP 404: database not found";
  QTest::newRow("no retention policy") << true << "http"
                                       << "&rp=nosuchrp"
                                       << "HTTP 500: retention policy not found: nosuchrp";
  QTest::newRow("https to an http server") << true << "https"
                                           << ""
                                           << "SSL handshake failed";
}

void TarvoFreqInfluxTest::refusedFirstWriteEndsBeforeAnyReading() {
  QFETCH(bool, database);
  QFETCH(QString, scheme);
  QFETCH(QString, query);
  QFETCH(QString, why);
  startServer(database);
  QString url = server_->writeUrl(QStringLiteral("lab")) + query;
  url.replace(0, 4, scheme);
  QString err;
  QCOMPARE(run({"--sim", "--gate", "1ms", "--samples", "5", "-o", "run.csv", "--influx", url}, err),
           1);
  QVERIFY2(err.startsWith(QLatin1String("tarvo-freq: cannot start: the InfluxDB server")),
           qPrintable(err));
  QVERIFY2(err.contains(why), qPrintable(err));
  QVERIFY(!QFile::exists(path(QStringLiteral("run.csv"))));
}

void TarvoFreqInfluxTest::tokenFromAFileOrTheEnvironment_data() {
  QTest::addColumn<QString>("file");      // the token file's text ("": no --influx-token-file)
  QTest::addColumn<QString>("variable");  // TARVO_INFLUX_TOKEN
  QTest::addColumn<int>("exitCode");
  QTest::newRow("file") << "admin:s3cret\n"
                        << "" << 0;
  QTest::newRow("environment") << ""
                               << "admin:s3cret" << 0;
  QTest::newRow("the file wins") << "admin:s3cret"
                                 << "admin:wrong" << 0;
  QTest::newRow("wrong password") << "admin:wrong"
                                  << "" << 1;
  QTest::newRow("none") << ""
                        << "" << 1;
}

void TarvoFreqInfluxTest::tokenFromAFileOrTheEnvironment() {
  QFETCH(QString, file);
  QFETCH(QString, variable);
  QFETCH(int, exitCode);
  startServer(true, QStringLiteral("admin:s3cret"));
  QStringList args{"--sim",     "--gate",   "1ms",
                   "--samples", "50",       "-o",
                   "run.csv",   "--influx", server_->writeUrl(QStringLiteral("lab"))};
  if (!file.isEmpty()) {
    QFile token(path(QStringLiteral("token")));
    QVERIFY(token.open(QIODevice::WriteOnly));
    token.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    token.write(file.toUtf8());
    args << "--influx-token-file"
         << "token";
  }
  QString err;
  QCOMPARE(run(args, err, variable), exitCode);
  QVERIFY2(!err.contains(QLatin1String("s3cret")) && !err.contains(QLatin1String("warning")),
           qPrintable(err));
  if (exitCode != 0) {
    QVERIFY2(err.contains(QLatin1String("refused a write (HTTP 401")), qPrintable(err));
    return;
  }
  QCOMPARE(stored(), 50);
}

void TarvoFreqInfluxTest::serverHoldsWhatTheLogHolds() {
  startServer();
  QString err;
  QCOMPARE(run({"--sim", "--jitter", "--gate", "1ms", "--duration", "10s", "--lose-replies", "997",
                "-o", "run.csv", "--influx", server_->writeUrl(QStringLiteral("lab"))},
               err),
           0);
  const qsizetype rows = CsvRows(path(QStringLiteral("run.csv"))).size();
  QVERIFY2(err.contains(
               QStringLiteral("InfluxDB: %1 lines sent, 0 queued, 0 spooled, 0 dropped").arg(rows)),
           qPrintable(err));
  compareWithLog(path(QStringLiteral("run.csv")));
}

void TarvoFreqInfluxTest::outageLosesNothing() {
  startServer();
  QProcess process;
  start(process, {"--sim", "--jitter", "--gate", "1ms", "--duration", "16s", "-o", "run.csv",
                  "--influx", server_->writeUrl(QStringLiteral("lab"))});
  QTRY_VERIFY_WITH_TIMEOUT(stored() > 0, 20000);
  server_->stop();
  QString err;
  QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError())
                               .contains(QLatin1String("cannot write to the InfluxDB server")),
                           20000);
  // Seconds of readings while the server is away (up to 1000 a second).
  const qsizetype before = CsvRows(path(QStringLiteral("run.csv"))).size();
  QTRY_VERIFY_WITH_TIMEOUT(CsvRows(path(QStringLiteral("run.csv"))).size() > before + 2000, 20000);
  QString error;
  QVERIFY2(server_->start(error), qPrintable(error));
  QVERIFY(process.waitForFinished(120000));
  err += process.readAllStandardError();
  QCOMPARE(process.exitCode(), 0);
  QVERIFY2(err.contains(QLatin1String("takes readings again")), qPrintable(err));
  const qsizetype rows = CsvRows(path(QStringLiteral("run.csv"))).size();
  QVERIFY2(err.contains(QStringLiteral("InfluxDB: %1 lines sent, 0 queued").arg(rows)),
           qPrintable(err));
  compareWithLog(path(QStringLiteral("run.csv")));
}

void TarvoFreqInfluxTest::droppedDatabaseKeepsTheRecordingAndExportRefillsIt() {
  startServer();
  QProcess process;
  start(process, {"--sim", "--jitter", "--gate", "1ms", "--duration", "12s", "-o", "run.csv",
                  "--influx", server_->writeUrl(QStringLiteral("lab"))});
  QTRY_VERIFY_WITH_TIMEOUT(stored() > 0, 20000);
  QString error;
  const auto tags = server_->query(
      QStringLiteral("lab"),
      QStringLiteral(R"(SHOW TAG VALUES FROM frequency WITH KEY = "serial")"), error);
  QVERIFY2(tags && !tags->isEmpty(), qPrintable(error));
  const QString serial = tags->at(0).toArray().at(1).toString();
  QVERIFY2(server_->dropDatabase(QStringLiteral("lab"), error), qPrintable(error));
  QString err;
  QTRY_VERIFY_WITH_TIMEOUT((err += process.readAllStandardError())
                               .contains(QLatin1String("refuses the readings (HTTP 404")),
                           20000);
  const qsizetype before = CsvRows(path(QStringLiteral("run.csv"))).size();
  QTRY_VERIFY_WITH_TIMEOUT(CsvRows(path(QStringLiteral("run.csv"))).size() > before + 2000, 20000);
  QVERIFY2(server_->createDatabase(QStringLiteral("lab"), error), qPrintable(error));
  QVERIFY(process.waitForFinished(120000));
  err += process.readAllStandardError();
  QCOMPARE(process.exitCode(), 0);
  QCOMPARE(err.count(QLatin1String("refuses the readings")), 1);
  QVERIFY2(err.contains(QLatin1String("takes readings again")), qPrintable(err));
  const QList<QStringList> rows = CsvRows(path(QStringLiteral("run.csv")));
  QVERIFY2(err.contains(QStringLiteral("InfluxDB: %1 lines sent, 0 queued").arg(rows.size())),
           qPrintable(err));
  for (qsizetype i = 0; i < rows.size(); ++i) QCOMPARE(rows.at(i).at(0).toLongLong(), i + 1);
  QVERIFY(stored() < rows.size());  // the points before the drop went with it

  // Sent twice: the points already there are overwritten, none doubled.
  for (int i = 0; i < 2; ++i) {
    QCOMPARE(run({"export", "run.csv", "--serial", serial, "--influx",
                  server_->writeUrl(QStringLiteral("lab"))},
                 err),
             0);
    QVERIFY2(err.contains(QStringLiteral("InfluxDB: %1 lines sent, 0 queued").arg(rows.size())),
             qPrintable(err));
  }
  compareWithLog(path(QStringLiteral("run.csv")));
}

void TarvoFreqInfluxTest::incompleteRunExits5AndItsSpoolIsSentLater_data() {
  QTest::addColumn<bool>("resend");  // by export --resend, else by the next run
  QTest::newRow("next run") << false;
  QTest::newRow("export --resend") << true;
}

void TarvoFreqInfluxTest::incompleteRunExits5AndItsSpoolIsSentLater() {
  QFETCH(bool, resend);
  startServer();
  server_->stop();  // its address stays: nothing answers there
  QString err;
  // Batches of about a second (some 130 kB): the spool takes two or so.
  QCOMPARE(run({"--sim", "--gate", "1ms", "--samples", "5000", "-o", "run.csv", "--influx",
                server_->writeUrl(QStringLiteral("lab")), "--influx-spool-max", "300k"},
               err),
           5);
  const QRegularExpression counts(QStringLiteral(R"(InfluxDB: 0 lines sent, (\d+) queued, )"));
  const auto m = counts.match(err);
  QVERIFY2(m.hasMatch(), qPrintable(err));
  const qint64 queued = m.captured(1).toLongLong();
  QVERIFY2(err.contains(QLatin1String("the server lacks 5000 lines (exit status 5)")),
           qPrintable(err));
  QVERIFY2(queued > 0 && queued < 5000, qPrintable(err));
  QCOMPARE(err.count(QLatin1String("is full (300 KiB)")), 1);
  const QDir parent(path(QStringLiteral("cache/tarvo-freq/influx-spool")));
  const QStringList folders = parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  QCOMPARE(folders.size(), 1);
  const QString folder = parent.filePath(folders.first());
  QVERIFY2(err.contains("wait in the spool folder\n  " + folder + "\n"), qPrintable(err));
  qint64 bytes = 0;
  for (const QFileInfo& file : QDir(folder).entryInfoList({"*.lp"}, QDir::Files))
    bytes += file.size();
  QVERIFY(bytes > 0 && bytes <= 300 * 1024);  // the cap, even at the end

  QString error;
  QVERIFY2(server_->start(error), qPrintable(error));
  if (resend) {
    QCOMPARE(run({"export", "--resend", folder}, err), 0);
    QCOMPARE(stored(), queued);
  } else {
    QCOMPARE(run({"--sim", "--gate", "1ms", "--samples", "200", "-o", "run2.csv", "--influx",
                  server_->writeUrl(QStringLiteral("lab"))},
                 err),
             0);
    QVERIFY2(err.contains(QStringLiteral("InfluxDB: %1 lines of earlier runs sent").arg(queued)),
             qPrintable(err));
    QCOMPARE(stored(), queued + 200);
  }
  QVERIFY(!QDir(folder).exists());
  // What was kept are the oldest readings of the first run, in order, no hole.
  const QList<QStringList> rows = CsvRows(path(QStringLiteral("run.csv")));
  const auto times = server_->query(
      QStringLiteral("lab"),
      QStringLiteral("SELECT status FROM frequency ORDER BY time LIMIT %1").arg(queued), error);
  QVERIFY2(times, qPrintable(error));
  QCOMPARE(times->size(), queued);
  for (qsizetype i = 0; i < times->size(); ++i)
    QCOMPARE(qint64(times->at(i).toArray().at(0).toDouble()), Micros(rows.at(i).at(1)));
}

// While the server is away every batch goes to disk at once (not only once
// memory is full), fsync'ed: a SIGKILL loses at most the last moment's
// readings, and what is on disk is whole batches of the log's first rows.
void TarvoFreqInfluxTest::killedInAnOutageKeepsWhatItSpooled() {
  startServer();
  server_->stop();
  QProcess process;
  start(process, {"--sim", "--gate", "1ms", "--duration", "60s", "-o", "run.csv", "--influx",
                  server_->writeUrl(QStringLiteral("lab"))});
  QTRY_VERIFY_WITH_TIMEOUT(CsvRows(path(QStringLiteral("run.csv"))).size() > 6000, 60000);
  process.kill();
  QVERIFY(process.waitForFinished(60000));
  const QList<QStringList> rows = CsvRows(path(QStringLiteral("run.csv")));
  const QDir parent(path(QStringLiteral("cache/tarvo-freq/influx-spool")));
  const QStringList folders = parent.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
  QCOMPARE(folders.size(), 1);
  const QDir folder(parent.filePath(folders.first()));
  QStringList lines;
  for (const QString& name : folder.entryList({"*.lp"}, QDir::Files, QDir::Name)) {
    QFile file(folder.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    QVERIFY2(text.endsWith('\n'), qPrintable(name));  // whole batches only
    lines << QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
  }
  // Before, up to 10,000 lines waited in memory during an outage.
  QVERIFY2(lines.size() > rows.size() * 3 / 4,
           qPrintable(QStringLiteral("%1 of %2 rows on disk").arg(lines.size()).arg(rows.size())));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    QCOMPARE(lines.at(i).section(' ', -1).toLongLong() / 1000, Micros(rows.at(i).at(1)));
  }
  // The next run to the server sends them first.
  QString error;
  QVERIFY2(server_->start(error), qPrintable(error));
  QString err;
  QCOMPARE(run({"--sim", "--gate", "1ms", "--samples", "10", "-o", "run2.csv", "--influx",
                server_->writeUrl(QStringLiteral("lab"))},
               err),
           0);
  QCOMPARE(stored(), lines.size() + 10);
}

void TarvoFreqInfluxTest::exportOfACalibratedLogGivesTheLivePoints_data() {
  QTest::addColumn<QString>("gate");
  QTest::newRow("fixed gate") << "1ms";
  // Its rows show the gates the rule took; the points' tag is "auto".
  QTest::newRow("auto gate") << "auto";
}

// A calibrated run's log turns into the very points its live export sent:
// the same corrected frequencies, the same timebase_offset, tags and times.
void TarvoFreqInfluxTest::exportOfACalibratedLogGivesTheLivePoints() {
  QFETCH(QString, gate);
  startServer();
  QString error;
  QVERIFY2(server_->createDatabase(QStringLiteral("again"), error), qPrintable(error));
  QString err;
  const QStringList sim{"--sim", "--timebase-ppm", "23.5"};
  QCOMPARE(run(QStringList{"calibrate", "-q", "--reference", "12345678", "--gate", "10ms",
                           "--duration", "1s"} +
                   sim,
               err),
           0);
  QCOMPARE(run(QStringList{"--gate", gate, "--samples", "300", "--lose-replies", "97", "-o",
                           "run.csv", "--influx", server_->writeUrl(QStringLiteral("lab"))} +
                   sim,
               err),
           0);
  QCOMPARE(run({"export", "run.csv", "--serial", "TV2C0001", "--influx",
                server_->writeUrl(QStringLiteral("again"))},
               err),
           0);
  const QString select = QStringLiteral("SELECT * FROM frequency ORDER BY time");
  const auto live = server_->query(QStringLiteral("lab"), select, error);
  QVERIFY2(live, qPrintable(error));
  const auto again = server_->query(QStringLiteral("again"), select, error);
  QVERIFY2(again, qPrintable(error));
  QCOMPARE(live->size(), 300);
  QCOMPARE(*again, *live);
  const auto columns = server_->columns(QStringLiteral("lab"), select, error);
  QVERIFY2(columns && columns->contains(QStringLiteral("timebase_offset")), qPrintable(error));
}

QTEST_GUILESS_MAIN(TarvoFreqInfluxTest)
#include "tst_tarvo_freq_influx.moc"
