// Several modules and recorded logs in the monitor window: one tab each,
// side by side with their labels and what the controls act on there, and
// logs opened, browsed, refused and closed.
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QInputDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <cmath>

#include "engine/log_header.h"
#include "monitor/stability_traces_view.h"
#include "monitor/trend_view.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/reading_text.h"
#include "monitor_app/recording.h"
#include "monitor_app/side_by_side.h"
#include "monitor_fixture.h"

namespace monitor_app {
namespace {

// At the 1 ms gate the module counts 12,345 of the 12,345,678 Hz input.
constexpr double kMeasured = 12345000;

bool AnyBreak(const monitor::Feed& feed) {
  for (const monitor::TrendPoint& p : feed.trend(0, feed.lastElapsed(), 400)) {
    if (p.breakBefore) return true;
  }
  return false;
}

}  // namespace

class ModulesTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { SetUpMonitorApplication(); }
  void severalSerialsOneTabEach();
  void modulesSideBySideWithTheirLabels();
  void sideBySideActsOnTheModulesShown();
  void openedLogIsBrowsedWithTheSameViews();
  void openedLogCutShortOrNotTextSaysSo();
  void logTabsCloseAndLiveControlsWaitForAModule();
  void sideBySideNominalAndExportAreForTheModulesShown();
};

void ModulesTest::severalSerialsOneTabEach() {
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
void ModulesTest::modulesSideBySideWithTheirLabels() {
  MonitorRig rig(2);
  {
    auto window = rig.window({"TV2C0001", "TV2C0002"}, engine::Gate::Ms10);
    QVERIFY(ShowActive(*window, QSize(1366, 768)));
    window->setModuleLabel("TV2C0001", QStringLiteral("REF"));
    window->setModuleLabel("TV2C0002", QStringLiteral("DUT"));
    auto* tabs = window->findChild<QTabWidget*>();
    QCOMPARE(tabs->tabText(0), QStringLiteral("REF (TV2C0001)"));
    QCOMPARE(tabs->tabText(1), QStringLiteral("DUT (TV2C0002)"));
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
    // And beside the nominal field, whole once the tool bar is laid out.
    auto* chooser = window->findChild<QComboBox*>(QStringLiteral("nominalFor"));
    QCOMPARE(chooser->currentText(), QStringLiteral("REF 10 MHz (TV2C0001)"));
    QTRY_VERIFY(chooser->isVisible() && chooser->width() >= chooser->sizeHint().width());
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
void ModulesTest::sideBySideActsOnTheModulesShown() {
  MonitorRig rig(2);
  const QString file = rig.path(QStringLiteral("old.csv"));
  std::string problem;
  QVERIFY2(WriteLog(file, OkReadings(20, 0.01, 177, 123456), problem), problem.c_str());
  auto window = rig.window({"TV2C0001", "TV2C0002"}, engine::Gate::Ms10);
  QVERIFY(ShowActive(*window));
  QString error;
  QVERIFY2(window->openLog(file, error), qPrintable(error));
  QVERIFY(!FindAction(*window, QStringLiteral("Gate 1 ms"))->isEnabled());
  window->setSideBySide(true);
  QCOMPARE(window->findChild<SideBySide*>()->columns(), 2);  // the modules, not the log
  for (const char* live : {"Gate 1 ms", "Pause"}) {
    QVERIFY2(FindAction(*window, QString::fromLatin1(live))->isEnabled(), live);
  }
  QVERIFY(!FindAction(*window, QStringLiteral("Label this module\u2026"))->isEnabled());
  QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
  QCOMPARE(window->panelCount(), 3);
  QTest::keyClick(window.get(), Qt::Key_5, Qt::ControlModifier);  // 1 ms, for both modules
  for (int i = 0; i < 2; ++i) {
    QTRY_VERIFY_WITH_TIMEOUT(
        window->panel(i)->feed().last() && window->panel(i)->feed().last()->gateSeconds == 0.001,
        20000);
  }
  window->setSideBySide(false);
  QVERIFY(!FindAction(*window, QStringLiteral("Gate 1 ms"))->isEnabled());
  QVERIFY(FindAction(*window, QStringLiteral("Close log tab"))->isEnabled());
}

void ModulesTest::openedLogIsBrowsedWithTheSameViews() {
  MonitorRig rig;
  const QString file = rig.path(QStringLiteral("old.csv"));
  std::vector<engine::Reading> readings = OkReadings(40, 0.1, 178, 1234567);
  engine::SetCount(readings[19], 178, 0);  // the 20th timed out
  readings[19].status = engine::ReadingStatus::Timeout;
  std::string problem;
  QVERIFY2(WriteLog(file, readings, problem), problem.c_str());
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

// A recording cut mid-line opens with the one warning the status bar shows;
// a UTF-16 file is refused saying what it is.
void ModulesTest::openedLogCutShortOrNotTextSaysSo() {
  MonitorRig rig;
  const QString cut = rig.path(QStringLiteral("cut.csv"));
  std::string problem;
  QVERIFY2(WriteLog(cut, OkReadings(10, 0.1, 178, 1234567), problem), problem.c_str());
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

// A log's tab closes (its button, Ctrl+W); a module's does not. On a log's
// tab the gate and pause, which act on the modules, are off.
void ModulesTest::logTabsCloseAndLiveControlsWaitForAModule() {
  MonitorRig rig;
  const QString file = rig.path(QStringLiteral("old.csv"));
  std::string problem;
  QVERIFY2(WriteLog(file, OkReadings(20, 0.01, 177, 123456), problem), problem.c_str());
  auto window = rig.window({""}, engine::Gate::Ms10);
  QVERIFY(ShowActive(*window));
  auto* tabs = window->findChild<QTabWidget*>();
  QVERIFY(tabs->tabBar()->tabButton(0, QTabBar::RightSide) == nullptr);
  QString error;
  QVERIFY2(window->openLog(file, error), qPrintable(error));
  QCOMPARE(tabs->currentIndex(), 1);
  QVERIFY(tabs->tabBar()->tabButton(1, QTabBar::RightSide) != nullptr);
  QVERIFY(!FindAction(*window, QStringLiteral("Gate 1 ms"))->isEnabled());
  QVERIFY(!FindAction(*window, QStringLiteral("Pause"))->isEnabled());
  QTest::keyClick(window.get(), Qt::Key_W, Qt::ControlModifier);
  QCOMPARE(window->panelCount(), 1);
  QVERIFY(FindAction(*window, QStringLiteral("Gate 1 ms"))->isEnabled());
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

// Side by side, the nominal field is for the module named beside it (the
// tab that was current may be a log's, hidden), and each module keeps its
// own; Export as CSV writes every module shown, a file each.
void ModulesTest::sideBySideNominalAndExportAreForTheModulesShown() {
  MonitorRig rig(2);
  const QString file = rig.path(QStringLiteral("old.csv"));
  std::string problem;
  QVERIFY2(WriteLog(file, OkReadings(20, 0.01, 177, 123456), problem), problem.c_str());
  auto window = rig.window({"TV2C0001", "TV2C0002"}, engine::Gate::Ms10);
  QVERIFY(ShowActive(*window));
  QString error;
  QVERIFY2(window->openLog(file, error), qPrintable(error));  // the current tab
  QTRY_VERIFY(window->runner(1)->state() == ModuleRunner::State::Measuring);
  auto* field = window->findChild<QLineEdit*>(QStringLiteral("nominal"));
  auto* chooser = window->findChild<QComboBox*>(QStringLiteral("nominalFor"));
  QVERIFY(field && chooser && !chooser->isVisible());
  window->setSideBySide(true);
  QTRY_VERIFY(chooser->isVisible());  // once the tool bar is laid out again
  QCOMPARE(chooser->count(), 2);
  QCOMPARE(chooser->itemText(1), QStringLiteral("TV2C0002"));
  QCOMPARE(window->nominalPanel(), window->panel(0));  // the first shown, not the log
  const auto type = [&](const QString& text) {
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  };
  type(QStringLiteral("12 345 kHz"));
  chooser->setCurrentIndex(1);
  QCOMPARE(field->text(), QString());  // the second module's: none yet
  type(QStringLiteral("13.345 MHz"));
  const double nominals[] = {12345e3, 13345e3, 0};  // and the log's untouched
  for (int i = 0; i < 3; ++i) QCOMPARE(window->panel(i)->feed().nominal(), nominals[i]);
  chooser->setCurrentIndex(0);
  QCOMPARE(field->text(), QString::fromStdString(NominalText(12345e3)));
  // A new label keeps the choice and names it.
  chooser->setCurrentIndex(1);
  window->setModuleLabel("TV2C0002", QStringLiteral("DUT"));
  QCOMPARE(chooser->currentIndex(), 1);
  QCOMPARE(chooser->currentText(), QStringLiteral("DUT (TV2C0002)"));

  for (int i = 0; i < 2; ++i) QTRY_VERIFY(window->panel(i)->feed().readings() >= 20);
  window->setRunning(false);  // the tables stand still while they are compared
  for (int i = 0; i < 2; ++i) {
    QTRY_VERIFY(window->runner(i)->state() == ModuleRunner::State::Paused);
  }
  window->panel(0)->drain();
  window->panel(1)->drain();
  const QString statistics = rig.path(QStringLiteral("statistics.csv"));
  QVERIFY2(window->exportStatistics(statistics, error), qPrintable(error));
  QVERIFY(!QFile::exists(statistics));
  const QStringList files = {rig.path(QStringLiteral("statistics-TV2C0001.csv")),
                             rig.path(QStringLiteral("statistics-TV2C0002.csv"))};
  QCOMPARE(window->exported(), files);
  const auto lines = [](const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).split(u'\n')
                                       : QStringList();
  };
  for (int i = 0; i < 2; ++i) {
    // Each its own module's, as its tab exports it.
    QCOMPARE(lines(files[i]),
             QString::fromStdString(window->panel(i)->statisticsCsv()).split(u'\n'));
    QCOMPARE(lines(files[i]).value(0), QStringLiteral("quantity,10 ms gate,last 1 min"));
  }
  QVERIFY(lines(files[1]).join(u'|') != lines(files[0]).join(u'|'));
  QVERIFY2(window->exportStability(rig.path(QStringLiteral("adev.csv")), error), qPrintable(error));
  QCOMPARE(window->exported().size(), 2);
  QCOMPARE(lines(rig.path(QStringLiteral("adev-TV2C0002.csv"))).value(0),
           QStringLiteral("tau_s,oadev,low,high,noise,terms"));
  // Back on the tabs: the field is the current tab's again, the log's.
  window->setSideBySide(false);
  QTRY_VERIFY(!chooser->isVisible());
  QCOMPARE(window->nominalPanel(), window->panel(2));
  QCOMPARE(field->text(), QString());
  // From the second module's tab, the field is for it side by side.
  window->findChild<QTabWidget*>()->setCurrentIndex(1);
  window->setSideBySide(true);
  QCOMPARE(window->nominalPanel(), window->panel(1));
  QCOMPARE(field->text(), QString::fromStdString(NominalText(13345e3)));
  window->setSideBySide(false);
  QVERIFY2(window->exportStatistics(statistics, error), qPrintable(error));
  QCOMPARE(window->exported(), QStringList{statistics});
}

}  // namespace monitor_app

QTEST_MAIN(monitor_app::ModulesTest)
#include "tst_monitor_modules.moc"
