// The package's systemd units as the service manager starts them, without a
// service manager: the unit's ExecStart= line (its instance and paths put in)
// run as this test's child in the unit's working directory, with the
// environment systemd gives a Type=notify service whose standard error is
// the journal: NOTIFY_SOCKET (a datagram socket the test listens on),
// WATCHDOG_USEC and JOURNAL_STREAM. Waits are for the child's messages and
// exit, never sleeps.
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSocketNotifier>
#include <QtTest>
#include <memory>

#include "tarvo_freq_fixture.h"

namespace {

constexpr int WaitMs = 20000;  // only ever reached when something is broken

// The notifications sent to NOTIFY_SOCKET, one signal for each datagram.
class NotifyListener : public QObject {
  Q_OBJECT

 public:
  explicit NotifyListener(const QString& path) {
    fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray name = QFile::encodeName(path);
    if (fd_ < 0 || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return;
    std::copy(name.begin(), name.end(), address.sun_path);
    if (::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
      char buffer[4096];
      ssize_t got = 0;
      while ((got = ::recv(fd_, buffer, sizeof buffer, 0)) > 0) {
        const QString message = QString::fromUtf8(buffer, static_cast<int>(got));
        messages << message;
        emit received(message);
      }
    });
  }
  ~NotifyListener() override {
    notifier_.reset();
    if (fd_ >= 0) ::close(fd_);
  }
  bool listening() const { return notifier_ != nullptr; }
  // Waits until a message holds `line` (e.g. "READY=1"); its index, or -1.
  int waitFor(const QString& line, int from = 0) {
    QSignalSpy spy(this, &NotifyListener::received);
    const QDeadlineTimer deadline(WaitMs);
    for (;;) {
      for (int i = from; i < messages.size(); ++i) {
        if (messages[i].split(QLatin1Char('\n')).contains(line)) return i;
      }
      if (deadline.hasExpired() || !spy.wait(static_cast<int>(deadline.remainingTime()))) {
        return -1;
      }
    }
  }

  QStringList messages;

 signals:
  void received(const QString& message);

 private:
  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

// The value of `key` in the unit file's text ("" without it).
QString UnitValue(const QString& unit, const QString& key) {
  for (const QString& line : unit.split(QLatin1Char('\n'))) {
    if (line.startsWith(key + QLatin1Char('='))) return line.mid(key.size() + 1);
  }
  return {};
}

QString ReadText(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

}  // namespace

class TarvoFreqServiceTest : public QObject {
  Q_OBJECT

 private slots:
  void unitStartsNotifiesAndStops_data();
  void unitStartsNotifiesAndStops();
};

void TarvoFreqServiceTest::unitStartsNotifiesAndStops_data() {
  QTest::addColumn<QString>("unit");
  QTest::addColumn<QByteArray>("config");
  QTest::addColumn<QStringList>("statuses");  // the STATUS= lines in order, the first with READY
  QTest::addColumn<QString>("journal");       // a line of standard error, with its priority

  // Of two modules the second is plugged in a second after the start.
  QTest::newRow("measure")
      << QStringLiteral("tarvo-freq-measure@.service")
      << QByteArray(
             "sim = true\nmodules = 2\ngate = \"10ms\"\nwait = true\nappend = true\n"
             "output = \"lab-{serial}.csv\"\n"
             "fault = [\"TV2C0002:unplug-after=0s,replug-after=1s\"]\n"
             "serial = [\"TV2C0001\", \"TV2C0002\"]\n")
      << QStringList{"measuring 1 of 2 modules (TV2C0002 absent)", "measuring 2 of 2 modules"}
      << QStringLiteral(
             "<5>tarvo-freq measure: no Tarvo-IC-II module TV2C0002 yet; waiting "
             "for it\n");
  QTest::newRow("serve") << QStringLiteral("tarvo-freq-serve@.service")
                         << QByteArray("sim = true\nlisten = \"127.0.0.1:0\"\n")
                         << QStringList{"serving 127.0.0.1:0"} << QString();
}

void TarvoFreqServiceTest::unitStartsNotifiesAndStops() {
  QFETCH(QString, unit);
  QFETCH(QByteArray, config);
  QFETCH(QStringList, statuses);
  QFETCH(QString, journal);
  const QString text = ReadText(QStringLiteral(UNITS_DIR "/") + unit);
  QCOMPARE(UnitValue(text, QStringLiteral("Type")), QStringLiteral("notify"));
  QVERIFY(!UnitValue(text, QStringLiteral("WatchdogSec")).isEmpty());

  tarvo_freq_test::Scratch dir;  // /etc/tarvo-freq and the working directory
  QVERIFY(dir.make());
  QFile file(dir.path(QStringLiteral("lab.toml")));
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write(config);
  file.close();

  // ExecStart= as systemd runs it: the instance for %i, the built program
  // for the installed one, the scratch folder for /etc/tarvo-freq.
  QString exec = UnitValue(text, QStringLiteral("ExecStart"));
  QVERIFY(exec.startsWith(QLatin1String("/usr/bin/tarvo-freq ")));
  exec.replace(QLatin1String("%i"), QLatin1String("lab"))
      .replace(QLatin1String("/usr/bin/tarvo-freq"), QStringLiteral(TARVO_FREQ))
      .replace(QLatin1String("/etc/tarvo-freq"), dir.folder());
  QStringList args = exec.split(QLatin1Char(' '), Qt::SkipEmptyParts);
  const QString program = args.takeFirst();

  NotifyListener listener(dir.path(QStringLiteral("notify")));
  QVERIFY(listener.listening());
  const QString err = dir.path(QStringLiteral("journal"));
  QFile(err).open(QIODevice::WriteOnly);
  struct stat st {};
  QCOMPARE(::stat(QFile::encodeName(err).constData(), &st), 0);
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("NOTIFY_SOCKET"), dir.path(QStringLiteral("notify")));
  // Half of 0.4 s between the watchdog's messages: short, so that the test
  // need not wait for the unit's own WatchdogSec.
  env.insert(QStringLiteral("WATCHDOG_USEC"), QStringLiteral("400000"));
  env.insert(QStringLiteral("JOURNAL_STREAM"),
             QStringLiteral("%1:%2").arg(st.st_dev).arg(st.st_ino));
  QProcess process;
  process.setProcessEnvironment(env);
  process.setWorkingDirectory(dir.folder());  // WorkingDirectory= (the state folder)
  process.setStandardErrorFile(err, QIODevice::Append);
  process.start(program, args);
  QVERIFY(process.waitForStarted());

  const int ready = listener.waitFor(QStringLiteral("READY=1"));
  QVERIFY2(ready >= 0, qPrintable(ReadText(err)));
  QVERIFY(listener.messages[ready].contains(QStringLiteral("STATUS=") + statuses.first()));
  int at = ready;
  for (const QString& status : statuses.mid(1)) {
    at = listener.waitFor(QStringLiteral("STATUS=") + status, at + 1);
    QVERIFY2(at > ready, qPrintable(listener.messages.join(QLatin1String(" | "))));
  }
  // The watchdog is fed after the start, and again.
  const int first = listener.waitFor(QStringLiteral("WATCHDOG=1"), ready + 1);
  QVERIFY(first > ready);
  QVERIFY(listener.waitFor(QStringLiteral("WATCHDOG=1"), first + 1) > first);

  process.terminate();  // systemctl stop: SIGTERM
  QVERIFY(process.waitForFinished(WaitMs));
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 0);
  const QString journalText = ReadText(err);
  if (!journal.isEmpty()) {
    QVERIFY2(journalText.contains(journal), qPrintable(journalText));
    // Every line of standard error carries its priority.
    for (const QString& line : journalText.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      QVERIFY2(line.size() > 3 && line[0] == u'<' && line[2] == u'>', qPrintable(line));
    }
    QVERIFY(listener.waitFor(QStringLiteral("STOPPING=1"), ready) > ready);
  }
}

QTEST_GUILESS_MAIN(TarvoFreqServiceTest)
#include "tst_tarvo_freq_service.moc"
