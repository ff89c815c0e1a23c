// A real Prometheus (Debian's package, run as a plain process on loopback
// ports in a temporary folder) scrapes tarvo-freq measure --metrics once a
// second; what its query API then returns must be what the run logged. The
// module is pulled out after 3 s, so that the figures stand still and can be
// compared exactly. Waits are for process output and query answers, polled
// under one deadline; the test is skipped only where prometheus is missing.
#include <signal.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpServer>
#include <QUrlQuery>
#include <QtTest>

#include "tarvo_freq_fixture.h"

namespace {

constexpr int WaitMs = 60000;  // only ever reached when something is broken

struct Sample {
  QJsonObject labels;
  double value = 0;
};

// The next line of the process's channel that contains `text`, waiting for
// it; empty when the process ends or goes quiet first.
QString LineWith(QProcess& process, QProcess::ProcessChannel channel, const QString& text) {
  process.setReadChannel(channel);
  for (;;) {
    while (!process.canReadLine()) {
      if (!process.waitForReadyRead(WaitMs)) return {};
    }
    const QString line = QString::fromUtf8(process.readLine());
    if (line.contains(text)) return line.trimmed();
  }
}

void Stop(QProcess& process) {
  if (process.state() == QProcess::NotRunning) return;
  ::kill(static_cast<pid_t>(process.processId()), SIGTERM);
  if (!process.waitForFinished(WaitMs)) process.kill();
  process.waitForFinished();
}

}  // namespace

class TarvoFreqPrometheusTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();
  void prometheusHoldsWhatTheRunLogged();

 private:
  quint16 startMeasure();
  bool startPrometheus(quint16 target);
  // The latest sample of every tarvo_ series and of `up`, by metric name.
  QMap<QString, Sample> query();
  QString path(const QString& name) const { return scratch_.path(name); }

  tarvo_freq_test::Scratch scratch_;
  QProcess measure_;
  QProcess prometheus_;
  quint16 prometheusPort_ = 0;
  QNetworkAccessManager network_;
};

void TarvoFreqPrometheusTest::init() {
  QVERIFY(scratch_.make());
}

void TarvoFreqPrometheusTest::cleanup() {
  Stop(prometheus_);
  Stop(measure_);
}

quint16 TarvoFreqPrometheusTest::startMeasure() {
  if (!scratch_.start(measure_, {"measure", "--sim", "--gate", "100ms", "--unplug-after", "3s",
                                 "-q", "-o", "run.csv", "--metrics", "0"})) {
    return 0;
  }
  const QString line = LineWith(measure_, QProcess::StandardError, QStringLiteral("metrics at"));
  const auto m =
      QRegularExpression(QStringLiteral(R"(http://127\.0\.0\.1:(\d+)/metrics$)")).match(line);
  return m.hasMatch() ? m.captured(1).toUShort() : 0;
}

bool TarvoFreqPrometheusTest::startPrometheus(quint16 target) {
  {
    QTcpServer probe;  // a free port for Prometheus' web interface
    if (!probe.listen(QHostAddress::LocalHost, 0)) return false;
    prometheusPort_ = probe.serverPort();
  }
  QFile config(path(QStringLiteral("prometheus.yml")));
  if (!config.open(QIODevice::WriteOnly)) return false;
  config.write(QStringLiteral("global:\n"
                              "  scrape_interval: 1s\n"
                              "  scrape_timeout: 1s\n"
                              "scrape_configs:\n"
                              "  - job_name: tarvo\n"
                              "    static_configs:\n"
                              "      - targets: ['127.0.0.1:%1']\n")
                   .arg(target)
                   .toUtf8());
  config.close();
  prometheus_.setWorkingDirectory(scratch_.folder());
  prometheus_.start(QStandardPaths::findExecutable(QStringLiteral("prometheus")),
                    {"--config.file=" + config.fileName(), "--storage.tsdb.path=" + path("tsdb"),
                     QStringLiteral("--web.listen-address=127.0.0.1:%1").arg(prometheusPort_)});
  const QString ready = LineWith(prometheus_, QProcess::StandardError,
                                 QStringLiteral("Server is ready to receive web requests."));
  if (ready.isEmpty()) {
    qWarning("prometheus did not start: %s", prometheus_.readAllStandardError().constData());
  }
  return !ready.isEmpty();
}

QMap<QString, Sample> TarvoFreqPrometheusTest::query() {
  QUrl url(QStringLiteral("http://127.0.0.1:%1/api/v1/query").arg(prometheusPort_));
  QUrlQuery q;
  q.addQueryItem(QStringLiteral("query"), QStringLiteral(R"({__name__=~"tarvo_.*|up"})"));
  url.setQuery(q);
  QNetworkReply* reply = network_.get(QNetworkRequest(url));
  QEventLoop loop;
  QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
  loop.exec();
  reply->deleteLater();
  QMap<QString, Sample> out;
  const QJsonObject answer = QJsonDocument::fromJson(reply->readAll()).object();
  for (const QJsonValue v : answer[QStringLiteral("data")][QStringLiteral("result")].toArray()) {
    const QJsonObject labels = v[QStringLiteral("metric")].toObject();
    const double value = v[QStringLiteral("value")].toArray().at(1).toString().toDouble();
    out.insert(labels[QStringLiteral("__name__")].toString(), {labels, value});
  }
  return out;
}

void TarvoFreqPrometheusTest::prometheusHoldsWhatTheRunLogged() {
  if (QStandardPaths::findExecutable(QStringLiteral("prometheus")).isEmpty()) {
    QSKIP(
        "prometheus is not installed: Debian's package 'prometheus' (scripts/deps.sh installs it)");
  }
  const quint16 target = startMeasure();
  QVERIFY(target != 0);
  QVERIFY(startPrometheus(target));

  // Polled until a scrape after the unplug has come in (each poll waits for
  // its answer; QTRY gives events 50 ms between polls).
  QMap<QString, Sample> seen;
  QTRY_VERIFY_WITH_TIMEOUT(
      (seen = query(), seen.value(QStringLiteral("tarvo_gaps_total")).value == 1), WaitMs);
  Stop(measure_);
  QCOMPARE(measure_.exitCode(), 0);

  QFile log(path(QStringLiteral("run.csv")));
  QVERIFY(log.open(QIODevice::ReadOnly));
  QStringList rows = QString::fromUtf8(log.readAll()).split('\n', Qt::SkipEmptyParts);
  rows.removeFirst();                                                     // the header
  rows.removeIf([](const QString& row) { return row.startsWith('#'); });  // the run's
  QVERIFY(rows.size() >= 2);
  QVERIFY2(rows.last().endsWith(QLatin1String(",gap")), qPrintable(rows.last()));
  const QStringList lastOk = rows.at(rows.size() - 2).split(',');
  QCOMPARE(lastOk.value(8), QStringLiteral("ok"));

  QCOMPARE(seen.value(QStringLiteral("up")).value, 1.0);
  const Sample frequency = seen.value(QStringLiteral("tarvo_frequency_hz"));
  QCOMPARE(frequency.value, lastOk.value(6).toDouble());
  QCOMPARE(frequency.labels[QStringLiteral("serial")].toString(), QStringLiteral("TV2C0001"));
  QCOMPARE(frequency.labels[QStringLiteral("gate")].toString(), QStringLiteral("100ms"));
  QCOMPARE(frequency.labels[QStringLiteral("job")].toString(), QStringLiteral("tarvo"));
  QCOMPARE(seen.value(QStringLiteral("tarvo_readings_total")).value, double(rows.size() - 1));
  QCOMPARE(seen.value(QStringLiteral("tarvo_timeouts_total")).value, 0.0);
  QCOMPARE(seen.value(QStringLiteral("tarvo_overflows_total")).value, 0.0);
  QCOMPARE(seen.value(QStringLiteral("tarvo_module_connected")).value, 0.0);
  const QDateTime utc = QDateTime::fromString(lastOk.value(1), Qt::ISODateWithMs);
  QCOMPARE(
      qRound64(seen.value(QStringLiteral("tarvo_last_reading_timestamp_seconds")).value * 1000),
      utc.toMSecsSinceEpoch());
  QVERIFY(seen.contains(QStringLiteral("tarvo_readings_per_second")));
}

QTEST_GUILESS_MAIN(TarvoFreqPrometheusTest)
#include "tst_tarvo_freq_prometheus.moc"
