// What a recording's log keeps of its run, as a user meets it: its name from
// the -o pattern, {serial} the module's serial number even when no --serial
// chose it, and the host and gate tags that export gives the log's points
// without being told. Real processes against the simulated module; waits are for the
// process's exit, never sleeps.
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QtTest>
#include <functional>

#include "tarvo_freq_fixture.h"

namespace {

using tarvo_freq_test::Result;

// The `key` tag of each point of line protocol, as it is written there.
QStringList Tags(const QStringList& points, const QString& key) {
  const QRegularExpression tag(QStringLiteral(R"(,%1=((?:[^,\\ ]|\\.)*)[, ])").arg(key));
  QStringList tags;
  for (const QString& point : points) tags << tag.match(point).captured(1);
  return tags;
}

QStringList HostTags(const QStringList& points) {
  return Tags(points, QStringLiteral("host"));
}

// `path` without the lines `drop` says are to go; false when it cannot be
// rewritten or drops none.
bool DropLines(const QString& path, const std::function<bool(const QByteArray&)>& drop) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QByteArrayList lines = file.readAll().split('\n');
  file.close();
  if (lines.removeIf(drop) == 0 || !file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
    return false;
  }
  return file.write(lines.join('\n')) > 0;
}

}  // namespace

class TarvoFreqLogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void serialFieldIsTheModulesWithoutSerial_data();
  void serialFieldIsTheModulesWithoutSerial();
  void exportTakesTheHostTagTheLogRecords_data();
  void exportTakesTheHostTagTheLogRecords();
  void exportTakesTheGateTagTheLogRecords_data();
  void exportTakesTheGateTagTheLogRecords();

 private:
  Result run(const QStringList& args) { return scratch_.run(args); }
  QString path(const QString& name) const { return scratch_.path(name); }
  tarvo_freq_test::Scratch scratch_;
};

void TarvoFreqLogsTest::init() {
  QVERIFY(scratch_.make());
}

void TarvoFreqLogsTest::serialFieldIsTheModulesWithoutSerial_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("exitCode");
  QTest::addColumn<QString>("err");  // what standard error says ("": no matter)
  const QStringList found{"--sim", "--gate", "10ms", "--samples", "2"};
  // Not there at the start: its log is opened once it has come.
  const QStringList waited{"--sim", "--wait", "--unplug-after", "0s",        "--replug-after",
                           "1s",    "--gate", "100ms",          "--samples", "2"};
  QTest::newRow("found") << found << 0 << "";
  QTest::newRow("waited for") << waited << 0 << "waiting for one";
  // A log that cannot be made: before any reading, at the start or when
  // the module comes.
  const QString blocked = QStringLiteral("cannot make the folder 'blocked/TV2C0001'");
  QTest::newRow("found, cannot be made")
      << found + QStringList{"-o", "blocked/{serial}/x.csv"} << 1 << blocked;
  QTest::newRow("waited for, cannot be made")
      << waited + QStringList{"-o", "blocked/{serial}/x.csv"} << 4 << blocked;
}

void TarvoFreqLogsTest::serialFieldIsTheModulesWithoutSerial() {
  QFETCH(QStringList, args);
  QFETCH(int, exitCode);
  QFETCH(QString, err);
  QFile blocking(path(QStringLiteral("blocked")));  // a file where a folder would go
  QVERIFY(blocking.open(QIODevice::WriteOnly));
  blocking.close();
  if (!args.contains(QLatin1String("-o")))
    args << "-o"
         << "logs/{serial}/{host}.csv";
  const Result r = run(args + QStringList{"--host-tag", "h"});
  QCOMPARE(r.exitCode, exitCode);
  QVERIFY2(r.err.contains(err), qPrintable(r.err));
  if (exitCode != 0) {
    QVERIFY(!QFileInfo::exists(path(QStringLiteral("blocked/TV2C0001"))));
    return;
  }
  QCOMPARE(tarvo_freq_test::LogRows(path(QStringLiteral("logs/TV2C0001/h.csv"))).size(), 2);
  QCOMPARE(QDir(path(QStringLiteral("logs"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot),
           QStringList{"TV2C0001"});
}

void TarvoFreqLogsTest::exportTakesTheHostTagTheLogRecords_data() {
  QTest::addColumn<QString>("format");
  QTest::newRow("csv") << "csv";
  QTest::newRow("json lines") << "jsonl";
}

// The points export makes of a log carry the host tag the live points of its
// run carried (--host-tag here, with the characters line protocol escapes);
// --host still says otherwise. A log from before logs recorded the tag gets
// the machine's name, as a run without --host-tag tags its points.
void TarvoFreqLogsTest::exportTakesTheHostTagTheLogRecords() {
  QFETCH(QString, format);
  const QString host = QStringLiteral(R"(bench 7,"a"=b)");
  const QStringList sim{"--sim", "--gate", "10ms", "--samples", "3"};
  const Result live = run(sim + QStringList{"--format", "influx", "--host-tag", host});
  QCOMPARE(live.exitCode, 0);
  const Result plain = run(sim + QStringList{"--format", "influx"});
  QCOMPARE(plain.exitCode, 0);
  QCOMPARE(HostTags(live.out), QStringList(3, QStringLiteral(R"(bench\ 7\,"a"\=b)")));

  const QString log = "run." + format;
  QCOMPARE(run(sim + QStringList{"--format", format, "--host-tag", host, "-o", log}).exitCode, 0);
  const QStringList exportLog{"export", log, "--serial", "TV2C0001", "--format", "influx"};
  const Result exported = run(exportLog);
  QCOMPARE(exported.exitCode, 0);
  QCOMPARE(HostTags(exported.out), HostTags(live.out));
  const Result other = run(exportLog + QStringList{"--host", "elsewhere"});
  QCOMPARE(HostTags(other.out), QStringList(3, QStringLiteral("elsewhere")));

  // The same log without its host line, as an older recorder wrote it.
  QVERIFY(DropLines(path(log), [](const QByteArray& line) {
    return line.startsWith("# host ") || line.startsWith("{\"metadata\":\"host\"");
  }));
  const Result old = run(exportLog);
  QCOMPARE(old.exitCode, 0);
  QCOMPARE(HostTags(old.out), QStringList(3, HostTags(plain.out).value(0)));
  QVERIFY(!HostTags(old.out).value(0).isEmpty());
}

void TarvoFreqLogsTest::exportTakesTheGateTagTheLogRecords_data() {
  exportTakesTheHostTagTheLogRecords_data();
}

// An auto-gate run tags its points gate=auto, though its rows show the one
// gate the rule kept (1 ms at this frequency): its log's points get the same
// tag, not a second series. A run appended to the log has its own gate and
// host tags, not the first run's. A log from before logs recorded the gate
// setting is tagged by its rows' gate, as ever.
void TarvoFreqLogsTest::exportTakesTheGateTagTheLogRecords() {
  QFETCH(QString, format);
  const QStringList sim{"--sim", "--frequency", "12345000", "--samples", "3"};
  const Result live = run(sim + QStringList{"--format", "influx"});
  QCOMPARE(live.exitCode, 0);
  QCOMPARE(Tags(live.out, QStringLiteral("gate")), QStringList(3, QStringLiteral("auto")));

  const QString log = "run." + format;
  QCOMPARE(run(sim + QStringList{"--format", format, "-o", log}).exitCode, 0);
  QVERIFY(QFile::copy(path(log), path("old." + format)));
  const QStringList exportLog{"export", log, "--serial", "TV2C0001", "--format", "influx"};
  const Result exported = run(exportLog);
  QCOMPARE(exported.exitCode, 0);
  QCOMPARE(exported.out.size(), 3);
  QCOMPARE(Tags(exported.out, QStringLiteral("gate")), Tags(live.out, QStringLiteral("gate")));
  QCOMPARE(Tags(run(exportLog + QStringList{"--gate", "10ms"}).out, QStringLiteral("gate")),
           QStringList(3, QStringLiteral("10ms")));

  QCOMPARE(run(sim + QStringList{"--gate", "10ms", "--host-tag", "bench2", "--format", format, "-o",
                                 log, "--append"})
               .exitCode,
           0);
  const Result appended = run(exportLog);
  QCOMPARE(appended.exitCode, 0);
  QCOMPARE(Tags(appended.out, QStringLiteral("gate")),
           QStringList(3, QStringLiteral("auto")) + QStringList(3, QStringLiteral("10ms")));
  QCOMPARE(HostTags(appended.out),
           HostTags(exported.out) + QStringList(3, QStringLiteral("bench2")));

  QVERIFY(DropLines(path("old." + format), [](const QByteArray& line) {
    return line.startsWith("# gate ") || line.startsWith("{\"metadata\":\"gate\"");
  }));
  const Result old = run({"export", "old." + format, "--serial", "TV2C0001", "--format", "influx"});
  QCOMPARE(old.exitCode, 0);
  QCOMPARE(Tags(old.out, QStringLiteral("gate")), QStringList(3, QStringLiteral("1ms")));
}

QTEST_GUILESS_MAIN(TarvoFreqLogsTest)
#include "tst_tarvo_freq_logs.moc"
