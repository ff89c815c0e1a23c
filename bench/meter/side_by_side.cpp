// bench_side: the meter at the 1 ms gate beside its floor, in one run. Each
// round runs three child processes one after the other, for the same time:
//   the meter in a real X window (Xvfb, started here on a free display),
//   the meter offscreen,
//   bench_floor: Timer2 and the reply wait alone, no window, no painting;
// with --compare, another build's bench_side (say, before a change) is run
// the same two ways in the same rounds. Each round first measures how late the
// machine wakes a sleeping process, which bounds what any program can reach.
// Every figure is the CPU time of the whole child process (all its threads)
// per reading, and readings per second; the X server's own CPU time during the
// X runs is shown apart. The table gives the median of the rounds.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"
#include "side_probe.h"
#include "stats.h"

namespace {

constexpr double kFloorRate = 1000.0 / 11.0;  // 1 ms gate + Timer2's 10 ms
constexpr double kRateTarget = 0.97;          // of the floor rate
constexpr double kCpuTarget = 1.5;            // times the floor program's CPU per reading

struct Options {
  int rounds = 5;
  double seconds = 10;
  double warmup = 2;
  bool meterProbe = false;
  std::string compare;  // bench_side of another build, measured beside this one
  std::string error;
};

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--meter") {
      o.meterProbe = true;
    } else if (a == "--compare" && i + 1 < argc) {
      o.compare = argv[++i];
    } else if ((a == "--rounds" || a == "--seconds" || a == "--warmup") && i + 1 < argc) {
      const double v = std::strtod(argv[++i], nullptr);
      if (!(v > 0)) o.error = "bad value for " + a;
      if (a == "--rounds") o.rounds = static_cast<int>(v);
      if (a == "--seconds") o.seconds = v;
      if (a == "--warmup") o.warmup = v;
    } else {
      o.error = "unknown option '" + a + "'";
    }
  }
  return o;
}

// CPU seconds (user + system) a process has used so far, from /proc/<pid>/stat.
double ProcessCpuSeconds(qint64 pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  double ticks = 0;
  // Fields 3.. after the command; utime and stime are fields 14 and 15.
  for (int n = 3; n <= 15 && fields >> field; ++n) {
    if (n >= 14) ticks += std::strtod(field.c_str(), nullptr);
  }
  return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// An X server of its own: Xvfb picks a free display and writes its number to
// a pipe once it accepts clients.
class XServer {
 public:
  bool start() {
    int fds[2];
    if (pipe(fds) != 0) return false;
    fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    process_.setProgram(QStringLiteral("Xvfb"));
    process_.setArguments({QStringLiteral("-displayfd"), QString::number(fds[1]),
                           QStringLiteral("-screen"), QStringLiteral("0"),
                           QStringLiteral("1024x768x24"), QStringLiteral("-nolisten"),
                           QStringLiteral("tcp")});
    process_.setStandardErrorFile(QProcess::nullDevice());
    process_.start();
    const bool started = process_.waitForStarted(5000);
    close(fds[1]);
    std::string number;
    pollfd ready{fds[0], POLLIN, 0};
    char c = 0;
    while (started && poll(&ready, 1, 10000) == 1 && read(fds[0], &c, 1) == 1 && c != '\n') {
      number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    display_ = QStringLiteral(":") + QString::fromStdString(number);
    return true;
  }
  ~XServer() {
    if (process_.state() != QProcess::NotRunning) {
      process_.terminate();
      if (!process_.waitForFinished(5000)) process_.kill();
    }
  }
  const QString& display() const { return display_; }
  qint64 pid() const { return process_.processId(); }

 private:
  QProcess process_;
  QString display_;
};

// One run of one child: what its RESULT line said.
struct Run {
  double readings = 0, wallS = 0, cpuS = 0, afterCycleMs = 0, xServerCpuS = 0;
  double rate() const { return readings / wallS; }
  double cpuUsPerReading() const { return 1e6 * cpuS / readings; }
  double xUsPerReading() const { return 1e6 * xServerCpuS / readings; }
};

std::optional<Run> ParseResult(const QString& output) {
  for (const QString& line : output.split(QLatin1Char('\n'))) {
    if (!line.startsWith(QStringLiteral("RESULT "))) continue;
    std::map<QString, double> values;
    for (const QString& pair : line.mid(7).split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
      const auto eq = pair.indexOf(QLatin1Char('='));
      if (eq > 0) values[pair.left(eq)] = pair.mid(eq + 1).toDouble();
    }
    Run r;
    r.readings = values[QStringLiteral("readings")];
    r.wallS = values[QStringLiteral("wall_s")];
    r.cpuS = values[QStringLiteral("cpu_s")];
    r.afterCycleMs = values[QStringLiteral("after_cycle_ms")];
    if (r.readings > 0 && r.wallS > 0) return r;
  }
  return std::nullopt;
}

// A kind of child process and the runs it gave.
struct Subject {
  const char* name;
  QString program;
  QStringList arguments;
  QProcessEnvironment environment;
  qint64 xServerPid = 0;  // the X server whose CPU time counts beside, if any
  std::vector<Run> runs;
};

bool RunOnce(Subject& s, double seconds) {
  QProcess child;
  child.setProgram(s.program);
  child.setArguments(s.arguments);
  child.setProcessEnvironment(s.environment);
  child.setProcessChannelMode(QProcess::SeparateChannels);
  const double xBefore = s.xServerPid != 0 ? ProcessCpuSeconds(s.xServerPid) : 0;
  child.start();
  if (!child.waitForFinished(static_cast<int>((seconds + 60) * 1000))) {
    child.kill();
    child.waitForFinished();
  }
  const double xCpu = s.xServerPid != 0 ? ProcessCpuSeconds(s.xServerPid) - xBefore : 0;
  const QString output = QString::fromLocal8Bit(child.readAllStandardOutput());
  std::optional<Run> run = ParseResult(output);
  if (!run) {
    std::fprintf(stderr, "bench_side: %s gave no result (exit %d)\n%s\n", s.name, child.exitCode(),
                 child.readAllStandardError().constData());
    return false;
  }
  run->xServerCpuS = xCpu;
  s.runs.push_back(*run);
  std::printf(
      "  %-22s %6.2f rdg/s %7.0f us/rdg %6.2f %% of a core  after cycle %6.3f ms%s\n", s.name,
      run->rate(), run->cpuUsPerReading(), 100.0 * run->cpuS / run->wallS, run->afterCycleMs,
      s.xServerPid != 0
          ? ("  X server " + std::to_string(static_cast<int>(run->xUsPerReading())) + " us/rdg")
                .c_str()
          : "");
  std::fflush(stdout);
  return true;
}

// How late this machine wakes a process from the two sleeps of each cycle:
// Timer2's 10 ms and the 1 ms gate. No program that sleeps through both can
// make more than 1 / (11 ms + both) readings a second.
struct MachineWake {
  double after10ms = 0, after1ms = 0;  // seconds
  double ceiling() const { return 1.0 / (0.011 + after10ms + after1ms); }
};

MachineWake MeasureMachineWake() {
  MachineWake w;
  w.after10ms = bench::WakeLatenessSeconds(std::chrono::milliseconds(10), 200);
  w.after1ms = bench::WakeLatenessSeconds(std::chrono::milliseconds(1), 300);
  std::printf(
      "  machine: a timer wakes a process %.0f us late after 10 ms asleep, %.0f us after "
      "1 ms: at most %.2f rdg/s\n",
      1e6 * w.after10ms, 1e6 * w.after1ms, w.ceiling());
  return w;
}

std::vector<double> Each(const std::vector<Run>& runs, double (*f)(const Run&)) {
  std::vector<double> out;
  out.reserve(runs.size());
  for (const Run& r : runs) out.push_back(f(r));
  return out;
}

void PrintSummary(const std::vector<Subject>& subjects, const std::vector<MachineWake>& wakes) {
  const Subject& floor = subjects.back();
  const double floorCpu =
      bench::Median(Each(floor.runs, [](const Run& r) { return r.cpuUsPerReading(); }));
  std::printf(
      "\nmedians over %zu rounds (range in brackets); floor rate %.1f/s, rate target >= %.0f %% "
      "of it (%.1f/s),\nCPU target <= %.1f x the floor program's CPU per reading "
      "(%.0f us -> %.0f us)\n",
      floor.runs.size(), kFloorRate, 100 * kRateTarget, kRateTarget * kFloorRate, kCpuTarget,
      floorCpu, kCpuTarget * floorCpu);
  std::printf("%-22s %8s %17s %9s %19s %7s %9s %11s\n", "", "rdg/s", "(min-max)", "/floor",
              "CPU us/rdg (range)", "x floor", "% core", "after ms");
  for (const Subject& s : subjects) {
    const auto rates = Each(s.runs, [](const Run& r) { return r.rate(); });
    const auto cpus = Each(s.runs, [](const Run& r) { return r.cpuUsPerReading(); });
    const auto shares = Each(s.runs, [](const Run& r) { return 100.0 * r.cpuS / r.wallS; });
    const auto after = Each(s.runs, [](const Run& r) { return r.afterCycleMs; });
    const auto [rMin, rMax] = std::minmax_element(rates.begin(), rates.end());
    const auto [cMin, cMax] = std::minmax_element(cpus.begin(), cpus.end());
    const double rate = bench::Median(rates);
    const double cpu = bench::Median(cpus);
    std::printf("%-22s %8.2f (%6.2f-%6.2f) %8.3f %6.0f (%4.0f-%4.0f) %7.2f %9.2f %11.3f\n", s.name,
                rate, *rMin, *rMax, rate / kFloorRate, cpu, *cMin, *cMax, cpu / floorCpu,
                bench::Median(shares), bench::Median(after));
    if (s.xServerPid != 0) {
      std::printf("%-22s %46s X server beside it: %.0f us/rdg\n", "", "",
                  bench::Median(Each(s.runs, [](const Run& r) { return r.xUsPerReading(); })));
    }
  }
  std::vector<double> late10, late1, ceilings;
  for (const MachineWake& w : wakes) {
    late10.push_back(w.after10ms);
    late1.push_back(w.after1ms);
    ceilings.push_back(w.ceiling());
  }
  const double ceiling = bench::Median(ceilings);
  std::printf(
      "the machine: wakes %.0f us late after 10 ms asleep, %.0f us after 1 ms; no program\n"
      "sleeping through the cycle's two waits makes more than %.2f rdg/s (%.1f %% of the floor "
      "rate)\n",
      1e6 * bench::Median(late10), 1e6 * bench::Median(late1), ceiling, 100 * ceiling / kFloorRate);
  std::printf("\ntargets (medians of this run; the slowest round beside):\n");
  for (size_t i = 0; i + 1 < subjects.size(); ++i) {
    const Subject& s = subjects[i];
    const auto rates = Each(s.runs, [](const Run& r) { return r.rate(); });
    const double rate = bench::Median(rates);
    const double slowest = *std::min_element(rates.begin(), rates.end());
    const double cpu =
        bench::Median(Each(s.runs, [](const Run& r) { return r.cpuUsPerReading(); }));
    std::printf(
        "  %-22s rate %.2f/s = %.1f %% of the floor rate: %s (slowest round %.1f %%); "
        "CPU %.2f x the floor program: %s\n",
        s.name, rate, 100 * rate / kFloorRate, rate >= kRateTarget * kFloorRate ? "met" : "NOT met",
        100 * slowest / kFloorRate, cpu / floorCpu,
        cpu <= kCpuTarget * floorCpu ? "met" : "NOT met");
  }
}

}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr,
                 "bench_side: %s\nusage: bench_side [--rounds N] [--seconds S] [--warmup S] "
                 "[--compare OTHER_BENCH_SIDE]\n",
                 options.error.c_str());
    return 2;
  }
  if (options.meterProbe) {
    return bench::RunMeterProbe(argc, argv, options.seconds, options.warmup);
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  QCoreApplication application(argc, argv);

  XServer x;
  if (!x.start()) {
    std::fprintf(stderr, "bench_side: could not start Xvfb (Debian package xvfb)\n");
    return 1;
  }
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", gmtime_r(&now, &utc));
  std::printf("bench_side  %s  Xvfb on display %s\n", date, x.display().toLocal8Bit().constData());
  std::printf("each run: %.0f s warm-up, then %.0f s at the 1 ms gate, 12,345,678 Hz\n",
              options.warmup, options.seconds);

  const QStringList probeArgs{QStringLiteral("--seconds"), QString::number(options.seconds),
                              QStringLiteral("--warmup"), QString::number(options.warmup)};
  QProcessEnvironment xcb = QProcessEnvironment::systemEnvironment();
  xcb.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  xcb.insert(QStringLiteral("DISPLAY"), x.display());
  QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
  offscreen.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString self = QCoreApplication::applicationFilePath();
  std::vector<Subject> subjects{
      {"meter, X window (Xvfb)",
       self,
       QStringList{QStringLiteral("--meter")} + probeArgs,
       xcb,
       x.pid(),
       {}},
      {"meter, offscreen",
       self,
       QStringList{QStringLiteral("--meter")} + probeArgs,
       offscreen,
       0,
       {}},
  };
  if (!options.compare.empty()) {
    // Another build's meter (say, before a change) in the same rounds.
    const QString other = QString::fromStdString(options.compare);
    subjects.push_back({"compared, X window",
                        other,
                        QStringList{QStringLiteral("--meter")} + probeArgs,
                        xcb,
                        x.pid(),
                        {}});
    subjects.push_back({"compared, offscreen",
                        other,
                        QStringList{QStringLiteral("--meter")} + probeArgs,
                        offscreen,
                        0,
                        {}});
  }
  // The floor program last: the summary measures everything against it.
  subjects.push_back({"floor program",
                      QStringLiteral(BENCH_FLOOR_PROGRAM),
                      probeArgs,
                      QProcessEnvironment::systemEnvironment(),
                      0,
                      {}});
  bool ok = true;
  std::vector<MachineWake> wakes;
  for (int round = 1; round <= options.rounds && ok; ++round) {
    std::printf("round %d of %d, load %s\n", round, options.rounds, bench::LoadAverage().c_str());
    wakes.push_back(MeasureMachineWake());
    for (Subject& s : subjects) ok = RunOnce(s, options.seconds + options.warmup) && ok;
  }
  if (!ok) return 1;
  PrintSummary(subjects, wakes);
  std::printf("load at the end: %s\n", bench::LoadAverage().c_str());
  return 0;
}
