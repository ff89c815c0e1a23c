// The monitor window against the simulated module on the real clock: what
// the views show, recording, errors, exports and printing, a lost module,
// time-outs, every screen size and palette, and a calibrated module.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPalette>
#include <QPrinter>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QTest>
#include <QToolButton>
#include <cmath>
#include <optional>
#include <tuple>

#include "engine/calibration.h"
#include "engine/log_header.h"
#include "metrics/module_record.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/reading_text.h"
#include "monitor_app/recording.h"
#include "monitor_fixture.h"

namespace monitor_app {
namespace {

// At the 1 ms gate the module counts 12,345 of the 12,345,678 Hz input:
// 12,345,000 Hz, and +-1 count of jitter is +-1000 Hz, uniform over three
// values, so sigma (and OADEV at the gate, for independent counts) is
// 1000 x sqrt(2/3) Hz.
constexpr double kMeasured = 12345000;
const double kSigma = 1000 * std::sqrt(2.0 / 3.0);

bool AnyBreak(const monitor::Feed& feed) {
  for (const monitor::TrendPoint& p : feed.trend(0, feed.lastElapsed(), 400)) {
    if (p.breakBefore) return true;
  }
  return false;
}

// A dark palette as a desktop's dark theme gives it, the link colour left as
// Qt's own dark blue.
QPalette DarkPalette() {
  QPalette p;
  for (const auto role : {QPalette::Window, QPalette::Button})
    p.setColor(role, QColor(0x2a, 0x2c, 0x30));
  p.setColor(QPalette::Base, QColor(0x20, 0x22, 0x26));
  p.setColor(QPalette::AlternateBase, QColor(0x2a, 0x2c, 0x30));
  for (const auto role : {QPalette::Text, QPalette::WindowText, QPalette::ButtonText}) {
    p.setColor(role, QColor(0xe8, 0xe8, 0xe8));
  }
  p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x80, 0x80, 0x80));
  p.setColor(QPalette::Highlight, QColor(0x3d, 0xae, 0xe9));
  return p;
}

}  // namespace

class MonitorTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { SetUpMonitorApplication(); }
  void viewsShowTheKnownFrequencyAndJitter();
  void recordingWritesALogThatAnalyzeReads();
  void pausedRecordingAnalysesAsTwoRuns();
  void errorsThatMatterShowInTheBanner();
  void plotsAndTablesExportAndPrint();
  void unplugShowsTheLostStateAndABreakThenRecovers();
  void timeOutsAreNeverAReadingOfZero();
  void everySizeAndPaletteShowsTheWholeReading();
  void calibrationIsShownBesideTheReadingAndApplied();
};

void MonitorTest::viewsShowTheKnownFrequencyAndJitter() {
  MonitorRig rig;
  auto window = rig.window();
  window->resize(1366, 768);
  window->show();
  PauseAfter(*window, 2000);
  ModulePanel* panel = window->panel(0);
  QTRY_COMPARE_WITH_TIMEOUT(panel->state(), PanelState::Paused, 60000);
  const monitor::Feed& feed = panel->feed();
  QCOMPARE(feed.readings(), uint64_t{2000});
  QCOMPARE(feed.timeouts() + feed.gaps() + feed.overflows(), uint64_t{0});
  QTRY_VERIFY(!panel->frequencyText().isEmpty() &&
              panel->frequencyText() != QStringLiteral("\u2014"));
  // Every digit of the reading, one of the three values the jitter gives.
  const QStringList shown = {QString::fromStdString(FrequencyDigits(kMeasured - 1000, 1000)),
                             QString::fromStdString(FrequencyDigits(kMeasured, 1000)),
                             QString::fromStdString(FrequencyDigits(kMeasured + 1000, 1000))};
  QVERIFY2(shown.contains(panel->frequencyText()), qPrintable(panel->frequencyText()));

  const monitor::Stats all = feed.stats(monitor::Span::All);
  QCOMPARE(all.count, uint64_t{2000});
  QVERIFY2(std::abs(all.mean - kMeasured) < 60, qPrintable(QString::number(all.mean)));
  QVERIFY2(std::abs(all.stddev - kSigma) < 0.05 * kSigma, qPrintable(QString::number(all.stddev)));
  QCOMPARE(all.min, kMeasured - 1000);
  QCOMPARE(all.max, kMeasured + 1000);

  const monitor::Histogram histogram = feed.histogram(monitor::Span::All, 3);
  QVERIFY(std::abs(histogram.mean - all.mean) < 1e-6);
  uint64_t inBins = 0;
  for (uint64_t c : histogram.counts) inBins += c;
  QCOMPARE(inBins, uint64_t{2000});

  const std::vector<monitor::StabilityPoint> points = feed.stability(monitor::Deviation::Oadev);
  QVERIFY(!points.empty());
  QVERIFY(std::abs(points.front().tau - 0.001) < 1e-9);
  const double expected = kSigma / all.mean;
  QVERIFY2(points.front().lower <= expected && expected <= points.front().upper,
           qPrintable(QStringLiteral("%1 not in [%2, %3]")
                          .arg(expected)
                          .arg(points.front().lower)
                          .arg(points.front().upper)));
}

void MonitorTest::recordingWritesALogThatAnalyzeReads() {
  MonitorRig rig;
  auto window = rig.window();
  window->setNominal(12345000);
  const QString file = rig.path(QStringLiteral("run.csv"));
  QString error;
  QVERIFY2(window->startRecording(file, error), qPrintable(error));
  QVERIFY(window->recording());
  ModulePanel* panel = window->panel(0);
  QTRY_VERIFY_WITH_TIMEOUT(panel->recording()->written() >= 500, 30000);
  QVERIFY(panel->recordingText().contains(file));
  panel->refresh();
  QVERIFY(panel->offsetText().startsWith(QStringLiteral("+")) ||
          panel->offsetText().startsWith(QStringLiteral("-")));
  // MONITOR_SCREENSHOT=FILE.png: the window while it records, for a look
  // (after MONITOR_SCREENSHOT_AFTER readings, if more than these).
  if (const QByteArray shot = qgetenv("MONITOR_SCREENSHOT"); !shot.isEmpty()) {
    QVERIFY(ShowActive(*window, QSize(1366, 768)));
    const uint64_t after = qEnvironmentVariableIntValue("MONITOR_SCREENSHOT_AFTER");
    QTRY_VERIFY_WITH_TIMEOUT(panel->recording()->written() >= after, 600000);
    panel->refresh();
    QVERIFY(window->grab().save(QString::fromLocal8Bit(shot)));
  }
  window->stopRecording();
  QVERIFY(!window->recording());
  // Stopped, it says what it wrote: every reading taken until then.
  const QString said = window->statusBar()->currentMessage();
  QVERIFY2(said.endsWith(QStringLiteral(" readings written to ") + file), qPrintable(said));
  const uint64_t written = said.section(u' ', 0, 0).toULongLong();

  const engine::LogResult read = ReadLogFile(file);
  QVERIFY2(read.ok(), read.error.c_str());
  QCOMPARE(read.log.rows, written);
  QCOMPARE(read.log.gateSeconds, 0.001);
  // Under its header, the PC clock's state as the recorder's logs say it.
  QFile text(file);
  QVERIFY(text.open(QIODevice::ReadOnly));
  const QByteArray clockLine = text.readAll().split('\n').value(1);
  QVERIFY2(clockLine.startsWith("# clock synchronised=") &&
               engine::ParseClockHeaderLine(clockLine.toStdString()).has_value(),
           clockLine.constData());

  QProcess analyze;
  analyze.start(QStringLiteral(TARVO_FREQ), {QStringLiteral("analyze"), file});
  QVERIFY(analyze.waitForFinished(60000));
  const QString out = QString::fromUtf8(analyze.readAllStandardOutput());
  QVERIFY2(analyze.exitCode() == 0, qPrintable(analyze.readAllStandardError()));
  QVERIFY2(out.contains(QStringLiteral("%1").arg(written)), qPrintable(out));
}

// A pause while recording is marked in the log as the recorder marks a
// lost module, with a gap row: the log's reader, and so analyze, ends the
// run there instead of taking one run across the pause.
void MonitorTest::pausedRecordingAnalysesAsTwoRuns() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms10);
  const QString file = rig.path(QStringLiteral("paused.csv"));
  QString error;
  QVERIFY2(window->startRecording(file, error), qPrintable(error));
  ModulePanel* panel = window->panel(0);
  QTRY_VERIFY_WITH_TIMEOUT(panel->recording()->written() >= 30, 30000);
  window->setRunning(false);
  QTRY_COMPARE(window->runner(0)->state(), ModuleRunner::State::Paused);
  const uint64_t before = panel->recording()->written();
  window->setRunning(true);
  QTRY_VERIFY_WITH_TIMEOUT(panel->recording()->written() >= before + 30, 30000);
  window->stopRecording();
  QVERIFY2(window->statusBar()->currentMessage().endsWith(
               QStringLiteral(" written to %1 (1 pause marked as gaps)").arg(file)),
           qPrintable(window->statusBar()->currentMessage()));

  const engine::LogResult read = ReadLogFile(file);
  QVERIFY2(read.ok(), read.error.c_str());
  QCOMPARE(read.log.gaps, std::size_t{1});
  QCOMPARE(read.log.restarts, std::size_t{0});  // seq and elapsed run on past the mark
  QCOMPARE(read.log.runs.size(), std::size_t{2});
  QCOMPARE(read.log.runs[0].endedBy, engine::RunEnd::Gap);
  QVERIFY(read.log.runs[0].size() >= 30 && read.log.runs[1].size() >= 30);
}

// A log that cannot be opened and a recording that cannot start are said in
// the banner above the tabs, not only in the status bar; it can be dismissed.
void MonitorTest::errorsThatMatterShowInTheBanner() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms10);
  window->show();
  QCOMPARE(window->errorText(), QString());
  window->recordTo(rig.path(QStringLiteral("no/such/folder/run.csv")));
  QVERIFY2(window->errorText().startsWith(QStringLiteral("Cannot record: ")),
           qPrintable(window->errorText()));
  QVERIFY(!window->recording());
  window->openLogFile(rig.path(QStringLiteral("missing.csv")));
  QVERIFY2(window->errorText().startsWith(QStringLiteral("Cannot open the log ")) &&
               window->errorText().contains(QStringLiteral("missing.csv")),
           qPrintable(window->errorText()));
  auto* banner = window->findChild<QWidget*>(QStringLiteral("errorBanner"));
  QVERIFY(banner && banner->isVisible());
  QTest::mouseClick(banner->findChild<QToolButton*>(), Qt::LeftButton);
  QCOMPARE(window->errorText(), QString());
}

// What the window shows leaves it: the plots as PNG and SVG, the statistics
// and the σ(τ) table as CSV with every digit, and the page printed (to a
// PDF file here); the σ(τ) table follows the deviation chosen.
void MonitorTest::plotsAndTablesExportAndPrint() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms1);
  QVERIFY(ShowActive(*window, QSize(1366, 768)));
  ModulePanel* panel = window->panel(0);
  PauseAfter(*window, 3000);
  QTRY_COMPARE_WITH_TIMEOUT(panel->state(), PanelState::Paused, 60000);
  const std::vector<monitor::StabilityPoint> points =
      panel->feed().stability(monitor::Deviation::Oadev);
  QVERIFY(points.size() >= 8);
  QString error;
  const QString png = rig.path(QStringLiteral("plots.png"));
  QVERIFY2(window->exportPlots(png, error), qPrintable(error));
  QCOMPARE(QImage(png).size(), panel->plots()->size());
  const QString svg = rig.path(QStringLiteral("plots.svg"));
  QVERIFY2(window->exportPlots(svg, error), qPrintable(error));
  QFile svgFile(svg);
  QVERIFY(svgFile.open(QIODevice::ReadOnly));
  QVERIFY(svgFile.readAll().contains("<svg"));

  const auto lines = [](const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).split(u'\n')
                                          : QStringList();
  };
  const QString statistics = rig.path(QStringLiteral("statistics.csv"));
  QVERIFY2(window->exportStatistics(statistics, error), qPrintable(error));
  const QStringList s = lines(statistics);
  QCOMPARE(s.value(0), QStringLiteral("quantity,1 ms gate,last 1 min"));
  QCOMPARE(s.value(1), QStringLiteral("count,3000,3000"));
  const QString stability = rig.path(QStringLiteral("stability.csv"));
  QVERIFY2(window->exportStability(stability, error), qPrintable(error));
  const QStringList t = lines(stability);
  QCOMPARE(t.value(0), QStringLiteral("tau_s,oadev,low,high,noise,terms"));
  QCOMPARE(t.size(), static_cast<int>(points.size()) + 2);  // and the last line's end
  QCOMPARE(t.value(1).section(u',', 1, 1).toDouble(), points.front().value);
  QVERIFY(!window->exportStatistics(rig.path(QStringLiteral("no/such/folder/s.csv")), error));

  // A deviation chosen (Ctrl+Shift+N): the table is of it, the time
  // deviations in seconds; the CSV's column named for it.
  auto* table = panel->findChild<QTableWidget*>(QStringLiteral("stabilityTable"));
  QVERIFY(table);
  const struct {
    Qt::Key key;
    monitor::Deviation deviation;
    const char* heading;
    const char* column;
  } chosen[] = {{Qt::Key_4, monitor::Deviation::Tdev, "TDEV (s)", "tdev_s"},
                {Qt::Key_5, monitor::Deviation::Adev, "ADEV", "adev"},
                {Qt::Key_7, monitor::Deviation::Totdev, "TOTDEV", "totdev"},
                {Qt::Key_8, monitor::Deviation::Mtie, "MTIE (s)", "mtie_s"},
                {Qt::Key_9, monitor::Deviation::TieRms, "TIE rms (s)", "tie_rms_s"}};
  for (const auto& c : chosen) {
    QTest::keyClick(window.get(), c.key, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(table->horizontalHeaderItem(1)->text(), QString::fromUtf8(c.heading));
    const std::vector<monitor::StabilityPoint> shown = panel->feed().stability(c.deviation);
    QVERIFY(!shown.empty());
    QCOMPARE(table->rowCount(), static_cast<int>(shown.size()));
    QVERIFY2(window->exportStability(stability, error), qPrintable(error));
    QCOMPARE(lines(stability).value(0).section(u',', 1, 1), QString::fromUtf8(c.column));
  }

  QPrinter printer(QPrinter::HighResolution);
  const QString pdf = rig.path(QStringLiteral("page.pdf"));
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(pdf);
  window->printTo(printer);
  QFile printed(pdf);
  QVERIFY(printed.open(QIODevice::ReadOnly));
  QVERIFY(printed.read(4) == "%PDF");
  QVERIFY(printed.size() > 10000);
}

void MonitorTest::unplugShowsTheLostStateAndABreakThenRecovers() {
  MonitorRig rig;
  metrics::Board board;
  auto window = rig.window({""}, engine::Gate::Ms1, &board);
  ModulePanel* panel = window->panel(0);
  QTRY_VERIFY(panel->feed().readings() >= 100);
  // Its figures for a scraper follow the module (--metrics).
  QTRY_VERIFY(Metric(board, "tarvo_readings_total") >= 100);
  QCOMPARE(Metric(board, "tarvo_module_connected"), 1.0);
  window->inEngineThread([&rig] { rig.module(0).unplug(); });
  QTRY_COMPARE(panel->state(), PanelState::Lost);
  QCOMPARE(Metric(board, "tarvo_module_connected"), 0.0);
  QVERIFY(Metric(board, "tarvo_gaps_total") >= 1);
  QCOMPARE(window->runner(0)->state(), ModuleRunner::State::Lost);
  panel->refresh();
  QVERIFY2(panel->statusText().startsWith(QStringLiteral("module lost \u2192 reconnecting")),
           qPrintable(panel->statusText()));
  QVERIFY(panel->frequencyGreyed());
  QVERIFY(panel->feed().gaps() >= 1);
  // The gap is stamped when it was found, not before the run began.
  QVERIFY(panel->feed().last()->elapsedSeconds > 0.05);

  window->inEngineThread([&rig] { rig.module(0).replug(); });
  QTRY_VERIFY_WITH_TIMEOUT(panel->state() == PanelState::Measuring, 10000);
  QCOMPARE(Metric(board, "tarvo_module_connected"), 1.0);
  const uint64_t before = panel->feed().readings();
  QTRY_VERIFY(panel->feed().readings() >= before + 50);
  QVERIFY(!panel->frequencyGreyed());
  QVERIFY(AnyBreak(panel->feed()));
  QCOMPARE(panel->feed().last()->status, engine::ReadingStatus::Ok);
}

void MonitorTest::timeOutsAreNeverAReadingOfZero() {
  MonitorRig rig(1, false);
  rig.module(0).loseEveryNthReply(3);
  auto window = rig.window({""}, engine::Gate::Ms10);
  ModulePanel* panel = window->panel(0);
  const monitor::Feed& feed = panel->feed();
  QTRY_VERIFY_WITH_TIMEOUT(feed.timeouts() >= 1 && feed.stats(monitor::Span::All).count >= 4,
                           30000);
  // Without jitter every ok reading is the same: a zero anywhere would show.
  const monitor::Stats stats = feed.stats(monitor::Span::All);
  QCOMPARE(stats.min, 12345600.0);
  QCOMPARE(stats.max, 12345600.0);
  for (const monitor::TrendPoint& p : feed.trend(0, feed.lastElapsed(), 50)) {
    if (p.count > 0) QCOMPARE(p.min, 12345600.0);
  }
  QVERIFY(AnyBreak(feed));
  const monitor::Histogram histogram = feed.histogram(monitor::Span::All, 10);
  // Its bins span the one value, nowhere near zero.
  const double hi =
      histogram.lo + histogram.binWidth * static_cast<double>(histogram.counts.size());
  QVERIFY2(histogram.lo > 12.3e6 && histogram.lo <= 12345600 && 12345600 <= hi,
           qPrintable(QStringLiteral("%1 .. %2").arg(histogram.lo).arg(hi)));

  // All replies lost: the panel keeps the last number greyed and says so.
  window->inEngineThread([&rig] { rig.module(0).replyFaultAlways(sim::ReplyFault::Lost); });
  // Past its gate and the reply window, long before the time-out, the wait
  // shows and the old number is greyed.
  QTRY_VERIFY_WITH_TIMEOUT(panel->statusText().startsWith(QStringLiteral("waiting for reply (")),
                           10000);
  QCOMPARE(panel->state(), PanelState::Measuring);
  QVERIFY(panel->frequencyGreyed());
  QTRY_VERIFY_WITH_TIMEOUT(panel->state() == PanelState::Timeout, 10000);
  panel->refresh();
  QVERIFY(panel->frequencyGreyed());
  QVERIFY(panel->statusText().startsWith(QStringLiteral("time-out")));
  QCOMPARE(panel->frequencyText(), QString::fromStdString(FrequencyDigits(12345600, 100)));
}

// The window at the sizes of the screens people have, in a light and a dark
// palette, with every view filled: the reading and its status are shown
// whole. The grabs are kept in the tests' output folder to be looked at.
void MonitorTest::everySizeAndPaletteShowsTheWholeReading() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms1);
  window->setNominal(12345000);
  QVERIFY(ShowActive(*window));
  ModulePanel* panel = window->panel(0);
  QTRY_VERIFY_WITH_TIMEOUT(panel->feed().stats(monitor::Span::All).count >= 3000, 20000);
  const QString folder = QStringLiteral(MONITOR_SCREENSHOTS);
  QVERIFY(QDir().mkpath(folder));
  const QPalette light = window->palette();
  for (const QSize size : {QSize(1024, 600), QSize(1366, 768), QSize(1920, 1080)}) {
    for (const bool dark : {false, true}) {
      window->setPalette(dark ? DarkPalette() : light);
      window->resize(size);
      QTRY_COMPARE(window->size(), size);
      panel->refresh();
      // The layout settles on the new size and font: every label whole.
      const auto cut = [&]() -> QString {
        for (const char* label : {"frequency", "status", "offset"}) {
          const auto* shown = panel->findChild<QLabel*>(QString::fromLatin1(label));
          if (!shown || !shown->isVisible()) return QString::fromLatin1(label) + " hidden";
          if (shown->width() < shown->minimumSizeHint().width()) {
            return QStringLiteral("%1 cut: %2 < %3")
                .arg(QLatin1String(label))
                .arg(shown->width())
                .arg(shown->minimumSizeHint().width());
          }
        }
        return {};
      };
      QTRY_VERIFY2(cut().isEmpty(), qPrintable(cut()));
      const QImage image = window->grab().toImage();
      const QString name = QStringLiteral("%1/monitor-%2x%3-%4.png")
                               .arg(folder)
                               .arg(size.width())
                               .arg(size.height())
                               .arg(dark ? QStringLiteral("dark") : QStringLiteral("light"));
      QVERIFY2(image.save(name), qPrintable(name));
    }
  }
}

// The label beside the reading says what the readings are corrected by; a
// calibrated module's readings are its input, its recording says how, and
// a module without a calibration reads raw. With --no-calibration every
// module reads raw, and the recording of the calibrated one says so.
void MonitorTest::calibrationIsShownBesideTheReadingAndApplied() {
  engine::Calibration calibration;
  calibration.serial = "TV2C0001";
  calibration.offset = 23.5e-6;
  calibration.uncertainty = 2e-9;
  calibration.utcMicros = int64_t{1798761600} * 1000000;  // 2027-01-01
  const QString calibrated = QStringLiteral("calibrated 23.500 ppm \u00b1 0.002 ppm, 2027-01-01");
  for (const bool applied : {true, false}) {
    MonitorRig rig(2, false);
    for (std::size_t i = 0; i < 2; ++i) rig.module(i).setTimebasePpm(23.5);
    auto window = rig.window(
        {"TV2C0001", "TV2C0002"}, engine::Gate::Ms100, nullptr,
        [&](const std::string& serial) -> std::optional<engine::Calibration> {
          if (serial == calibration.serial) return calibration;
          return std::nullopt;
        },
        applied);
    for (int i = 0; i < 2; ++i) {
      QTRY_VERIFY_WITH_TIMEOUT(window->panel(i)->state() == PanelState::Measuring, 30000);
    }
    QTRY_COMPARE(window->panel(0)->calibrationText(),
                 applied ? calibrated : QStringLiteral("not calibrated"));
    QTRY_COMPARE(window->panel(1)->calibrationText(), QStringLiteral("not calibrated"));
    const QString file = rig.path(QStringLiteral("run.csv"));
    QString error;
    QVERIFY2(window->startRecording(file, error), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(window->panel(0)->recording()->written() >= 5 &&
                                 window->panel(1)->recording()->written() >= 5,
                             30000);
    window->stopRecording();
    // 12,345,678 and 13,345,678 Hz counted 23.5 ppm short at the 100 ms gate.
    for (const auto& [serial, input, stored] :
         {std::tuple{"TV2C0001", 12345678.0, true}, std::tuple{"TV2C0002", 13345678.0, false}}) {
      const bool corrected = stored && applied;
      const QString log = rig.path(QStringLiteral("run-%1.csv").arg(QLatin1String(serial)));
      const engine::LogResult read = ReadLogFile(log);
      QVERIFY2(read.ok(), read.error.c_str());
      QVERIFY(read.log.frequency.size() >= 5);
      for (const double hz : read.log.frequency) {
        if (corrected) {
          QVERIFY2(std::abs(hz - input) <= 10, qPrintable(QString::number(hz, 'f')));
        } else {
          QVERIFY2(std::abs(hz - input) > 250, qPrintable(QString::number(hz, 'f')));
        }
      }
      QFile text(log);
      QVERIFY(text.open(QIODevice::ReadOnly));
      const QByteArray all = text.readAll();
      QCOMPARE(all.contains("# calibration serial=TV2C0001 offset=2.35e-05 "), stored);
      QCOMPARE(all.contains(" applied=yes: "), corrected);
      QCOMPARE(all.contains(" applied=no: "), stored && !applied);
    }
  }
}

}  // namespace monitor_app

QTEST_MAIN(monitor_app::MonitorTest)
#include "tst_monitor.moc"
