// tarvo-freq calibrate as a user runs it against the simulated module with a
// timebase that is off: what it stores, what it refuses, --show and
// --remove; and measure correcting by it afterwards. Real processes on the
// real clock with short runs; waits are for the process's exit, never sleeps.
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTcpSocket>
#include <QtTest>
#include <cmath>

#include "tarvo_freq_fixture.h"

namespace {

using tarvo_freq_test::Field;
using tarvo_freq_test::Result;

const QStringList kSim = {"--sim", "--timebase-ppm", "23.5"};

}  // namespace

class TarvoFreqCalibrateTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void calibrateThenMeasureAnotherInput();
  void uncertaintyReachedEndsTheRun();
  void refusals_data();
  void refusals();
  void showRemoveAndTheStaleWarning();
  void serveAnswersCorrectedAndStatesItsCalibration();
  void aModuleWaitedForStatesItsCalibration();

 private:
  Result run(const QStringList& args);
  QString path(const QString& name) const { return scratch_.path(name); }
  // The environment of every run: the calibration store in the folder.
  QProcessEnvironment environment() const;
  QString store() const { return path(QStringLiteral("cfg/tarvo-freq/calibration.json")); }
  QJsonObject stored(const QString& serial) const;
  QStringList lines(const QString& name) const;
  void writeStore();
  tarvo_freq_test::Scratch scratch_;
};

void TarvoFreqCalibrateTest::init() {
  QVERIFY(scratch_.make());
}

QProcessEnvironment TarvoFreqCalibrateTest::environment() const {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CONFIG_HOME"), path(QStringLiteral("cfg")));
  return env;
}

// A run to its end; the blank lines of its output left out.
Result TarvoFreqCalibrateTest::run(const QStringList& args) {
  Result r = scratch_.run(args, environment(), 90000);
  r.out = tarvo_freq_test::NonBlank(r.out);
  return r;
}

QJsonObject TarvoFreqCalibrateTest::stored(const QString& serial) const {
  QFile file(store());
  if (!file.open(QIODevice::ReadOnly)) return {};
  return QJsonDocument::fromJson(file.readAll())
      .object()
      .value(QStringLiteral("modules"))
      .toObject()
      .value(serial)
      .toObject();
}

// The lines of a log but for the run's clock, host and gate lines (the
// recorder's tests look at those).
QStringList TarvoFreqCalibrateTest::lines(const QString& name) const {
  QFile file(path(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  QStringList all = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  all.removeIf([](const QString& line) {
    return line.startsWith(QLatin1String("# clock ")) ||
           line.startsWith(QLatin1String("# host ")) || line.startsWith(QLatin1String("# gate ")) ||
           line.startsWith(QLatin1String("{\"metadata\":\"clock\"")) ||
           line.startsWith(QLatin1String("{\"metadata\":\"host\"")) ||
           line.startsWith(QLatin1String("{\"metadata\":\"gate\""));
  });
  return all;
}

// The offset stored is the simulated one within its uncertainty; a measure
// of another input afterwards is that input within the uncertainty (and the
// resolution of its mean), its counts raw, its log saying so; with
// --no-calibration the readings are raw and the log says that too; the
// analysis reads the corrected log.
void TarvoFreqCalibrateTest::calibrateThenMeasureAnotherInput() {
  const Result cal =
      run(QStringList{"calibrate"} + kSim +
          QStringList{"--reference", "12345678", "--gate", "10ms", "--duration", "2s", "-q"});
  QCOMPARE(cal.exitCode, 0);
  QVERIFY2(cal.out.value(0).startsWith("TV2C0001: timebase +23."), qPrintable(cal.out.join('\n')));
  const QJsonObject c = stored(QStringLiteral("TV2C0001"));
  const double offset = c.value("offset").toDouble();
  const double u = c.value("uncertainty").toDouble();
  QVERIFY2(u > 0 && u < 5e-7, qPrintable(QString::number(u)));
  QVERIFY2(std::abs(offset - 23.5e-6) <= u, qPrintable(QString::number(offset, 'g', 12)));
  QCOMPARE(c.value("gate").toString(), QStringLiteral("10ms"));
  QCOMPARE(c.value("reference").toString(), QStringLiteral("12345678"));
  QVERIFY(c.value("readings").toInt() >= 100);

  const QStringList measure =
      QStringList{"measure"} + kSim +
      QStringList{"--frequency", "10e6", "--gate", "100ms", "--samples", "20", "-q", "-o"};
  QCOMPARE(run(measure + QStringList{"run.csv"}).exitCode, 0);
  QCOMPARE(run(measure + QStringList{"raw.csv", "--no-calibration"}).exitCode, 0);
  for (const QString& name : {QStringLiteral("run.csv"), QStringLiteral("raw.csv")}) {
    const bool applied = name == QLatin1String("run.csv");
    const QStringList log = lines(name);
    QCOMPARE(log.size(), 22);
    QVERIFY2(log[1].startsWith(QStringLiteral("# calibration serial=TV2C0001 offset=")),
             qPrintable(log[1]));
    QVERIFY2(log[1].contains(applied ? " applied=yes" : " applied=no"), qPrintable(log[1]));
    double sum = 0;
    for (int i = 2; i < log.size(); ++i) {
      const double count = Field(log[i], 5).toDouble();
      const double hz = Field(log[i], 6).toDouble();
      QVERIFY2(std::abs(count * 10 - 10e6 / (1 + 23.5e-6)) <= 10, qPrintable(log[i]));
      sum += hz;
    }
    const double mean = sum / 20;
    if (applied) {
      // One count in all the gates of the run: 10 Hz / 20.
      QVERIFY2(std::abs(mean - 10e6) <= 10e6 * u + 0.5, qPrintable(QString::number(mean, 'f')));
    } else {
      QVERIFY2(std::abs(mean - 10e6) > 200, qPrintable(QString::number(mean, 'f')));
    }
  }
  const Result analysis = run({"analyze", "run.csv"});
  QCOMPARE(analysis.exitCode, 0);
  QVERIFY2(analysis.out.join('\n').contains("(20 readings)"), qPrintable(analysis.out.join('\n')));
}

// --uncertainty ends the run once reached, long before --duration.
void TarvoFreqCalibrateTest::uncertaintyReachedEndsTheRun() {
  const Result r = run(QStringList{"calibrate"} + kSim +
                       QStringList{"--reference", "12.345678MHz", "--gate", "10ms", "--uncertainty",
                                   "0.1ppm", "--duration", "80s", "-q"});
  QCOMPARE(r.exitCode, 0);
  const QJsonObject c = stored(QStringLiteral("TV2C0001"));
  QVERIFY(c.value("uncertainty").toDouble() <= 1e-7);
  QVERIFY(c.value("duration_s").toDouble() < 80);
  QCOMPARE(c.value("reference").toString(), QStringLiteral("12.345678MHz"));
}

void TarvoFreqCalibrateTest::refusals_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<int>("status");
  QTest::addColumn<QString>("message");
  const QStringList quick = {"--gate", "10ms", "--duration", "1s"};
  QTest::newRow("not the reference") << QStringList{"--reference", "10 MHz"} + quick << 1
                                     << "is the input really 10 MHz? nothing stored";
  QTest::newRow("uncertainty not reached")
      << QStringList{"--reference", "12345678", "--uncertainty", "1e-12"} + quick << 1
      << "not 1e-12: nothing stored";
  QTest::newRow("too few readings")
      << QStringList{"--reference", "12345678", "--gate", "1s", "--duration", "2s"} << 1
      << "too few readings: at least 10 ok readings are needed";
  QTest::newRow("no reference") << quick << 2 << "--reference FREQ is needed";
  QTest::newRow("bad reference") << QStringList{"--reference", "10Mhz"} << 2
                                 << "invalid value '10Mhz' for --reference";
  QTest::newRow("auto gate") << QStringList{"--reference", "10MHz", "--gate", "auto"} << 2
                             << "for --gate: give 1s, 500ms, 100ms, 10ms or 1ms";
  QTest::newRow("bad uncertainty") << QStringList{"--reference", "10MHz", "--uncertainty", "-1"}
                                   << 2 << "invalid value '-1' for --uncertainty";
}

// Nothing is stored by a run that is refused.
void TarvoFreqCalibrateTest::refusals() {
  QFETCH(QStringList, args);
  QFETCH(int, status);
  QFETCH(QString, message);
  const Result r = run(QStringList{"calibrate", "-q"} + kSim + args);
  QCOMPARE(r.exitCode, status);
  QVERIFY2(r.err.contains(message), qPrintable(r.err));
  QVERIFY(!QFile::exists(store()));
}

// --show lists each file's calibrations, marks one over a year old, and a
// measure warns of that one once; --remove takes one out, and says so when
// there is none.
// TV2C0001 calibrated in 2020 (stale), TV2C0002 recently.
void TarvoFreqCalibrateTest::writeStore() {
  QVERIFY(QDir().mkpath(path(QStringLiteral("cfg/tarvo-freq"))));
  QFile file(store());
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(R"({"format": 1, "modules": {
    "TV2C0001": {"serial": "TV2C0001", "offset": -1.2345e-05, "uncertainty": 2e-09,
                 "date": "2020-03-04T05:06:07.000Z", "reference": "10MHz",
                 "reference_hz": 10000000, "gate": "1s", "duration_s": 600, "readings": 600},
    "TV2C0002": {"serial": "TV2C0002", "offset": 3e-06, "uncertainty": 1e-08,
                 "date": "2099-01-01T00:00:00.000Z", "reference": "10MHz",
                 "reference_hz": 10000000, "gate": "100ms", "duration_s": 60, "readings": 600}}})");
}

void TarvoFreqCalibrateTest::showRemoveAndTheStaleWarning() {
  writeStore();
  const Result shown = run({"calibrate", "--show"});
  QCOMPARE(shown.exitCode, 0);
  QCOMPARE(shown.out.size(), 3);
  QVERIFY2(shown.out[1].startsWith("TV2C0001  -12.345000    0.002000     2020-03-04  10MHz"),
           qPrintable(shown.out[1]));
  QVERIFY2(shown.out[1].endsWith("calibration.json  (over a year old)"), qPrintable(shown.out[1]));
  QVERIFY2(!shown.out[2].contains("over a year"), qPrintable(shown.out[2]));

  const Result measured =
      run({"--sim", "--modules", "2", "--gate", "10ms", "--samples", "3", "-q", "--serial",
           "TV2C0001", "--serial", "TV2C0002", "-o", "r-{serial}.csv"});
  QCOMPARE(measured.exitCode, 0);
  QCOMPARE(measured.err.count("more than a year ago"), 1);
  QVERIFY2(measured.err.contains("the calibration of TV2C0001 is from 2020-03-04"),
           qPrintable(measured.err));

  QCOMPARE(run({"calibrate", "--remove", "TV2C0002"}).exitCode, 0);
  const Result again = run({"calibrate", "--remove", "TV2C0002"});
  QCOMPARE(again.exitCode, 1);
  QVERIFY2(again.err.contains("TV2C0002 has no calibration in " + store()), qPrintable(again.err));
  QCOMPARE(run({"calibrate", "--show"}).out.size(), 2);
}

// serve corrects its readings by the module's calibration and answers it
// to CAL:TIM?; *IDN? stays as it was; the line protocol carries it too.
void TarvoFreqCalibrateTest::serveAnswersCorrectedAndStatesItsCalibration() {
  writeStore();
  const QStringList sim = {"--sim", "--timebase-ppm", "-12.345", "--frequency", "10e6"};
  QProcess serve;
  QVERIFY(
      scratch_.start(serve, QStringList{"serve", "--listen", "127.0.0.1:0"} + sim, environment()));
  while (!serve.canReadLine() && serve.waitForReadyRead(20000)) {
  }
  const QString listening = QString::fromUtf8(serve.readLine()).trimmed();
  QVERIFY2(listening.startsWith("listening on 127.0.0.1:"), qPrintable(listening));
  QTcpSocket socket;
  socket.connectToHost(QHostAddress::LocalHost, listening.section(':', -1).toUShort());
  QVERIFY(socket.waitForConnected(20000));
  const auto ask = [&](const QByteArray& line) {
    socket.write(line + '\n');
    while (!socket.canReadLine() && socket.waitForReadyRead(20000)) {
    }
    return socket.readLine().trimmed();
  };
  const double hz = ask("SENS:FREQ:GATE:TIME 1;:READ?").toDouble();
  QVERIFY2(std::abs(hz - 10e6) <= 1 + 10e6 * 2e-9, qPrintable(QString::number(hz, 'f')));
  QCOMPARE(ask("CAL:TIM?"),
           QByteArray("-1.23450000000000E-05,+2.00000000000000E-09,\"2020-03-04\",1"));
  QCOMPARE(ask("*IDN?").split(',').mid(0, 3),
           (QList<QByteArray>{"Tarvo", "Tarvo-IC-II", "TV2C0001"}));
  serve.terminate();
  QVERIFY(serve.waitForFinished(20000));
  QVERIFY2(serve.readAllStandardError().contains("more than a year ago"), "no stale warning");

  QCOMPARE(run(QStringList{"measure"} + sim +
               QStringList{"--gate", "10ms", "--samples", "3", "-q", "--format", "influx", "-o",
                           "run.lp"})
               .exitCode,
           0);
  const QStringList points = lines(QStringLiteral("run.lp"));
  QCOMPARE(points.size(), 4);
  QVERIFY2(points[0].startsWith("# calibration serial=TV2C0001 offset=-1.2345e-05 "),
           qPrintable(points[0]));
  QVERIFY2(points[1].contains(",timebase_offset=-1.2345e-05,count="), qPrintable(points[1]));
}

// measure --wait: the module comes after the start, and its log states its
// calibration before its first reading, which is corrected.
void TarvoFreqCalibrateTest::aModuleWaitedForStatesItsCalibration() {
  writeStore();
  const Result r = run({"measure", "--sim", "--timebase-ppm", "-12.345", "--frequency", "10e6",
                        "--unplug-after", "0s", "--replug-after", "1s", "--wait", "--gate", "100ms",
                        "--samples", "3", "-q", "-o", "waited.csv"});
  QCOMPARE(r.exitCode, 0);
  QVERIFY2(r.err.contains("waiting for one"), qPrintable(r.err));
  const QStringList log = lines(QStringLiteral("waited.csv"));
  QCOMPARE(log.size(), 5);
  QVERIFY2(log[1].startsWith("# calibration serial=TV2C0001 offset=-1.2345e-05 "),
           qPrintable(log[1]));
  // 10 MHz counted 12.345 ppm long at the 100 ms gate, corrected: within 10 Hz.
  QVERIFY2(std::abs(Field(log[2], 6).toDouble() - 10e6) <= 10, qPrintable(log[2]));
}

QTEST_GUILESS_MAIN(TarvoFreqCalibrateTest)
#include "tst_tarvo_freq_calibrate.moc"
