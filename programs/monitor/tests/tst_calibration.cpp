// Measure > Calibrate timebase... against a simulated module whose timebase
// runs 23.5 ppm fast, fed its own input as the reference: what the dialog
// refuses, the run, the store, the readings corrected from then on, the
// label, the figures for a scraper, and a reconnect that keeps it all; side
// by side, the module it calibrates is one shown and chosen in it.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <cmath>
#include <string>
#include <vector>

#include "engine/calibration_store.h"
#include "metrics/module_record.h"
#include "monitor_app/calibration_dialog.h"
#include "monitor_app/calibration_run.h"
#include "monitor_app/module_runner.h"
#include "monitor_app/monitor_window.h"
#include "monitor_fixture.h"

namespace monitor_app {

class CalibrationTest : public QObject {
  Q_OBJECT
 private slots:
  void goalsTakenOrRefused();
  void dialogCalibratesStoresAndApplies();
  void sideBySideCalibratesTheModuleChosen();
};

// What the fields may hold, and what is said when they cannot be taken.
void CalibrationTest::goalsTakenOrRefused() {
  const struct {
    const char* reference;
    double seconds;
    const char* uncertainty;
    double hz;         // 0: refused
    const char* says;  // in the problem
  } cases[] = {
      {"10 MHz", 60, "", 10e6, ""},
      {"12,345,678", 60, "0.001ppm", 12345678, ""},
      {"1e7", 1, "1e-9", 1e7, ""},
      {"10 mhz", 60, "", 0, "reference"},
      {"0", 60, "", 0, "above 0 Hz"},
      {"10 MHz", 0, "", 0, "duration"},
      {"10 MHz", 60, "soon", 0, "uncertainty"},
  };
  for (const auto& c : cases) {
    const GoalInput in = ReadGoal(c.reference, c.seconds, c.uncertainty);
    QVERIFY2(in.goal.has_value() == (c.hz > 0), c.reference);
    if (in.goal) {
      QCOMPARE(in.goal->referenceHz, c.hz);
      QCOMPARE(in.goal->uncertainty.has_value(), *c.uncertainty != 0);
    } else {
      QVERIFY2(QString::fromStdString(in.problem).contains(QLatin1String(c.says)),
               in.problem.c_str());
    }
  }
}

void CalibrationTest::dialogCalibratesStoresAndApplies() {
  MonitorRig rig;
  rig.module(0).setTimebasePpm(23.5);
  // The count carried from gate to gate as the module's counter does (the
  // rig's default truncates each count, which is a bias at a short gate).
  rig.module(0).setCountCarry(true, 1);
  const std::string file = rig.path(QStringLiteral("calibration.json")).toStdString();
  metrics::Board board;
  // The lookup reads the file as the program's store does once reloaded.
  int reloads = 0;
  auto lookup = [&file](const std::string& serial) {
    std::vector<std::string> problems;
    return engine::CalibrationStore::Load({file}, problems).find(serial);
  };
  auto window = rig.window({""}, engine::Gate::Ms10, &board, lookup);
  window->setCalibrationStore(file, [&reloads] { ++reloads; });
  ModulePanel* panel = window->panel(0);
  QTRY_COMPARE_WITH_TIMEOUT(panel->calibrationText(), QStringLiteral("not calibrated"), 30000);
  QVERIFY(std::isnan(Metric(board, "tarvo_timebase_offset_ratio")));

  CalibrationDialog* dialog = window->calibrate();
  QVERIFY(dialog);
  // Input it cannot take starts nothing and says why.
  dialog->referenceField()->setText(QStringLiteral("12.3.4 MHz"));
  dialog->start();
  QVERIFY(!dialog->running());
  QVERIFY2(dialog->resultText().startsWith(QStringLiteral("reference:")),
           qPrintable(dialog->resultText()));
  dialog->referenceField()->setText(QStringLiteral("12 345 678 Hz"));
  dialog->durationField()->setText(QStringLiteral("soon"));
  dialog->start();
  QVERIFY(!dialog->running());
  QVERIFY(dialog->resultText().startsWith(QStringLiteral("duration:")));

  // Three seconds of 10 ms readings, jitter of one count.
  dialog->durationField()->setText(QStringLiteral("3s"));
  QSignalSpy finished(dialog, &CalibrationDialog::finished);
  dialog->start();
  QVERIFY(dialog->running());
  QVERIFY(finished.wait(30000));
  QCOMPARE(finished.front().front().toBool(), true);
  QVERIFY2(dialog->resultText().startsWith(QStringLiteral("TV2C0001: timebase +2")),
           qPrintable(dialog->resultText()));
  QVERIFY(dialog->resultText().contains(QString::fromStdString(file)));
  QCOMPARE(reloads, 1);
  QDir().mkpath(QStringLiteral(MONITOR_SCREENSHOTS));
  dialog->grab().save(QStringLiteral(MONITOR_SCREENSHOTS "/calibration_dialog.png"));

  std::vector<engine::Calibration> stored;
  std::string error;
  QVERIFY2(engine::ReadCalibrations(file, stored, error), error.c_str());
  QCOMPARE(stored.size(), std::size_t{1});
  const engine::Calibration& c = stored.front();
  QCOMPARE(c.serial, std::string("TV2C0001"));
  QCOMPARE(c.referenceHz, 12345678.0);
  QCOMPARE(c.gate, std::string("10ms"));
  QVERIFY2(c.uncertainty > 0 && c.uncertainty < 1e-6, qPrintable(QString::number(c.uncertainty)));
  QVERIFY2(std::abs(c.offset - 23.5e-6) <= 3 * c.uncertainty,
           qPrintable(QString::number(c.offset * 1e6, 'f', 4)));
  QVERIFY(c.durationSeconds >= 3 && c.readings >= 250);

  // Applied at once: the label, the scraper's figures, and the readings.
  const QString label = QString::fromStdString(engine::StatusText(c));
  QTRY_COMPARE(panel->calibrationText(), label);
  QTRY_COMPARE(Metric(board, "tarvo_timebase_offset_ratio"), c.offset);
  // The statistics afresh: raw, the mean would be 290 Hz low; corrected, it
  // is off by the calibration's error and the jitter's (a count of 100 Hz,
  // over 200 readings: about 6 Hz).
  window->clearStatistics();
  QTRY_VERIFY(panel->feed().stats(monitor::Span::All).count >= 200);
  const double mean = panel->feed().stats(monitor::Span::All).mean;
  QVERIFY2(std::abs(mean - 12345678.0) <= 12345678.0 * 3 * c.uncertainty + 40,
           qPrintable(QString::number(mean, 'f', 1)));

  // A reconnect looks it up again (from the file) and keeps it shown.
  window->inEngineThread([&rig] { rig.module(0).unplug(); });
  QTRY_COMPARE(panel->state(), PanelState::Lost);
  window->inEngineThread([&rig] { rig.module(0).replug(); });
  QTRY_VERIFY_WITH_TIMEOUT(panel->state() == PanelState::Measuring, 10000);
  QTRY_COMPARE(panel->calibrationText(), label);
  QVERIFY(window->runner(0)->calibration().has_value());
  QCOMPARE(window->runner(0)->calibration()->offset, c.offset);
}

// Side by side no tab shows, so the dialog names the module it calibrates
// and offers every module shown: at first the one the tool bar's nominal is
// for, not the tab that was current. The calibration is of the module
// chosen, stored under its serial and applied to it alone.
void CalibrationTest::sideBySideCalibratesTheModuleChosen() {
  MonitorRig rig(2);
  rig.module(1).setTimebasePpm(-5);
  rig.module(1).setCountCarry(true, 1);
  const std::string file = rig.path(QStringLiteral("calibration.json")).toStdString();
  auto window = rig.window({"TV2C0001", "TV2C0002"}, engine::Gate::Ms10);
  window->setCalibrationStore(file, {});
  window->setModuleLabel("TV2C0002", QStringLiteral("DUT"));
  for (int i = 0; i < 2; ++i) {
    QTRY_VERIFY_WITH_TIMEOUT(window->panel(i)->state() == PanelState::Measuring, 30000);
  }

  // On the tabs: the current tab's module, no choice.
  CalibrationDialog* onTab = window->calibrate();
  QVERIFY(onTab);
  QCOMPARE(onTab->windowTitle(), QStringLiteral("Calibrate the timebase of TV2C0001"));
  QVERIFY(!onTab->moduleBox());
  onTab->close();

  window->setSideBySide(true);
  auto* nominalFor = window->findChild<QComboBox*>(QStringLiteral("nominalFor"));
  QVERIFY(nominalFor);
  nominalFor->setCurrentIndex(1);
  CalibrationDialog* dialog = window->calibrate();
  QVERIFY(dialog);
  QComboBox* box = dialog->moduleBox();
  QVERIFY(box);
  QCOMPARE(box->count(), 2);
  QCOMPARE(box->itemText(0), QStringLiteral("TV2C0001"));
  QCOMPARE(box->currentText(), QStringLiteral("DUT (TV2C0002)"));
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Calibrate the timebase of DUT (TV2C0002)"));
  // Chosen in the dialog: its title and text follow.
  box->setCurrentIndex(0);
  QCOMPARE(dialog->module(), 0);
  QCOMPARE(dialog->windowTitle(), QStringLiteral("Calibrate the timebase of TV2C0001"));
  box->setCurrentIndex(1);
  QVERIFY(dialog->findChild<QLabel*>(QStringLiteral("intro"))
              ->text()
              .contains(QStringLiteral("the input of DUT (TV2C0002)")));

  dialog->referenceField()->setText(QStringLiteral("13 345 678 Hz"));
  dialog->durationField()->setText(QStringLiteral("3s"));
  QSignalSpy finished(dialog, &CalibrationDialog::finished);
  dialog->start();
  QVERIFY(dialog->running());
  // No other module while it runs.
  QVERIFY(!box->isEnabled());
  dialog->chooseModule(0);
  QCOMPARE(dialog->module(), 1);
  QVERIFY(finished.wait(30000));
  QCOMPARE(finished.front().front().toBool(), true);
  QVERIFY2(dialog->resultText().startsWith(QStringLiteral("TV2C0002: timebase ")),
           qPrintable(dialog->resultText()));
  QVERIFY(box->isEnabled());
  dialog->grab().save(QStringLiteral(MONITOR_SCREENSHOTS "/calibration_dialog_side_by_side.png"));

  std::vector<engine::Calibration> stored;
  std::string error;
  QVERIFY2(engine::ReadCalibrations(file, stored, error), error.c_str());
  QCOMPARE(stored.size(), std::size_t{1});
  QCOMPARE(stored.front().serial, std::string("TV2C0002"));
  QVERIFY2(std::abs(stored.front().offset + 5e-6) <= 3 * stored.front().uncertainty,
           qPrintable(QString::number(stored.front().offset * 1e6, 'f', 4)));
  QTRY_VERIFY(window->runner(1)->calibration().has_value());
  QVERIFY(!window->runner(0)->calibration().has_value());
}

}  // namespace monitor_app

QTEST_MAIN(monitor_app::CalibrationTest)
#include "tst_calibration.moc"
