// What a recording's log keeps of its run, as a user meets it: the host tag
// that export gives the log's points without being told. Real processes
// against the simulated module; waits are for the process's exit, never
// sleeps.
#include <QFile>
#include <QRegularExpression>
#include <QtTest>

#include "tarvo_freq_fixture.h"

namespace {

using tarvo_freq_test::Result;

// The host tag of each point of line protocol, as it is written there.
QStringList HostTags(const QStringList& points) {
  const QRegularExpression host(QStringLiteral(R"(,host=((?:[^,\\ ]|\\.)*),)"));
  QStringList tags;
  for (const QString& point : points) tags << host.match(point).captured(1);
  return tags;
}

}  // namespace

class TarvoFreqLogsTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void exportTakesTheHostTagTheLogRecords_data();
  void exportTakesTheHostTagTheLogRecords();

 private:
  Result run(const QStringList& args) { return scratch_.run(args); }
  QString path(const QString& name) const { return scratch_.path(name); }
  tarvo_freq_test::Scratch scratch_;
};

void TarvoFreqLogsTest::init() {
  QVERIFY(scratch_.make());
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
  QFile file(path(log));
  QVERIFY(file.open(QIODevice::ReadOnly));
  QByteArrayList lines = file.readAll().split('\n');
  file.close();
  QCOMPARE(lines.removeIf([](const QByteArray& line) {
    return line.startsWith("# host ") || line.startsWith("{\"metadata\":\"host\"");
  }),
           1);
  QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(lines.join('\n'));
  file.close();
  const Result old = run(exportLog);
  QCOMPARE(old.exitCode, 0);
  QCOMPARE(HostTags(old.out), QStringList(3, HostTags(plain.out).value(0)));
  QVERIFY(!HostTags(old.out).value(0).isEmpty());
}

QTEST_GUILESS_MAIN(TarvoFreqLogsTest)
#include "tst_tarvo_freq_logs.moc"
