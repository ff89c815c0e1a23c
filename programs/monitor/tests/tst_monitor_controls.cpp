// The monitor window's controls against the simulated module: the keys and
// the settings kept, the nominal field, a gate change, the FPGA
// configuration file, a start that fails or takes long, and Help > About.
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>
#include <chrono>
#include <cmath>

#include "monitor/trend_view.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/reading_text.h"
#include "monitor_fixture.h"

namespace monitor_app {

class ControlsTest : public QObject {
  Q_OBJECT
 private slots:
  void initTestCase() { SetUpMonitorApplication(); }
  void shortcutsDriveTheControlsAndSettingsStay();
  void nominalFieldTakesWhatPeopleTypeOrSaysWhy();
  void gateChangeStartsNewStatisticsThatCopyAsText();
  void configurationFileIsAskedForWhenNowhere();
  void startFailureIsShownOnTheTab();
  void windowGoesOnWhileTheModuleConfigures();
  void aboutSaysTheVersion();
  void endFollowsFromTheNominalFieldToo();
};

void ControlsTest::shortcutsDriveTheControlsAndSettingsStay() {
  MonitorRig rig;
  {
    auto window = rig.window({""}, engine::Gate::Auto);
    QVERIFY(ShowActive(*window));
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
void ControlsTest::nominalFieldTakesWhatPeopleTypeOrSaysWhy() {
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
void ControlsTest::gateChangeStartsNewStatisticsThatCopyAsText() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms1);
  QVERIFY(ShowActive(*window));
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

void ControlsTest::configurationFileIsAskedForWhenNowhere() {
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

void ControlsTest::startFailureIsShownOnTheTab() {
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
void ControlsTest::windowGoesOnWhileTheModuleConfigures() {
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

// Help > About names the program with the version --version gives.
void ControlsTest::aboutSaysTheVersion() {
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

// End makes the trend follow again wherever the focus is, in the nominal
// field too (a number, where End would only move the cursor past its last
// digit): what is typed there stays to be taken, and Shift+End still
// selects.
void ControlsTest::endFollowsFromTheNominalFieldToo() {
  MonitorRig rig;
  auto window = rig.window({""}, engine::Gate::Ms1);
  QVERIFY(ShowActive(*window));
  ModulePanel* panel = window->panel(0);
  QTRY_VERIFY(panel->feed().readings() >= 50);
  auto* trend = panel->findChild<monitor::TrendView*>();
  auto* field = window->findChild<QLineEdit*>(QStringLiteral("nominal"));
  QVERIFY(trend && field);
  QTest::keyClick(window.get(), Qt::Key_N, Qt::ControlModifier);
  QVERIFY(field->hasFocus());
  QTest::keyClicks(field, QStringLiteral("10 MHz"));
  const QPointF middle = trend->plotRect().center();
  QWheelEvent wheel(middle, trend->mapToGlobal(middle), QPoint(), QPoint(0, 120), Qt::NoButton,
                    Qt::NoModifier, Qt::NoScrollPhase, false);
  QApplication::sendEvent(trend, &wheel);
  QVERIFY(!panel->followingLatest());
  QTest::keyClick(field, Qt::Key_End);
  QVERIFY(panel->followingLatest());
  QVERIFY(field->hasFocus());
  QCOMPARE(field->text(), QStringLiteral("10 MHz"));
  field->setCursorPosition(0);
  QTest::keyClick(field, Qt::Key_End, Qt::ShiftModifier);
  QCOMPARE(field->selectedText(), QStringLiteral("10 MHz"));
  QTest::keyClick(field, Qt::Key_Return);
  QCOMPARE(panel->feed().nominal(), 10e6);
}

}  // namespace monitor_app

QTEST_MAIN(monitor_app::ControlsTest)
#include "tst_monitor_controls.moc"
