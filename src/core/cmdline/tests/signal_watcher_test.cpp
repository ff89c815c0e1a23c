// The signal watcher turns SIGTERM into a Qt signal in the event loop.
#include <QSignalSpy>
#include <QtTest>
#include <csignal>

#include "cmdline/signal_watcher.h"

class SignalWatcherTest : public QObject {
  Q_OBJECT

 private slots:
  void signalWatcher();
};

// The signal arrives in the event loop; the handler before the watcher comes back.
void SignalWatcherTest::signalWatcher() {
  struct sigaction before {};
  sigaction(SIGTERM, nullptr, &before);
  {
    cmdline::SignalWatcher watcher;
    QSignalSpy received(&watcher, &cmdline::SignalWatcher::received);
    std::raise(SIGTERM);
    QVERIFY(received.wait(10000));
    QCOMPARE(received.at(0).at(0).toInt(), SIGTERM);
  }
  struct sigaction now {};
  sigaction(SIGTERM, nullptr, &now);
  QVERIFY(now.sa_handler == before.sa_handler);
}

QTEST_GUILESS_MAIN(SignalWatcherTest)
#include "signal_watcher_test.moc"
