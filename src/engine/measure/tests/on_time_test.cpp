// Switching timers on and off: the alarm armed for the moment a precise timer
// is due, and the rules of switching a timer on and off.
#include <QSignalSpy>
#include <QTimer>
#include <QtTest>
#include <chrono>

#include "measure/on_time.h"
#include "timing/clock.h"

using Freq_Cnt::DueAlarm;
using namespace std::chrono_literals;

namespace {

DueAlarm* AlarmOf(const QTimer& timer) {
  return timer.findChild<DueAlarm*>(QString(), Qt::FindDirectChildrenOnly);
}

}  // namespace

class OnTimeTest : public QObject {
  Q_OBJECT

 private slots:
  void alarmFollowsEachStart();
  void whichStartsArmTheAlarm_data();
  void whichStartsArmTheAlarm();
  void switchingOffDisarms();
};

// Each start arms the one alarm for start + interval; the loop is woken then,
// and the timer has come due by that moment.
void OnTimeTest::alarmFollowsEachStart() {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(10);
  const timing::SteadyClock clock;
  QSignalSpy ticks(&timer, &QTimer::timeout);

  for (int start = 0; start < 2; ++start) {
    const timing::Nanos before = clock.now();
    Freq_Cnt::SetTimerEnabled(timer, true);
    const timing::Nanos after = clock.now();
    QVERIFY(timer.isActive());
    QCOMPARE(timer.findChildren<DueAlarm*>().size(), 1);
    DueAlarm* alarm = AlarmOf(timer);
    QVERIFY(alarm->due() >= before + 10ms);
    QVERIFY(alarm->due() <= after + 10ms);

    QSignalSpy rang(alarm, &DueAlarm::rang);
    QVERIFY(ticks.wait(5000));
    if (rang.isEmpty()) QVERIFY(rang.wait(5000));
    QCOMPARE(rang.size(), 1);
    QVERIFY(clock.now() >= alarm->due());
    timer.stop();
    ticks.clear();
  }
}

void OnTimeTest::whichStartsArmTheAlarm_data() {
  QTest::addColumn<bool>("precise");
  QTest::addColumn<bool>("running");
  QTest::addColumn<bool>("armed");
  QTest::newRow("precise, stopped") << true << false << true;
  QTest::newRow("precise, running: left as it is") << true << true << false;
  QTest::newRow("coarse: Qt's own slack is kept") << false << false << false;
}

void OnTimeTest::whichStartsArmTheAlarm() {
  QFETCH(bool, precise);
  QFETCH(bool, running);
  QFETCH(bool, armed);
  QTimer timer;
  timer.setTimerType(precise ? Qt::PreciseTimer : Qt::CoarseTimer);
  timer.setInterval(1000);
  if (running) timer.start();

  Freq_Cnt::SetTimerEnabled(timer, true);
  QVERIFY(timer.isActive());
  QCOMPARE(AlarmOf(timer) != nullptr, armed);
}

void OnTimeTest::switchingOffDisarms() {
  QTimer timer;
  timer.setTimerType(Qt::PreciseTimer);
  timer.setInterval(1000);
  Freq_Cnt::SetTimerEnabled(timer, true);
  QVERIFY(AlarmOf(timer)->due() > timing::Nanos{0});

  Freq_Cnt::SetTimerEnabled(timer, false);
  QVERIFY(!timer.isActive());
  QCOMPARE(AlarmOf(timer)->due(), timing::Nanos{0});
}

QTEST_GUILESS_MAIN(OnTimeTest)
#include "on_time_test.moc"
