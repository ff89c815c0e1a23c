// The monitor window against the simulated module on the real clock: what
// the views show, recording, a lost module, time-outs, the controls and the
// settings, the configuration file, several modules and an opened log.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <chrono>
#include <cmath>
#include <fstream>
#include <optional>
#include <tuple>

#include "engine/calibration.h"
#include "engine/log_header.h"
#include "engine/log_reader.h"
#include "metrics/module_record.h"
#include "monitor/stability_traces_view.h"
#include "monitor/trend_view.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/reading_text.h"
#include "monitor_app/recording.h"
#include "monitor_app/side_by_side.h"
#include "monitor_fixture.h"

namespace monitor_app {
namespace {

// At the 1 ms gate the module counts 12,345 of the 12,345,678 Hz input:
// 12,345,000 Hz, and +-1 count of jitter is +-1000 Hz, uniform over three
// values, so sigma (and OADEV at the gate, for independent counts) is
// 1000 x sqrt(2/3) Hz.
constexpr double kMeasured = 12345000;
const double kSigma = 1000 * std::sqrt(2.0 / 3.0);

engine::LogResult ReadLogFile(const QString& path) {
  std::ifstream in(path.toStdString());
  return engine::ReadLog(in);
}

bool AnyBreak(const monitor::Feed& feed) {
  for (const monitor::TrendPoint& p : feed.trend(0, feed.lastElapsed(), 400)) {
    if (p.breakBefore) return true;
  }
  return false;
}

// The value of `metric` for the first module on the page of `board`
// (NaN when it is not there).
double Metric(const metrics::Board& board, const std::string& metric) {
  const QStringList lines =
      QString::fromStdString(board.render(metrics::MonotonicSeconds())).split(u'\n');
  const QString prefix = QString::fromStdString(metric) + QStringLiteral("{serial=\"TV2C0001\"");
  for (const QString& line : lines) {
    if (line.startsWith(prefix)) return line.section(u' ', -1).toDouble();
  }
  return std::nan("");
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
  void shortcutsDriveTheControlsAndSettingsStay();
  void nominalFieldTakesWhatPeopleTypeOrSaysWhy();
  void gateChangeStartsNewStatisticsThatCopyAsText();
  void configurationFileIsAskedForWhenNowhere();
  void startFailureIsShownOnTheTab();
  void windowGoesOnWhileTheModuleConfigures();
  void severalSerialsOneTabEach();
  void modulesSideBySideWithTheirLabels();
  void sideBySideActsOnTheModulesShown();
  void aboutSaysTheVersion();
  void openedLogIsBrowsedWithTheSameViews();
  void openedLogCutShortOrNotTextSaysSo();
  void logTabsCloseAndLiveControlsWaitForAModule();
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
    window->resize(1366, 768);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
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
  window->resize(1366, 768);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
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
  QApplication::setActiveWindow(window.get());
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

void MonitorTest::shortcutsDriveTheControlsAndSettingsStay() {
  MonitorRig rig;
  {
    auto window = rig.window({""}, engine::Gate::Auto);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Under Xvfb no window manager hands out the focus.
    QApplication::setActiveWindow(window.get());
    QVERIFY(window->isActiveWindow());
    QTest::keyClick(window.get(), Qt::Key_3, Qt::ControlModifier);  // 100 ms
    QCOMPARE(window->runner(0)->gate(), engine::Gate::Ms100);
    QTest::keyClick(window.get(), Qt::Key_4, Qt::AltModifier);  // last hour
    QTest::keyClick(window.get(), Qt::Key_Space, Qt::ControlModifier);
    QTRY_COMPARE(window->runner(0)->state(), ModuleRunner::State::Paused);
    QTest::keyClick(window.get(), Qt::Key_Space, Qt::ControlModifier);
    QTRY_COMPARE(window->runner(0)->state(), ModuleRunner::State::Measuring);
    QTRY_VERIFY(window->panel(0)->feed().readings() >= 2);
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    QCOMPARE(window->panel(0)->feed().stats(monitor::Span::All).count, uint64_t{0});
    // The wheel stops the trend following, which the button says; End
    // follows again.
    auto* trend = window->panel(0)->findChild<monitor::TrendView*>();
    auto* follow = window->panel(0)->findChild<QToolButton*>(QStringLiteral("follow"));
    QVERIFY(trend && follow && !follow->isEnabled());
    const QPointF middle = trend->plotRect().center();
    QWheelEvent wheel(middle, trend->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(trend, &wheel);
    QVERIFY(!window->panel(0)->followingLatest() && follow->isEnabled());
    QTest::keyClick(window.get(), Qt::Key_End);
    QVERIFY(window->panel(0)->followingLatest() && !follow->isEnabled());
    window->setNominal(12345000);
    window->close();
  }
  // A new window starts where the last one left off.
  MonitorWindow again;
  again.addModules(rig.configurationFile(), {""});
  QCOMPARE(again.panel(0)->feed().nominal(), 12345000.0);
  QCOMPARE(again.runner(0)->gate(), engine::Gate::Ms100);
  QSettings settings;
  QCOMPARE(settings.value(QStringLiteral("span")).toInt(), static_cast<int>(monitor::Span::Last1h));
  QVERIFY(!settings.value(QStringLiteral("geometry")).toByteArray().isEmpty());
}

// Typed into the field and taken with Enter, as a user does: the number
// meant, or the text kept and marked with the reason and the old nominal on.
void MonitorTest::nominalFieldTakesWhatPeopleTypeOrSaysWhy() {
  MonitorRig rig;
  auto window = rig.window({""});
  auto* field = window->findChild<QLineEdit*>(QStringLiteral("nominal"));
  QVERIFY(field);
  const auto type = [&](const QString& text) {
    field->clear();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  };
  const struct {
    QString text;
    double hz;
  } cases[] = {{QStringLiteral("10 MHz"), 10e6},
               {QStringLiteral("10e6"), 10e6},
               {QStringLiteral("1e7"), 10e6},
               {QStringLiteral("12,345,678"), 12345678},
               {QStringLiteral("10.000 000 MHz"), 10e6},
               {QStringLiteral("12345000.5"), 12345000.5}};
  for (const auto& c : cases) {
    type(c.text);
    QCOMPARE(window->panel(0)->feed().nominal(), c.hz);
    QCOMPARE(field->text(), QString::fromStdString(NominalText(c.hz)));
  }
  type(QStringLiteral("10,5 MHz"));
  QCOMPARE(window->panel(0)->feed().nominal(), 12345000.5);
  QCOMPARE(field->text(), QStringLiteral("10,5 MHz"));
  QVERIFY2(window->statusBar()->currentMessage().contains(QStringLiteral("not taken: a comma")),
           qPrintable(window->statusBar()->currentMessage()));
  type(QString());
  QCOMPARE(window->panel(0)->feed().nominal(), 0.0);
}

// A gate change starts a new column of statistics, the old gate's kept in
// the list; the window that reaches back says that it mixes gates. What is
// selected copies as tab-separated text.
void MonitorTest::gateChangeStartsNewStatisticsThatCopyAsText() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms1);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  QApplication::setActiveWindow(window.get());
  ModulePanel* panel = window->panel(0);
  QTRY_VERIFY_WITH_TIMEOUT(panel->feed().stats(monitor::Span::All).count >= 200, 20000);
  window->setGate(engine::Gate::Ms10);
  QTRY_VERIFY_WITH_TIMEOUT(
      panel->feed().gateBlocks().size() == 2 && panel->feed().gateBlocks().back().stats.count >= 20,
      20000);
  auto* table = panel->findChild<QTableWidget*>(QStringLiteral("statistics"));
  auto* blocks = panel->findChild<QTableWidget*>(QStringLiteral("gateBlocks"));
  QVERIFY(table && blocks);
  QTRY_COMPARE(table->horizontalHeaderItem(0)->text(), QStringLiteral("10 ms gate"));
  QTRY_COMPARE(blocks->rowCount(), 2);
  QCOMPARE(blocks->item(0, 0)->text(), QStringLiteral("1 ms gate"));
  QCOMPARE(table->horizontalHeaderItem(1)->text(), QStringLiteral("Last 1 min \u26a0"));
  // The mean at 10 ms, of its readings alone: 12 345 600 Hz +- 100.
  const double mean = panel->feed().gateBlocks().back().stats.mean;
  QVERIFY2(std::abs(mean - 12345600) <= 100, qPrintable(QString::number(mean)));

  table->setFocus();
  table->selectAll();
  QApplication::clipboard()->clear();
  QTest::keyClick(table, Qt::Key_C, Qt::ControlModifier);
  const QStringList lines = QApplication::clipboard()->text().split(u'\n');
  QVERIFY2(lines.size() > 10, qPrintable(lines.join(u'|')));
  QCOMPARE(lines[0], QStringLiteral("\t10 ms gate\tLast 1 min \u26a0"));
  QVERIFY2(lines[1].startsWith(QStringLiteral("Count\t")), qPrintable(lines[1]));
  QCOMPARE(lines[1].count(u'\t'), 2);
}

void MonitorTest::configurationFileIsAskedForWhenNowhere() {
  MonitorRig rig;
  const QString home = rig.path(QStringLiteral("home"));
  QVERIFY(QDir().mkpath(home));
  const QString before = QDir::currentPath();
  QDir::setCurrent(home);  // as from the desktop menu: no configuration file here
  int asked = 0;
  {
    MonitorWindow window;
    window.askForConfigurationFile = [&] {
      ++asked;
      return QString();  // the user cancels
    };
    QVERIFY(window.findConfigurationFile().isEmpty());
    window.addModules(QString(), {""});
    window.startModules();
    window.panel(0)->refresh();
    QVERIFY2(window.panel(0)->statusText().contains(QStringLiteral("Choose FPGA configuration")),
             qPrintable(window.panel(0)->statusText()));
    // Chosen later from the menu: the tab starts measuring.
    window.useConfigurationFile(rig.configurationFile());
    QTRY_VERIFY(window.panel(0)->feed().readings() >= 5);
  }
  MonitorWindow next;
  next.askForConfigurationFile = [&] {
    ++asked;
    return QString();
  };
  QCOMPARE(next.findConfigurationFile(), rig.configurationFile());  // kept from the last run
  QCOMPARE(asked, 1);
  QDir::setCurrent(before);
}

void MonitorTest::startFailureIsShownOnTheTab() {
  MonitorRig rig;
  struct Case {
    QString file;
    std::string serial;
    QString says;
  };
  const Case cases[] = {
      {rig.path(QStringLiteral("missing.rbf")), "", QStringLiteral("missing.rbf' is not there")},
      {rig.configurationFile(), "TV2C0099",
       QStringLiteral("serial number TV2C0099 was found, or it could not be configured "
                      "(modules here: TV2C0001)")}};
  for (const Case& c : cases) {
    MonitorWindow window;
    window.addModules(c.file, {c.serial});
    QSignalSpy started(window.runner(0), &ModuleRunner::startFinished);
    window.startModules();
    QVERIFY(started.wait(10000));
    window.panel(0)->refresh();
    QCOMPARE(window.panel(0)->state(), PanelState::Failed);
    QVERIFY2(window.panel(0)->statusText().startsWith(QStringLiteral("cannot start: ")) &&
                 window.panel(0)->statusText().contains(c.says),
             qPrintable(window.panel(0)->statusText()));
  }
}

// An FPGA load takes most of a second on a real module: the window's own
// timers fire meanwhile, and its controls act at once.
void MonitorTest::windowGoesOnWhileTheModuleConfigures() {
  MonitorRig rig;
  rig.module(0).setConfigureTime(std::chrono::milliseconds(800));
  MonitorWindow window;
  window.setGate(engine::Gate::Ms1);
  window.addModules(rig.configurationFile(), {""});
  int ticksWhileConfiguring = 0;
  QTimer tick;
  tick.setInterval(10);
  connect(&tick, &QTimer::timeout, [&] {
    if (rig.module(0).configuring()) ++ticksWhileConfiguring;
  });
  tick.start();
  QSignalSpy started(window.runner(0), &ModuleRunner::startFinished);
  window.startModules();
  window.setGate(engine::Gate::Ms10);
  QVERIFY(started.wait(10000));
  QVERIFY2(ticksWhileConfiguring >= 1, "the window's thread waited for the configuration");
  QCOMPARE(window.runner(0)->startFailure(), engine::StartFailure::None);
  QCOMPARE(window.findChild<QTabWidget*>()->tabText(0), QStringLiteral("TV2C0001"));
  ModulePanel* panel = window.panel(0);
  QTRY_VERIFY(panel->feed().readings() >= 5);
  QCOMPARE(panel->feed().last()->gateSeconds, 0.01);
}

void MonitorTest::severalSerialsOneTabEach() {
  MonitorRig rig(2);
  // The second as scan lists its channel A.
  auto window = rig.window({"TV2C0002", "TV2C0001A"});
  QCOMPARE(window->panelCount(), 2);
  const QString file = rig.path(QStringLiteral("two.jsonl"));
  QString error;
  QVERIFY2(window->startRecording(file, error), qPrintable(error));
  for (int i = 0; i < 2; ++i) {
    QTRY_VERIFY(window->panel(i)->feed().stats(monitor::Span::All).count >= 200);
  }
  window->stopRecording();
  // The first tab measures the second module: 1 MHz higher.
  const double first = window->panel(0)->feed().stats(monitor::Span::All).mean;
  const double second = window->panel(1)->feed().stats(monitor::Span::All).mean;
  QVERIFY2(std::abs(first - (kMeasured + 1e6)) < 200, qPrintable(QString::number(first)));
  QVERIFY2(std::abs(second - kMeasured) < 200, qPrintable(QString::number(second)));
  for (const char* serial : {"TV2C0001", "TV2C0002"}) {
    const QString log = QString::fromStdString(PathForModule(file.toStdString(), serial));
    const engine::LogResult read = ReadLogFile(log);
    QVERIFY2(read.ok(),
             qPrintable(log + QStringLiteral(": ") + QString::fromStdString(read.error)));
    QCOMPARE(read.log.form, engine::LogForm::JsonLines);
    // Each log begins with the clock's metadata line.
    QFile text(log);
    QVERIFY(text.open(QIODevice::ReadOnly));
    const QByteArray first = text.readLine().trimmed();
    QVERIFY2(first.startsWith(R"({"metadata":"clock","synchronised":)") &&
                 engine::ParseClockHeaderLine(first.toStdString()).has_value(),
             first.constData());
  }
}

// Two modules watched at once, each under the label given to it, which the
// settings keep for the next run.
void MonitorTest::modulesSideBySideWithTheirLabels() {
  MonitorRig rig(2);
  {
    auto window = rig.window({"TV2C0001", "TV2C0002"}, engine::Gate::Ms10);
    window->resize(1366, 768);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->setModuleLabel("TV2C0001", QStringLiteral("REF"));
    window->setModuleLabel("TV2C0002", QStringLiteral("DUT"));
    auto* tabs = window->findChild<QTabWidget*>();
    QCOMPARE(tabs->tabText(0), QStringLiteral("REF (TV2C0001)"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("DUT (TV2C0002)"));
    QApplication::setActiveWindow(window.get());
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY(window->sideBySide() && !tabs->isVisible());
    auto* side = window->findChild<SideBySide*>();
    QVERIFY(side && side->isVisible());
    QCOMPARE(side->columns(), 2);
    // Both readings come in at once, each its own module's (1 MHz apart).
    QTRY_VERIFY_WITH_TIMEOUT(
        side->readingText(0).startsWith(QStringLiteral("12\u2009345\u2009")) &&
            side->readingText(1).startsWith(QStringLiteral("13\u2009345\u2009")),
        20000);
    QVERIFY(side->readingText(0).endsWith(QStringLiteral(" Hz")));
    // The gate is shared: each column says the one it measures with.
    QTRY_VERIFY(side->detailsText(0).startsWith(QStringLiteral("gate 10 ms")) &&
                side->detailsText(1).startsWith(QStringLiteral("gate 10 ms")));
    // One σ(τ) plot, a trace per module under its label, following the
    // deviation chosen.
    QCOMPARE(side->stability()->traceCount(), 2);
    QTest::keyClick(window.get(), Qt::Key_2, Qt::ControlModifier | Qt::ShiftModifier);
    QCOMPARE(side->stability()->deviation(), monitor::Deviation::Mdev);
    QTest::keyClick(window.get(), Qt::Key_1, Qt::ControlModifier | Qt::ShiftModifier);
    QTRY_VERIFY_WITH_TIMEOUT(window->panel(1)->feed().readings() >= 300, 20000);
    // The label button above a module names it, in the columns, the plot's
    // legend and its tab.
    QTimer::singleShot(0, [] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      QVERIFY(dialog);
      QCOMPARE(dialog->textValue(), QStringLiteral("REF"));
      dialog->setTextValue(QStringLiteral("REF 10 MHz"));
      dialog->accept();
    });
    side->findChildren<QToolButton*>().first()->click();
    side = window->findChild<SideBySide*>();
    QCOMPARE(side->titleText(0), QStringLiteral("REF 10 MHz (TV2C0001)"));
    QCOMPARE(tabs->tabText(0), QStringLiteral("REF 10 MHz (TV2C0001)"));
    QCOMPARE(side->columns(), 2);
    QCOMPARE(side->findChildren<monitor::TrendView*>().size(), 2);
    QVERIFY(side->trend(0)->isVisible() && side->trend(1)->isVisible());
    for (int i = 0; i < 2; ++i) window->panel(i)->refresh();
    side->refresh();
    // Hovering the σ(τ) plot reads a module's point, which the shot shows.
    const QRectF plot = side->stability()->rect();
    QMouseEvent hover(QEvent::MouseMove, QPointF(plot.width() * 0.25, plot.height() * 0.2),
                      side->stability()->mapToGlobal(QPointF(0, 0)), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(const_cast<monitor::StabilityTracesView*>(side->stability()), &hover);
    const QImage shot = window->grab().toImage();
    QVERIFY2(side->stability()->readout().contains(QStringLiteral("(TV2C000")),
             qPrintable(side->stability()->readout()));
    QVERIFY(QDir().mkpath(QStringLiteral(MONITOR_SCREENSHOTS)));
    QVERIFY(shot.save(QStringLiteral(MONITOR_SCREENSHOTS "/monitor-side-by-side-1366x768.png")));
    // The page shown is what is exported.
    QString error;
    const QString png = rig.path(QStringLiteral("side.png"));
    QVERIFY2(window->exportPlots(png, error), qPrintable(error));
    QCOMPARE(QImage(png).size(), side->size());
    // End and Ctrl+L act on every module shown: the trends follow again,
    // and both modules' statistics start afresh together.
    auto* trend = const_cast<monitor::TrendView*>(side->trend(1));
    QWheelEvent zoom(QPointF(trend->width() / 2.0, trend->height() / 2.0),
                     trend->mapToGlobal(QPointF(0, 0)), QPoint(), QPoint(0, 120), Qt::NoButton,
                     Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(trend, &zoom);
    QVERIFY(!trend->following());
    QApplication::setActiveWindow(window.get());  // again, after the dialog
    if (QWidget* focus = QApplication::focusWidget()) focus->clearFocus();  // End is the window's
    QTest::keyClick(window.get(), Qt::Key_End);
    QVERIFY(trend->following());
    QTest::keyClick(window.get(), Qt::Key_L, Qt::ControlModifier);
    QVERIFY(window->panel(0)->feed().readings() < 100 && window->panel(1)->feed().readings() < 100);
    QTest::keyClick(window.get(), Qt::Key_B, Qt::ControlModifier);
    QVERIFY(!window->sideBySide() && tabs->isVisible());
    window->close();
  }
  MonitorWindow again;
  again.addModules(rig.configurationFile(), {"TV2C0002"});
  QCOMPARE(again.moduleLabel("TV2C0002"), QStringLiteral("DUT"));
  QCOMPARE(again.findChild<QTabWidget*>()->tabText(0), QStringLiteral("DUT (TV2C0002)"));
  QCOMPARE(again.moduleLabel("TV2C0001"), QStringLiteral("REF 10 MHz"));
}

// Side by side only modules are shown: with a log's tab the current one,
// the gate and pause act (on the modules shown) and Ctrl+W closes nothing
// unseen; back on the tabs, the log's tab is as it was.
void MonitorTest::sideBySideActsOnTheModulesShown() {
  MonitorRig rig(2);
  const QString file = rig.path(QStringLiteral("old.csv"));
  {
    std::string error;
    auto recording = Recording::Start(file.toStdString(), error, timing::ClockSync{});
    QVERIFY(recording);
    for (uint64_t i = 1; i <= 20; ++i) {
      engine::Reading r;
      r.sequence = i;
      r.elapsedSeconds = 0.01 * static_cast<double>(i);
      engine::SetCount(r, 177, 123456);
      r.status = engine::ReadingStatus::Ok;
      QVERIFY(recording->write(r, error));
    }
  }
  auto window = rig.window({"TV2C0001", "TV2C0002"}, engine::Gate::Ms10);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  QApplication::setActiveWindow(window.get());
  QString error;
  QVERIFY2(window->openLog(file, error), qPrintable(error));
  const auto action = [&](const QString& text) {
    for (QAction* a : window->findChildren<QAction*>()) {
      if (a->text() == text) return a;
    }
    return static_cast<QAction*>(nullptr);
  };
  QVERIFY(!action(QStringLiteral("Gate 1 ms"))->isEnabled());
  window->setSideBySide(true);
  QCOMPARE(window->findChild<SideBySide*>()->columns(), 2);  // the modules, not the log
  for (const char* live : {"Gate 1 ms", "Pause"}) {
    QVERIFY2(action(QString::fromLatin1(live))->isEnabled(), live);
  }
  QVERIFY(!action(QStringLiteral("Label this module\u2026"))->isEnabled());
  QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
  QCOMPARE(window->panelCount(), 3);
  QTest::keyClick(window.get(), Qt::Key_5, Qt::ControlModifier);  // 1 ms, for both modules
  for (int i = 0; i < 2; ++i) {
    QTRY_VERIFY_WITH_TIMEOUT(
        window->panel(i)->feed().last() && window->panel(i)->feed().last()->gateSeconds == 0.001,
        20000);
  }
  window->setSideBySide(false);
  QVERIFY(!action(QStringLiteral("Gate 1 ms"))->isEnabled());
  QVERIFY(action(QStringLiteral("Close log tab"))->isEnabled());
}

// Help > About names the program with the version --version gives.
void MonitorTest::aboutSaysTheVersion() {
  QProcess version;
  version.start(QStringLiteral(TARVO_FREQ), {QStringLiteral("--version")});
  QVERIFY(version.waitForFinished(20000));
  const QString said = QString::fromUtf8(version.readAllStandardOutput()).trimmed();
  QVERIFY2(said.startsWith(QStringLiteral("tarvo-freq ")), qPrintable(said));
  const QString number = said.section(u' ', 1);
  QVERIFY(!number.isEmpty());
  QVERIFY2(MonitorWindow::AboutText().contains(QStringLiteral("tarvo-freq-monitor</b> ") + number),
           qPrintable(MonitorWindow::AboutText()));
}

void MonitorTest::openedLogIsBrowsedWithTheSameViews() {
  MonitorRig rig;
  const QString file = rig.path(QStringLiteral("old.csv"));
  {
    std::string error;
    auto recording = Recording::Start(file.toStdString(), error, timing::ClockSync{});
    QVERIFY(recording);
    for (uint64_t i = 1; i <= 40; ++i) {
      engine::Reading r;
      r.sequence = i;
      r.elapsedSeconds = 0.1 * static_cast<double>(i);
      engine::SetCount(r, 178, i == 20 ? 0 : 1234567);
      r.status = i == 20 ? engine::ReadingStatus::Timeout : engine::ReadingStatus::Ok;
      QVERIFY(recording->write(r, error));
    }
  }
  MonitorWindow window;
  QString error;
  QVERIFY2(window.openLog(file, error), qPrintable(error));
  ModulePanel* panel = window.panel(0);
  QCOMPARE(panel->state(), PanelState::Log);
  QCOMPARE(panel->feed().readings(), uint64_t{40});
  QCOMPARE(panel->feed().timeouts(), uint64_t{1});
  QCOMPARE(panel->feed().stats(monitor::Span::All).mean, 12345670.0);
  QVERIFY(AnyBreak(panel->feed()));
  panel->refresh();
  QCOMPARE(panel->frequencyText(), QString::fromStdString(FrequencyDigits(12345670, 10)));
  QVERIFY(!window.openLog(rig.path(QString()), error));
  QVERIFY2(error.contains(QStringLiteral("is a directory")), qPrintable(error));
  QCOMPARE(window.panelCount(), 1);
}

// A log's tab closes (its button, Ctrl+W); a module's does not. On a log's
// tab the gate and pause, which act on the modules, are off.
void MonitorTest::logTabsCloseAndLiveControlsWaitForAModule() {
  MonitorRig rig;
  const QString file = rig.path(QStringLiteral("old.csv"));
  {
    std::string error;
    auto recording = Recording::Start(file.toStdString(), error, timing::ClockSync{});
    QVERIFY(recording);
    for (uint64_t i = 1; i <= 20; ++i) {
      engine::Reading r;
      r.sequence = i;
      r.elapsedSeconds = 0.01 * static_cast<double>(i);
      engine::SetCount(r, 177, 123456);
      r.status = engine::ReadingStatus::Ok;
      QVERIFY(recording->write(r, error));
    }
  }
  auto window = rig.window({""}, engine::Gate::Ms10);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
  QApplication::setActiveWindow(window.get());
  auto* tabs = window->findChild<QTabWidget*>();
  QVERIFY(tabs->tabBar()->tabButton(0, QTabBar::RightSide) == nullptr);
  QString error;
  QVERIFY2(window->openLog(file, error), qPrintable(error));
  QCOMPARE(tabs->currentIndex(), 1);
  QVERIFY(tabs->tabBar()->tabButton(1, QTabBar::RightSide) != nullptr);
  const auto action = [&](const QString& text) {
    for (QAction* a : window->findChildren<QAction*>()) {
      if (a->text() == text) return a;
    }
    return static_cast<QAction*>(nullptr);
  };
  QVERIFY(!action(QStringLiteral("Gate 1 ms"))->isEnabled());
  QVERIFY(!action(QStringLiteral("Pause"))->isEnabled());
  QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
  QCOMPARE(window->panelCount(), 1);
  QVERIFY(action(QStringLiteral("Gate 1 ms"))->isEnabled());
  QVERIFY(!window->closeLogTab(0));  // the module's tab stays
  QCOMPARE(window->panelCount(), 1);
  // The button closes it too.
  QVERIFY(window->openLog(file, error));
  qobject_cast<QToolButton*>(tabs->tabBar()->tabButton(1, QTabBar::RightSide))->click();
  QCOMPARE(window->panelCount(), 1);
  QTRY_VERIFY(window->panel(0)->feed().readings() >= 3);  // the module measures on

  // The help names every key and mouse action the window has.
  const QString help = MonitorWindow::KeysAndMouseText();
  for (const char* part : {"Ctrl+W", "Ctrl+Space", "wheel", "drag", "double-click", "End",
                           "hover on \u03c3(\u03c4)"}) {
    QVERIFY2(help.contains(QString::fromUtf8(part)), part);
  }
}

// A recording cut mid-line opens with the one warning the status bar shows;
// a UTF-16 file is refused saying what it is.
void MonitorTest::openedLogCutShortOrNotTextSaysSo() {
  MonitorRig rig;
  const QString cut = rig.path(QStringLiteral("cut.csv"));
  {
    std::string error;
    auto recording = Recording::Start(cut.toStdString(), error, timing::ClockSync{});
    QVERIFY(recording);
    for (uint64_t i = 1; i <= 10; ++i) {
      engine::Reading r;
      r.sequence = i;
      r.elapsedSeconds = 0.1 * static_cast<double>(i);
      engine::SetCount(r, 178, 1234567);
      r.status = engine::ReadingStatus::Ok;
      QVERIFY(recording->write(r, error));
    }
  }
  QFile file(cut);
  QVERIFY(file.resize(file.size() - 20));
  const QString utf16 = rig.path(QStringLiteral("utf16.csv"));
  QFile wide(utf16);
  QVERIFY(wide.open(QIODevice::WriteOnly));
  wide.write(QByteArray("\xFF\xFEs\0e\0q\0,\0", 10));
  wide.close();

  MonitorWindow window;
  QString message;
  QVERIFY2(window.openLog(cut, message), qPrintable(message));
  // The header, the clock's line and ten readings: the tenth is line 12.
  QCOMPARE(
      message,
      cut + QStringLiteral(": line 12: partial last line ignored (the recording was cut short?)"));
  QCOMPARE(window.panel(0)->feed().readings(), uint64_t{9});
  QVERIFY(!window.openLog(utf16, message));
  QVERIFY2(message.startsWith(utf16 + QStringLiteral(": UTF-16 text (byte-order mark FF FE)")),
           qPrintable(message));
  QCOMPARE(window.panelCount(), 1);
}

// The window at the sizes of the screens people have, in a light and a dark
// palette, with every view filled: the reading and its status are shown
// whole. The grabs are kept in the tests' output folder to be looked at.
void MonitorTest::everySizeAndPaletteShowsTheWholeReading() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms1);
  window->setNominal(12345000);
  window->show();
  QVERIFY(QTest::qWaitForWindowExposed(window.get()));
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
// a module without a calibration reads raw.
void MonitorTest::calibrationIsShownBesideTheReadingAndApplied() {
  MonitorRig rig(2, false);
  for (std::size_t i = 0; i < 2; ++i) rig.module(i).setTimebasePpm(23.5);
  engine::Calibration calibration;
  calibration.serial = "TV2C0001";
  calibration.offset = 23.5e-6;
  calibration.uncertainty = 2e-9;
  calibration.utcMicros = int64_t{1798761600} * 1000000;  // 2027-01-01
  auto window = rig.window({"TV2C0001", "TV2C0002"}, engine::Gate::Ms100, nullptr,
                           [&](const std::string& serial) -> std::optional<engine::Calibration> {
                             if (serial == calibration.serial) return calibration;
                             return std::nullopt;
                           });
  QTRY_COMPARE_WITH_TIMEOUT(window->panel(0)->calibrationText(),
                            QStringLiteral("calibrated 23.500 ppm \u00b1 0.002 ppm, 2027-01-01"),
                            30000);
  QTRY_COMPARE_WITH_TIMEOUT(window->panel(1)->calibrationText(), QStringLiteral("not calibrated"),
                            30000);
  const QString file = rig.path(QStringLiteral("run.csv"));
  QString error;
  QVERIFY2(window->startRecording(file, error), qPrintable(error));
  QTRY_VERIFY_WITH_TIMEOUT(window->panel(0)->recording()->written() >= 5 &&
                               window->panel(1)->recording()->written() >= 5,
                           30000);
  window->stopRecording();
  // 12,345,678 and 13,345,678 Hz counted 23.5 ppm short at the 100 ms gate.
  for (const auto& [serial, input, corrected] :
       {std::tuple{"TV2C0001", 12345678.0, true}, std::tuple{"TV2C0002", 13345678.0, false}}) {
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
    QCOMPARE(text.readAll().contains("# calibration serial=TV2C0001 offset=2.35e-05 "), corrected);
  }
}

}  // namespace monitor_app

QTEST_MAIN(monitor_app::MonitorTest)
#include "tst_monitor.moc"
