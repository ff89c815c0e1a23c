// The measurement cycle against the simulated module: gate choice from the
// menu, auto-ranging, the gate label, the reading on the digits and the spinner.
#include <QAction>
#include <QActionGroup>
#include <QLabel>
#include <QTimer>
#include <QtTest>
#include <array>
#include <memory>
#include <vector>

#include "app/cycle.h"
#include "display/frame7seg.h"
#include "measure/on_time.h"
#include "shown_digits.h"
#include "testsupport/sim_bench.h"

using measuretest::SimBench;
using sim::ReplyFault;

namespace {

enum Item { Auto, Sec1, Ms500, Ms100, Ms10, Ms1 };

// The parts of the main window that the cycle reads and writes.
struct Window {
  QActionGroup group{nullptr};
  std::array<QAction*, 6> items{};  // Auto1, N1sec1, N500ms1, N100ms1, N10ms1, N1ms1
  QTimer timer2;
  QLabel label2{"1 ms"};
  QLabel label3{"MHz"};
  QLabel label4{"-"};
  std::array<std::unique_ptr<Frame7Seg::TF7Seg>, 6> frames;
  Freq_Cnt::CycleWidgets w;

  Window() {
    group.setExclusive(true);
    const std::array<const char*, 6> captions{"Auto", "1 sec", "500 ms", "100 ms", "10 ms", "1 ms"};
    for (std::size_t i = 0; i < items.size(); ++i) {
      items[i] = group.addAction(captions[i]);
      items[i]->setCheckable(true);
    }
    items[Auto]->setChecked(true);
    timer2.setInterval(10);
    w = {&timer2,      &label2,     items[Auto], items[Sec1], items[Ms500],
         items[Ms100], items[Ms10], items[Ms1],  {}};
    w.reading.unitLabel = &label3;
    w.reading.spinner = &label4;
    for (std::size_t i = 0; i < frames.size(); ++i) {
      frames[i] = std::make_unique<Frame7Seg::TF7Seg>();
      w.reading.frames[i] = frames[i].get();
    }
  }

  void measureWith(SimBench& bench) {
    w.module = &bench.module;
    w.pacer = &bench.pacer;
  }

  // The six frames read back from their pen colours.
  QString digits() const { return testsupport::ShownDigits(w.reading.frames); }
};

QList<int> Received(const SimBench& bench) {
  QList<int> out;
  for (const uint8_t b : bench.sim.gateCodesReceived()) out << b;
  return out;
}

}  // namespace

class CycleTest : public QObject {
  Q_OBJECT

 private slots:
  void cycle_data();
  void cycle();
  void choiceDuringWaitTakesEffectNextCycle();
  void timerKeepsCyclesGoing();
  void timer2RunsWhileReadingIsDrawn();
};

void CycleTest::cycle_data() {
  QTest::addColumn<int>("item");
  QTest::addColumn<double>("hz");
  QTest::addColumn<bool>("lost");  // the first reply never comes
  QTest::addColumn<QList<int>>("codes");
  QTest::addColumn<QString>("label");
  QTest::addColumn<QString>("digits");
  QTest::addColumn<QString>("unit");
  QTest::addColumn<QString>("spinner");

  // Counts 50, 500, 5000: the third gate is large enough; 5000 in 0.1 s.
  QTest::newRow("auto 50 kHz") << int{Auto} << 50e3 << false << QList<int>{176, 177, 178}
                               << "100 ms"
                               << "50.0000"
                               << "KHz"
                               << "\\";
  // Below 1000 at every gate: the code runs past 180 to the stop mark.
  QTest::newRow("auto 500 Hz") << int{Auto} << 500.0 << false << QList<int>{176, 177, 178, 179, 180}
                               << "1 sec"
                               << "500.000"
                               << "Hz"
                               << "\\";
  QTest::newRow("auto 1.5 MHz") << int{Auto} << 1.5e6 << false << QList<int>{176} << "1 ms"
                                << "1.50000"
                                << "MHz"
                                << "\\";
  QTest::newRow("auto exactly 1000") << int{Auto} << 1e6 << false << QList<int>{176} << "1 ms"
                                     << "1.00000"
                                     << "MHz"
                                     << "\\";
  QTest::newRow("auto 999 goes on")
      << int{Auto} << 999e3 << false << QList<int>{176, 177} << "10 ms"
      << "999.000"
      << "KHz"
      << "\\";
  // A fixed gate makes one exchange, however small the count.
  QTest::newRow("fixed 10 ms, count 5") << int{Ms10} << 500.0 << false << QList<int>{177} << "10 ms"
                                        << "500.000"
                                        << "Hz"
                                        << "\\";
  QTest::newRow("fixed 1 sec") << int{Sec1} << 12345.0 << false << QList<int>{180} << "1 sec"
                               << "12.3450"
                               << "KHz"
                               << "\\";
  QTest::newRow("fixed 1 ms") << int{Ms1} << 500.0 << false << QList<int>{176} << "1 ms"
                              << "0.00000"
                              << "Hz"
                              << "\\";
  // A time-out in Auto has already advanced the code: the label names the next gate.
  QTest::newRow("auto time-out at 1 ms") << int{Auto} << 50e3 << true << QList<int>{176} << "10 ms"
                                         << "0.00000"
                                         << "Hz"
                                         << "-";
  QTest::newRow("fixed 500 ms time-out")
      << int{Ms500} << 50e3 << true << QList<int>{179} << "500 ms"
      << "0.00000"
      << "Hz"
      << "-";
  QTest::newRow("fixed 100 ms time-out")
      << int{Ms100} << 50e3 << true << QList<int>{178} << "100 ms"
      << "0.00000"
      << "Hz"
      << "-";
}

void CycleTest::cycle() {
  QFETCH(int, item);
  QFETCH(double, hz);
  QFETCH(bool, lost);
  QFETCH(QList<int>, codes);
  QFETCH(QString, label);
  QFETCH(QString, digits);
  QFETCH(QString, unit);
  QFETCH(QString, spinner);

  SimBench bench;
  Window win;
  win.measureWith(bench);
  QVERIFY(bench.open());
  bench.sim.setInputFrequency(hz);
  if (lost) bench.sim.replyFaultNext(ReplyFault::Lost);
  win.items[static_cast<std::size_t>(item)]->setChecked(true);

  Freq_Cnt::Timer2Timer(win.w);

  QCOMPARE(Received(bench), codes);
  QCOMPARE(win.label2.text(), label);
  QCOMPARE(win.digits(), digits);
  QCOMPARE(win.label3.text(), unit);
  QCOMPARE(win.label4.text(), spinner);
  QVERIFY(win.timer2.isActive());
  QVERIFY(!Freq_Cnt::CycleRunning(bench.module));
}

// A menu choice handled inside a waiting exchange changes only the next cycle;
// a Timer2 tick handled there starts no second cycle.
void CycleTest::choiceDuringWaitTakesEffectNextCycle() {
  SimBench bench;
  Window win;
  win.measureWith(bench);
  QVERIFY(bench.open());
  bench.sim.setInputFrequency(500.0);
  win.timer2.start();

  bool handled = false;
  QTimer choice;
  choice.setSingleShot(true);
  QObject::connect(&choice, &QTimer::timeout, [&] {
    handled = true;
    // Inside the first exchange: one code sent, Timer2 off, the cycle running.
    QCOMPARE(Received(bench), QList<int>{176});
    QVERIFY(!win.timer2.isActive());
    QVERIFY(Freq_Cnt::CycleRunning(bench.module));
    win.items[Ms100]->setChecked(true);
    Freq_Cnt::Timer2Timer(win.w);  // as if a tick came in: returns at once
    QCOMPARE(Received(bench), QList<int>{176});
    QCOMPARE(win.label2.text(), QString("1 ms"));
  });
  choice.start(0);

  Freq_Cnt::Timer2Timer(win.w);
  QVERIFY(handled);
  QCOMPARE(Received(bench), (QList<int>{176, 177, 178, 179, 180}));
  QCOMPARE(win.label2.text(), QString("1 sec"));
  QCOMPARE(win.digits(), QString("500.000"));
  QVERIFY(win.items[Ms100]->isChecked());
  QVERIFY(!win.items[Auto]->isChecked());

  bench.sim.clearHistory();
  Freq_Cnt::Timer2Timer(win.w);
  QCOMPARE(Received(bench), QList<int>{178});
  QCOMPARE(win.label2.text(), QString("100 ms"));
  QCOMPARE(win.digits(), QString("500.000"));  // 50 counts in 0.1 s
  QCOMPARE(win.label4.text(), QString("|"));   // two readings, two steps
}

// Timer2 on the event loop: each cycle switches it back on, so cycles follow
// one another by themselves.
void CycleTest::timerKeepsCyclesGoing() {
  SimBench bench;
  Window win;
  win.measureWith(bench);
  QVERIFY(bench.open());
  bench.sim.setInputFrequency(2e6);
  const Freq_Cnt::CycleWidgets& w = win.w;
  QObject::connect(&win.timer2, &QTimer::timeout, [&w] { Freq_Cnt::Timer2Timer(w); });
  win.timer2.start();

  QTRY_VERIFY(bench.sim.gateCodesReceived().size() >= 3);
  win.timer2.stop();
  QCOMPARE(win.label2.text(), QString("1 ms"));
  QCOMPARE(win.digits(), QString("2.00000"));
  QCOMPARE(win.label3.text(), QString("MHz"));
  // One exchange and one spinner step per cycle.
  const std::array<const char*, 4> steps{"-", "\\", "|", "/"};
  QCOMPARE(win.label4.text(), QString(steps[bench.sim.gateCodesReceived().size() % 4]));
}

// Timer2 runs again before the new reading is drawn, and the event loop is
// woken when it is due: the drawing then costs the next tick nothing.
void CycleTest::timer2RunsWhileReadingIsDrawn() {
  SimBench bench;
  Window win;
  win.measureWith(bench);
  win.timer2.setTimerType(Qt::PreciseTimer);
  QVERIFY(bench.open());
  win.label4.show();
  QVERIFY(QTest::qWaitForWindowExposed(&win.label4));
  QCoreApplication::processEvents();

  struct PaintWatch : QObject {
    const QTimer* timer2 = nullptr;
    std::vector<bool> timerActiveAtPaint;
    bool eventFilter(QObject* watched, QEvent* event) override {
      if (event->type() == QEvent::Paint) timerActiveAtPaint.push_back(timer2->isActive());
      return QObject::eventFilter(watched, event);
    }
  } watch;
  watch.timer2 = &win.timer2;
  win.label4.installEventFilter(&watch);

  for (const char* caption : {"\\", "|"}) {
    watch.timerActiveAtPaint.clear();
    Freq_Cnt::Timer2Timer(win.w);
    QCOMPARE(win.label4.text(), QString(caption));
    QVERIFY(win.timer2.isActive());
    QVERIFY(win.timer2.findChild<Freq_Cnt::DueAlarm*>() != nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
    QCOMPARE(watch.timerActiveAtPaint, std::vector<bool>{true});
    win.timer2.stop();
  }
}

QTEST_MAIN(CycleTest)
#include "cycle_test.moc"
