// tarvo-freq as a user runs it: a real process against the simulated module,
// on the real clock, in a scratch working directory holding the configuration
// file. Waits are for the process's own events (output, exit), never sleeps.
#include <signal.h>
#include <sys/resource.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include "tarvo_freq_fixture.h"

namespace {

using tarvo_freq_test::LogRows;
using tarvo_freq_test::Result;

// The tests find fields by this order: 0 is seq, 1 the time, 2 elapsed_s, and the last one the
// status. A column added or moved changes those indexes too.
const QString kHeader = QStringLiteral(
    "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status");

bool IsComment(const QString& line) {
  return line.startsWith(QLatin1Char('#'));
}

}  // namespace

// QtTest calls the private slots as tests, and a slot ending in `_data` supplies the rows for the
// slot of the same name. All tests go through `scratch_`, either by `run` to the end of the
// process or by `start` where the test must act while the program runs.
class TarvoFreqTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void readingsAreLoggedExactly_data();
  void readingsAreLoggedExactly();
  void badUsageIsTwoLinesAndStatus2_data();
  void badUsageIsTwoLinesAndStatus2();
  void cannotStart_data();
  void cannotStart();
  void existingFileIsRefusedAndAppendContinuesIt();
  void durationEndsTheRun();
  void interruptLeavesACompleteLog_data();
  void interruptLeavesACompleteLog();
  void secondSignalCutsTheWaitForTheServerShort();
  void rotatedFilesReadAloneAndTogether();
  void unplugGivesAGapThenMeasuringResumes();
  void aConfigurationFileGoneWhileLostIsSaidOnce();
  void noReconnectEndsWithStatus3();
  void writeErrorsEndTheRunWithStatus4();
  void scanListsTheChannels();
  void openFpgaLoaderWithoutACableCannotStart();

 private:
  // A run that hangs is killed by the fixture after its default 60 s and comes back with exit code
  // -1, so the comparison of the exit code fails instead of the test blocking.
  Result run(const QStringList& args, const QProcessEnvironment& env = {}) {
    return scratch_.run(args, env);
  }
  QString path(const QString& name) const { return scratch_.path(name); }
  tarvo_freq_test::Scratch scratch_;
};

// QtTest calls this before each test and before each data row, so a log written by one row is not
// there for the next. If it fails, the test function is not run.
void TarvoFreqTest::init() {
  QVERIFY(scratch_.make());
}

void TarvoFreqTest::readingsAreLoggedExactly_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QStringList>("want");  // rows after the header, without seq and times

  // With the simulator's default frequency, a gate of 1 s counts 12345678 periods. The resolution
  // is one count per gate time, here 1 Hz.
  QTest::newRow("1 s gate, to the count")
      << QStringList{"--sim", "--gate", "1s", "--samples", "2"}
      << QStringList{"180,1,12345678,12345678,1,ok", "180,1,12345678,12345678,1,ok"};
  // Auto climbs through the gates and keeps the 1 s one below 1 kHz.
  QTest::newRow("500 Hz in Auto") << QStringList{"--sim", "--frequency", "500", "--samples", "1"}
                                  << QStringList{"180,1,500,500,1,ok"};
  // 12345600 Hz over 0.01 s gives a count of 123456, and one count is worth 1 / 0.01 = 100 Hz. The
  // frequency is a multiple of 100 so that the count comes out whole.
  QTest::newRow("10 ms gate, measure named")
      << QStringList{"measure", "--sim", "--frequency", "12345600",
                     "--gate",  "10ms",  "--samples",   "3"}
      << QStringList{"177,0.01,123456,12345600,100,ok", "177,0.01,123456,12345600,100,ok",
                     "177,0.01,123456,12345600,100,ok"};
  // The lost reply is still owed: the row after its time-out waits until it
  // cannot come any more (a resynchronisation), then readings go on.
  QTest::newRow("lost reply is a time-out row")
      << QStringList{"--sim",     "--frequency", "12345000",       "--gate", "1ms",
                     "--samples", "4",           "--lose-replies", "2"}
      << QStringList{"176,0.001,12345,12345000,1000,ok", "176,0.001,,,1000,timeout",
                     "176,0.001,,,1000,timeout", "176,0.001,12345,12345000,1000,ok"};
}

// Compares the output to the digit. What differs from run to run (times, host, clock state) is
// checked by its form alone, and the rest of each row by its exact text.
void TarvoFreqTest::readingsAreLoggedExactly() {
  QFETCH(QStringList, args);
  QFETCH(QStringList, want);
  const Result r = run(args);
  QCOMPARE(r.exitCode, 0);
  // `value(0)` gives an empty string when nothing was printed, so the comparison fails with a
  // message where `at(0)` would stop the test program.
  QCOMPARE(r.out.value(0), kHeader);
  // The lines the run says of itself, after the header: its clock's state,
  // its host tag and its gate setting.
  QCOMPARE(r.comments.size(), 3);
  QVERIFY2(QRegularExpression(
               QStringLiteral(R"(^# clock synchronised=(yes|no) esterror_us=\d+ maxerror_us=\d+$)"))
               .match(r.comments.first())
               .hasMatch(),
           qPrintable(r.comments.first()));
  QVERIFY2(
      QRegularExpression(QStringLiteral(R"(^# host name=\S+$)")).match(r.comments.at(1)).hasMatch(),
      qPrintable(r.comments.at(1)));
  // Without --gate the index is -1 and the header line must say "auto"; otherwise it repeats the
  // argument as typed, such as "10ms".
  const qsizetype gate = args.indexOf(QLatin1String("--gate"));
  QCOMPARE(r.comments.at(2), QStringLiteral("# gate setting=") +
                                 (gate < 0 ? QStringLiteral("auto") : args.at(gate + 1)));
  // Groups 1 to 3 are seq, the UTC time and the elapsed seconds, both times with six decimals.
  // Group 4 is all that follows, from gate_code to status, which is the part the data rows give.
  const QRegularExpression row(
      QStringLiteral(R"(^(\d+),(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z),(\d+\.\d{6}),(.*)$)"));
  QStringList got;
  for (qsizetype i = 1; i < r.out.size(); ++i) {
    const auto m = row.match(r.out.at(i));
    QVERIFY2(m.hasMatch(), qPrintable(r.out.at(i)));
    // The fixture has taken the '#' lines out and the header is at index 0, so the index of a row
    // equals its seq, which starts at 1.
    QCOMPARE(m.captured(1).toInt(), i);
    got << m.captured(4);
  }
  QCOMPARE(got, want);
  const QString counted = want.size() == 1 ? QStringLiteral("1 reading in")
                                           : QStringLiteral("%1 readings in").arg(want.size());
  // The summary must be the first thing on standard error, so a note or fault printed earlier
  // fails the test, even in the run with lost replies.
  QVERIFY2(r.err.startsWith(counted), qPrintable(r.err));
}

// Each row pairs a faulty command line with a word that its message must contain: the option at
// fault, the bad value, or the option that is missing.
void TarvoFreqTest::badUsageIsTwoLinesAndStatus2_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("names");  // what the message must mention
  QTest::newRow("gate") << QStringList{"--sim", "--gate", "2s"} << "2s";
  QTest::newRow("samples") << QStringList{"--sim", "--samples", "0"} << "--samples";
  QTest::newRow("duration") << QStringList{"--sim", "--duration", "soon"} << "--duration";
  QTest::newRow("interval") << QStringList{"--sim", "--interval", "-1s"} << "--interval";
  QTest::newRow("format") << QStringList{"--sim", "--format", "xml"} << "xml";
  QTest::newRow("both modes") << QStringList{"--sim", "--overwrite", "--append"} << "--append";
  // Zero is refused both bare and with a unit, so both spellings are tried.
  QTest::newRow("no time") << QStringList{"--sim", "--duration", "0"} << "--duration";
  QTest::newRow("no time in ms") << QStringList{"--sim", "--duration", "0ms"} << "--duration";
  QTest::newRow("append to nothing") << QStringList{"--sim", "--append"} << "--append";
  QTest::newRow("overwrite nothing") << QStringList{"--sim", "--overwrite"} << "--overwrite";
  // `-o -` names standard output, so although -o is given there is no file to append to, and the
  // message must ask for one.
  QTest::newRow("append to stdout") << QStringList{"--sim", "--append", "-o", "-"} << "-o FILE";
  QTest::newRow("rotate when") << QStringList{"--sim", "-o", "x.csv", "--rotate", "weekly"}
                               << "weekly";
  QTest::newRow("rotate stdout") << QStringList{"--sim", "--rotate", "daily"} << "-o FILE";
  QTest::newRow("keep without rotate")
      << QStringList{"--sim", "-o", "x.csv", "--keep", "7"} << "--rotate";
  QTest::newRow("keep days") << QStringList{"--sim",  "-o", "x-{date}.csv", "--rotate", "daily",
                                            "--keep", "0"}
                             << "--keep";
  QTest::newRow("pattern field") << QStringList{"--sim", "-o", "logs/{day}.csv"} << "{day}";
  QTest::newRow("host tag") << QStringList{"--sim", "--host-tag", ""} << "--host-tag";
  // The option is valid in itself; what is missing is --sim, so that is the word expected.
  QTest::newRow("sim option alone") << QStringList{"--frequency", "5"} << "--sim";
  QTest::newRow("sim value") << QStringList{"--sim", "--lose-replies", "0"} << "--lose-replies";
  QTest::newRow("unknown") << QStringList{"--bogus"} << "bogus";
  QTest::newRow("argument") << QStringList{"measure", "now"} << "now";
  QTest::newRow("command") << QStringList{"mesure"} << "mesure";
  QTest::newRow("scan") << QStringList{"scan", "--gate", "1s"} << "gate";
  QTest::newRow("serve") << QStringList{"serve", "--listen", "nowhere"} << "nowhere";
  QTest::newRow("missing value") << QStringList{"measure", "--gate"} << "--gate";
  QTest::newRow("analyze") << QStringList{"analyze", "--bogus"} << "bogus";
  // An empty serial number is refused by every command that takes one.
  QTest::newRow("empty serial") << QStringList{"--sim", "--serial", ""} << "--serial";
  QTest::newRow("serve empty serial")
      << QStringList{"serve", "--sim", "--serial", ""} << "--serial";
  QTest::newRow("export empty serial")
      << QStringList{"export", "run.csv", "--format", "influx", "--serial", ""} << "--serial";
  QTest::newRow("export without a log") << QStringList{"export", "--format", "influx"} << "log";
  QTest::newRow("export to nowhere") << QStringList{"export", "run.csv"} << "--influx";
  QTest::newRow("export format") << QStringList{"export", "run.csv", "--format", "csv"}
                                 << "--format";
  QTest::newRow("resend and a log")
      << QStringList{"export", "run.csv", "--resend", "spool"} << "--resend";
}

// The empty standard output shows that the arguments are checked before the header is printed.
// Exit status 2 keeps a usage error apart from a start that failed, which gives 1.
void TarvoFreqTest::badUsageIsTwoLinesAndStatus2() {
  QFETCH(QStringList, args);
  QFETCH(QString, names);
  const Result r = run(args);
  QCOMPARE(r.exitCode, 2);
  QVERIFY(r.out.isEmpty());
  // Counts line feeds, so the second line must be ended too.
  QCOMPARE(r.err.count(QLatin1Char('\n')), 2);
  QVERIFY2(r.err.section(QLatin1Char('\n'), 0, 0).contains(names), qPrintable(r.err));
  // "tarvo-freq[ COMMAND]: message", lower case and no full stop, then where
  // the help of that same program or command is.
  static const QRegularExpression style(QStringLiteral(
      R"(^(tarvo-freq(?: [a-z]+)?): [^A-Z][^\n]*[^.]\nTry '\1 --help' for more information\.\n$)"));
  QVERIFY2(style.match(r.err).hasMatch(), qPrintable(r.err));
}

// Each row asks for the log new.csv, since the test then checks that a failed start did not create
// it.
void TarvoFreqTest::cannotStart_data() {
  QTest::addColumn<QStringList>("args");
  QTest::addColumn<QString>("reason");
  QTest::newRow("no module") << QStringList{"--sim", "--no-module", "-o", "new.csv"}
                             << "no Tarvo-IC-II module";
  QTest::newRow("no file") << QStringList{"--sim", "--rbf", "other.rbf", "-o", "new.csv"}
                           << "'other.rbf' is not there";
  // The program works in the scratch folder, so "." is a directory that is sure to exist.
  QTest::newRow("file is a folder")
      << QStringList{"--sim", "--rbf", ".", "-o", "new.csv"} << "'.' is a directory";
  QTest::newRow("no channel") << QStringList{"--sim", "--module-name", "Other", "-o", "new.csv"}
                              << "channel A";
}

// Fails in four ways at the start itself, with arguments that are well formed, hence exit status 1
// and not 2.
void TarvoFreqTest::cannotStart() {
  QFETCH(QStringList, args);
  QFETCH(QString, reason);
  const Result r = run(args);
  QCOMPARE(r.exitCode, 1);
  // The cause comes first; what the lower layers reported follows it.
  QVERIFY2(r.err.startsWith(QStringLiteral("tarvo-freq: cannot start: ")), qPrintable(r.err));
  QVERIFY2(r.err.section(QLatin1Char('\n'), 0, 0).contains(reason), qPrintable(r.err));
  // A run that never started leaves no empty log behind.
  QVERIFY(!QFile::exists(path(QStringLiteral("new.csv"))));
}

// Three runs meet the same file: the first must refuse it, the second replace it, and the third
// continue what the second wrote. Each step relies on the file the one before it left.
void TarvoFreqTest::existingFileIsRefusedAndAppendContinuesIt() {
  const QString log = path(QStringLiteral("run.csv"));
  QFile file(log);
  QVERIFY(file.open(QIODevice::WriteOnly));
  file.write("mine\n");
  file.close();
  const QStringList args{"--sim", "--gate", "1ms", "--samples", "2", "-o", "run.csv"};
  Result r = run(args);
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains(QStringLiteral("--overwrite")), qPrintable(r.err));
  QVERIFY(file.open(QIODevice::ReadOnly));
  // The refused run must leave the user's file byte for byte as it was.
  QCOMPARE(file.readAll(), QByteArray("mine\n"));
  file.close();

  QCOMPARE(run(args + QStringList{"--overwrite"}).exitCode, 0);
  QCOMPARE(run(args + QStringList{"--append"}).exitCode, 0);
  QVERIFY(file.open(QIODevice::ReadOnly));
  QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
  // Overwriting and appending each write their own clock and host lines, so two of each are
  // expected. They are counted before the comment lines are removed below.
  QCOMPARE(std::count_if(lines.begin(), lines.end(),
                         [](const QString& line) { return line.startsWith("# clock "); }),
           2);  // each run's
  QCOMPARE(std::count_if(lines.begin(), lines.end(),
                         [](const QString& line) { return line.startsWith("# host name="); }),
           2);
  lines.removeIf(IsComment);
  QCOMPARE(lines.size(), 6);  // one header, four rows, and the last line feed
  QCOMPARE(lines.first(), kHeader);
  // The appended run must not repeat the column header in the middle of the file.
  QCOMPARE(lines.count(kHeader), 1);
  QVERIFY(lines.last().isEmpty());
}

void TarvoFreqTest::durationEndsTheRun() {
  const Result r = run({"--sim", "--gate", "10ms", "--duration", "300ms"});
  QCOMPARE(r.exitCode, 0);
  // Makes sure that the last line is a row and not the header, which has no elapsed time to read.
  QVERIFY(r.out.size() > 1);
  // No reading starts once the time is up: the last ends within one gate of it
  // (and a generous allowance for a busy machine).
  const double lastEnd = r.out.last().section(QLatin1Char(','), 2, 2).toDouble();
  // The first reading cannot end before one gate of 0.01 s has passed. The upper bound is 0.3 +
  // 0.01 + 0.5 = 0.81 s.
  QVERIFY2(lastEnd >= 0.01 && lastEnd < 0.3 + 0.01 + 0.5, qPrintable(r.out.last()));
}

void TarvoFreqTest::interruptLeavesACompleteLog_data() {
  QTest::addColumn<int>("signal");
  QTest::newRow("Ctrl-C") << int{SIGINT};
  QTest::newRow("terminated") << int{SIGTERM};
  QTest::newRow("terminal closed") << int{SIGHUP};
}

// Interrupts a run that has no end of its own. The log must stop after a whole row, and the
// summary must agree with the number of rows printed.
void TarvoFreqTest::interruptLeavesACompleteLog() {
  QFETCH(int, signal);
  QProcess process;
  QVERIFY(scratch_.start(process, {"--sim", "--gate", "10ms"}));
  // Wait for some rows, then the signal.
  QByteArray out;
  // `waitForReadyRead` returns false on its time-out or when the process ends, so the loop cannot
  // hang. Ten line feeds are the header, three '#' lines and at least six rows.
  while (out.count('\n') < 10 && process.waitForReadyRead(10000))
    out += process.readAllStandardOutput();
  QVERIFY(out.count('\n') >= 10);
  ::kill(static_cast<pid_t>(process.processId()), signal);
  QVERIFY(process.waitForFinished(10000));
  // Adds what was printed between the last read and the exit; without it the row count would fall
  // short of the summary.
  out += process.readAllStandardOutput();
  // A process killed by the signal would show as crashed, so a normal exit means that the program
  // handled the signal and closed down itself.
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(process.exitCode(), 0);
  QVERIFY(out.endsWith('\n'));
  // The last line feed is trimmed first, as splitting would otherwise yield an empty row at the
  // end.
  QList<QByteArray> rows = out.trimmed().split('\n');
  rows.removeIf([](const QByteArray& row) { return row.startsWith('#'); });
  for (qsizetype i = 1; i < rows.size(); ++i) QVERIFY2(rows.at(i).endsWith(",ok"), rows.at(i));
  const QString err = QString::fromUtf8(process.readAllStandardError());
  // The first element left is the column header, so the number of readings is one less: 13
  // elements mean "12 readings in".
  QVERIFY2(err.contains(QStringLiteral("%1 readings in").arg(rows.size() - 1)), qPrintable(err));
}

// With an InfluxDB server that is away, the end of a run waits for it to
// take the lines left; a second Ctrl-C ends that wait, and the lines stay in
// the spool, counted.
void TarvoFreqTest::secondSignalCutsTheWaitForTheServerShort() {
  // The inner block closes the probe before the program starts, leaving a port number that refuses
  // connections.
  quint16 closedPort = 0;
  {
    QTcpServer probe;  // a port that was free a moment ago: nothing answers there
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    closedPort = probe.serverPort();
  }
  QProcess process;
  // Starts from the user's environment but moves the cache folder into the scratch folder and
  // drops the token, so neither a user's cache nor a user's token plays a part.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert(QStringLiteral("XDG_CACHE_HOME"), path(QStringLiteral("cache")));
  env.remove(QStringLiteral("TARVO_INFLUX_TOKEN"));
  // Set here because `start` is called without an environment and then leaves the one of the
  // process alone.
  process.setProcessEnvironment(env);
  QVERIFY(scratch_.start(process,
                         {"--sim", "--gate", "10ms", "-o", "run.csv", "--influx",
                          QStringLiteral("http://127.0.0.1:%1/write?db=lab").arg(closedPort)}));
  // `waitForReadyRead` answers to the current read channel, and the messages waited for come on
  // standard error.
  process.setReadChannel(QProcess::StandardError);
  QString err;
  // Text already collected in `err` counts, so a message that arrived together with an earlier one
  // is found without waiting. The read after the loop fetches what is still buffered when the loop
  // ends.
  const auto waitFor = [&](const QString& text) {
    while (!err.contains(text) && process.waitForReadyRead(20000)) {
      err += QString::fromUtf8(process.readAllStandardError());
    }
    err += QString::fromUtf8(process.readAllStandardError());
    return err.contains(text);
  };
  QVERIFY2(waitFor(QStringLiteral("the readings wait for it")), qPrintable(err));
  const auto pid = static_cast<pid_t>(process.processId());
  // `processId` is 0 for a process that is not running, and `kill` with 0 would signal the whole
  // process group of the test.
  QVERIFY(pid > 0);
  // Gives the queue something to hold before the run is stopped, so that the wait at its end has a
  // reason.
  QTRY_VERIFY_WITH_TIMEOUT(LogRows(path(QStringLiteral("run.csv"))).size() >= 10, 20000);
  ::kill(pid, SIGINT);
  // The second signal may go out only after this message, which shows that the first was taken and
  // the wait for the server has begun.
  QVERIFY2(waitFor(QStringLiteral("sending the lines left to InfluxDB")), qPrintable(err));
  ::kill(pid, SIGINT);
  // The result is kept so that the rest of standard error can be read first and shown if the
  // process did not end.
  const bool finished = process.waitForFinished(20000);
  err += QString::fromUtf8(process.readAllStandardError());
  QVERIFY2(finished, qPrintable(err));
  QCOMPARE(process.exitStatus(), QProcess::NormalExit);
  QVERIFY2(err.contains(QStringLiteral("the wait for the server was cut short by a signal")),
           qPrintable(err));
  const qsizetype rows = LogRows(path(QStringLiteral("run.csv"))).size();
  // The log is the measure for the queue: if it holds 25 rows, the message must say 0 sent and 25
  // queued, so no reading was lost on the way.
  QVERIFY2(err.contains(QStringLiteral("InfluxDB: 0 lines sent, %1 queued").arg(rows)),
           qPrintable(err));
}

// A run in files by size under a pattern: its folders are made, every file
// begins with the header lines and ends in a whole row, no file passes the
// size, the rows go on from file to file, and analyze reads the folder as
// the one run.
void TarvoFreqTest::rotatedFilesReadAloneAndTogether() {
  // A row here takes roughly 70 bytes, so 1000 rows make about 70 kB, well over the three files of
  // 16 kB demanded below. The {serial} part becomes the folder TV2C0001.
  const Result r = run({"--sim", "--gate", "1ms", "--samples", "1000", "--serial", "TV2C0001", "-o",
                        "logs/{serial}/{date}.csv", "--rotate", "16k"});
  QCOMPARE(r.exitCode, 0);
  QDir folder(path(QStringLiteral("logs/TV2C0001")));
  const QStringList files = folder.entryList(QDir::Files, QDir::Name);
  QVERIFY2(files.size() >= 3, qPrintable(files.join(' ')));
  QStringList rows;
  for (const QString& name : files) {
    QFile file(folder.filePath(name));
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // The limit covers the header lines too, and 16k means 16384 bytes.
    QVERIFY2(text.size() <= 16 * 1024, qPrintable(name));
    QVERIFY(text.endsWith('\n'));
    QStringList lines = QString::fromUtf8(text).split('\n', Qt::SkipEmptyParts);
    // Four lines open each file in a fixed order, which is why the rows are taken from index 4 on.
    QCOMPARE(lines.value(0), kHeader);
    QVERIFY2(lines.value(1).startsWith(QLatin1String("# clock synchronised=")),
             qPrintable(lines.value(1)));
    QVERIFY2(lines.value(2).startsWith(QLatin1String("# host name=")), qPrintable(lines.value(2)));
    QVERIFY2(lines.value(3).startsWith(QLatin1String("# gate setting=")),
             qPrintable(lines.value(3)));
    rows += lines.mid(4);
  }
  // In the order of their first rows' times: seq runs on from 1 to 1000.
  std::sort(rows.begin(), rows.end(), [](const QString& a, const QString& b) {
    // The UTC times have a fixed width, so comparing them as text puts them in order. Rows with
    // equal times go by seq as a number, since as text "10" would come before "9".
    return a.section(',', 1, 1) < b.section(',', 1, 1) ||
           (a.section(',', 1, 1) == b.section(',', 1, 1) &&
            a.section(',', 0, 0).toInt() < b.section(',', 0, 0).toInt());
  });
  // With the loop below, this shows that no row was lost or written twice where one file ends and
  // the next begins.
  QCOMPARE(rows.size(), 1000);
  for (qsizetype i = 0; i < rows.size(); ++i)
    QCOMPARE(rows.at(i).section(',', 0, 0).toInt(), i + 1);

  // The list must be a heading and a single line, run 1 with 1000 rows. Files taken for separate
  // runs would add lines.
  const Result analysed = run({"analyze", path(QStringLiteral("logs/TV2C0001")), "--list-runs"});
  QCOMPARE(analysed.exitCode, 0);
  QVERIFY2(
      analysed.out.value(1).contains(QRegularExpression(QStringLiteral(R"(^\s+1\s.*\s1000\s)"))),
      qPrintable(analysed.out.join('\n')));
  QCOMPARE(analysed.out.size(), 2);
}

// Pulls the module out at 200 ms and puts it back later. As attempts to reconnect come once a
// second, 2.5 s leaves time for one to succeed and for new readings after it.
void TarvoFreqTest::unplugGivesAGapThenMeasuringResumes() {
  const Result r = run({"--sim", "--gate", "10ms", "--unplug-after", "200ms", "--replug-after",
                        "300ms", "--duration", "2500ms"});
  QCOMPARE(r.exitCode, 0);
  QStringList statuses;
  for (const QString& line : r.out.mid(1)) {
    const QString status = line.section(QLatin1Char(','), -1);
    // Keeps a status only when it differs from the one before, so ok, ok, gap, ok, ok becomes ok,
    // gap, ok and the number of rows does not matter.
    if (statuses.isEmpty() || statuses.last() != status) statuses << status;
  }
  // The extra parentheses keep the commas of the list from being taken as separate macro
  // arguments.
  QCOMPARE(statuses, (QStringList{"ok", "gap", "ok"}));
  QVERIFY2(r.err.contains(QStringLiteral("General IO Error")), qPrintable(r.err));
  QVERIFY2(r.err.contains(QStringLiteral("measuring again")), qPrintable(r.err));
  // The loss is to be told by its first error; errors from using the dead handle afterwards must
  // not reach the user.
  QVERIFY2(!r.err.contains(QStringLiteral("Invalid Handle")), qPrintable(r.err));
}

// The configuration file gone while the module is lost: the attempts to come
// back (one a second) fail for it, which is said once, not at each attempt,
// and again when what is wrong with the file changes; the module comes back
// once the file is there again.
void TarvoFreqTest::aConfigurationFileGoneWhileLostIsSaidOnce() {
  const QString rbf = path(QStringLiteral("freq_cnt_top.rbf"));
  // The whole line with its line feed, so that counting it counts complete messages. It joins the
  // text of `stillLost` with the reason and the program's name.
  const QString gone = QStringLiteral(
      "tarvo-freq: cannot reconnect: the FPGA configuration file 'freq_cnt_top.rbf' is not there "
      "(see --rbf); still trying\n");
  const QString folder = QString(gone).replace("is not there", "is a directory");
  for (const bool comesBack : {false, true}) {
    // The first pass ends with the file removed, and the second needs it to start.
    QVERIFY(scratch_.writeConfigurationFile());
    QProcess process;
    // Not plugged in again, every attempt of the 3.5 s run fails for the file;
    // plugged in again, the file is all that keeps the module away.
    const QStringList args{"--sim", "--unplug-after", "200ms"};
    QVERIFY(scratch_.start(
        process, args + (comesBack ? QStringList{"--replug-after", "100ms", "-o", "back.csv"}
                                   : QStringList{"--duration", "3500ms", "-o", "lost.csv"})));
    process.setReadChannel(QProcess::StandardError);
    QString err;
    const auto waitFor = [&](const QString& text) {
      while (!err.contains(text) && process.waitForReadyRead(20000)) {
        err += QString::fromUtf8(process.readAllStandardError());
      }
      return err.contains(text);
    };
    // The file is needed for the start, so it is removed only once the loss has been reported.
    QVERIFY2(waitFor(QStringLiteral("General IO Error")), qPrintable(err));
    QVERIFY(QFile::remove(rbf));
    if (comesBack) {
      QVERIFY2(waitFor(gone), qPrintable(err));
      // A folder under the file's name changes the reason from missing to directory. The text then
      // differs from the one remembered, so a second message is due.
      QVERIFY(QDir().mkdir(rbf));
      QVERIFY2(waitFor(folder), qPrintable(err));
      // The folder must go first, because a file cannot be written under a name that a folder
      // holds.
      QVERIFY(QDir().rmdir(rbf));
      QVERIFY(scratch_.writeConfigurationFile());
      QVERIFY2(waitFor(QStringLiteral("the module is back; measuring again")), qPrintable(err));
      ::kill(static_cast<pid_t>(process.processId()), SIGINT);
    }
    // The pass without a return ends by its --duration, the other by the signal just sent; both
    // are normal ends with status 0.
    QVERIFY(process.waitForFinished(20000));
    err += QString::fromUtf8(process.readAllStandardError());
    QCOMPARE(process.exitCode(), 0);
    // Several attempts fail in either pass, so a count of one shows that repeats were held back.
    QCOMPARE(err.count(gone), 1);
    QCOMPARE(err.count(folder), comesBack ? 1 : 0);
  }
}

// With --no-reconnect the loss ends the run. The gap row is still written first, and the summary
// counts it.
void TarvoFreqTest::noReconnectEndsWithStatus3() {
  const Result r = run({"--sim", "--gate", "10ms", "--unplug-after", "100ms", "--no-reconnect"});
  QCOMPARE(r.exitCode, 3);
  QVERIFY(r.out.last().endsWith(QStringLiteral(",gap")));
  QVERIFY2(r.err.contains(QStringLiteral(", 1 gap)")), qPrintable(r.err));
}

void TarvoFreqTest::writeErrorsEndTheRunWithStatus4() {
  // Linux lets /dev/full be opened but fails each write for lack of space. The device exists
  // already, so --overwrite is needed to get past the refusal of existing files.
  Result r = run({"--sim", "--gate", "1ms", "-o", "/dev/full", "--overwrite"});
  QCOMPARE(r.exitCode, 4);
  QVERIFY2(r.err.contains(QStringLiteral("No space left on device")), qPrintable(r.err));

  // A file that can grow no further keeps only complete lines.
  QProcess process;
  // Runs in the child between fork and exec, so the limit binds the program and not the test,
  // which goes on writing files of its own.
  process.setChildProcessModifier([] {
    // Soft and hard limit are both 1000 bytes, so the program cannot raise it again.
    rlimit limit{1000, 1000};
    setrlimit(RLIMIT_FSIZE, &limit);
  });
  QVERIFY(scratch_.start(process, {"--sim", "--gate", "1ms", "-o", "full.csv"}));
  QVERIFY(process.waitForFinished(20000));
  // Passing the limit also raises SIGXFSZ, which by default kills the process; status 4 shows that
  // the failed write was handled as an error.
  QCOMPARE(process.exitCode(), 4);
  QFile file(path(QStringLiteral("full.csv")));
  QVERIFY(file.open(QIODevice::ReadOnly));
  const QByteArray content = file.readAll();
  // More than 500 bytes means that rows were written after the header lines before the limit was
  // met.
  QVERIFY(content.size() > 500 && content.size() <= 1000);
  // The limit can fall in the middle of a row, and the part that still fitted must be gone from
  // the file.
  QVERIFY(content.endsWith(",ok\n"));
  // Zero bytes would appear if the file were cut back and then written at the old position,
  // leaving a hole.
  QVERIFY(!content.contains('\0'));
}

void TarvoFreqTest::scanListsTheChannels() {
  Result r = run({"scan", "--sim"});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.out.size(), 5);
  QVERIFY(r.out.at(0).startsWith(QStringLiteral("DESCRIPTION")));
  QCOMPARE(r.out.at(4), QStringLiteral("FPGA programmer: the simulated module's own"));
  QVERIFY2(r.out.at(1).contains(
               QRegularExpression(QStringLiteral(R"(^Tarvo-IC-II A +TV2C0001A +\(simulated\)$)"))),
           qPrintable(r.out.at(1)));
  // Finding no module is a valid answer for scan, so the status stays 0, unlike for a run that
  // needs one.
  r = run({"scan", "--sim", "--no-module"});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.out,
           (QStringList{"no module found", "", "FPGA programmer: the simulated module's own"}));
  // A programmer that is not installed does not make scan fail; it is reported as "not found". The
  // cable and the USB numbers were not given in the argument, so the line shows the values filled
  // in.
  r = run({"scan", "--sim", "--programmer", "openfpgaloader:program=/nowhere/ofl,channel=0"});
  QCOMPARE(r.exitCode, 0);
  QCOMPARE(r.out.at(4), QStringLiteral("FPGA programmer: openFPGALoader (/nowhere/ofl, not found), "
                                       "cable ft2232, channel 0, USB 0x1209:0x0001"));
}

// The real openFPGALoader, with no cable on this machine, configures nothing:
// the run cannot start, and says so in its words and the programmer's.
void TarvoFreqTest::openFpgaLoaderWithoutACableCannotStart() {
  const Result r = run({"--sim", "--programmer", "openfpgaloader", "-o", "new.csv"});
  QCOMPARE(r.exitCode, 1);
  QVERIFY2(r.err.contains(QStringLiteral("tarvo-freq: cannot start: no Tarvo-IC-II module")),
           qPrintable(r.err));
  QVERIFY2(r.err.contains(QStringLiteral("the FPGA programmer openFPGALoader failed with exit "
                                         "status 1: ")) &&
               r.err.contains(QStringLiteral("unable to open ftdi device")),
           qPrintable(r.err));
  // The programmer's failure must be told once, even if more than one step of the start reports
  // it.
  QCOMPARE(r.err.count(QStringLiteral("the FPGA programmer")), 1);
  QVERIFY(!QFile::exists(path(QStringLiteral("new.csv"))));
}

// Supplies a `main` with a QCoreApplication, so the tests have an event loop but need no display.
QTEST_GUILESS_MAIN(TarvoFreqTest)
#include "tst_tarvo_freq.moc"
