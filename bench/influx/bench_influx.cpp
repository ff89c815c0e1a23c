// bench_influx: what --influx costs at the 1 ms gate, as a user runs it (a
// separate process against the simulated module, a real InfluxDB server on
// loopback): CPU per reading and readings per second against a run that
// writes only the CSV log, side by side in rounds; then a long run with the
// server stopped for a minute in the middle: every reading must reach it,
// and the process's peak memory stays that of a run without an outage.
//
// Usage: bench_influx [--seconds N] [--rounds N] [--outage N] [--tarvo-freq PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "influx/influx_test_server.h"
#include "machine.h"

namespace {

struct Outcome {
  bool ok = false;
  double cpuSeconds = 0;
  long maxRssKb = 0;
  long rows = 0;
  double rate = 0;     // rows per second between the first reply and the last
  std::string influx;  // the summary's InfluxDB line
};

// Waits for `pid` and reads its log and standard error.
Outcome Finish(pid_t pid, const std::string& log, const std::string& errFile) {
  Outcome out;
  int status = 0;
  rusage usage{};
  if (pid <= 0 || wait4(pid, &status, 0, &usage) != pid) return out;
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  out.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  out.maxRssKb = usage.ru_maxrss;
  std::ifstream in(log);
  std::string line;
  std::getline(in, line);  // the header
  double first = 0;
  double last = 0;
  while (std::getline(in, line)) {
    const auto a = line.find(',', line.find(',') + 1);
    const double elapsed = std::atof(line.c_str() + a + 1);
    if (out.rows++ == 0) first = elapsed;
    last = elapsed;
  }
  out.rate = out.rows > 1 && last > first ? static_cast<double>(out.rows - 1) / (last - first) : 0;
  std::ifstream err(errFile);
  while (std::getline(err, line)) {
    if (line.rfind("InfluxDB:", 0) == 0) out.influx = line;
  }
  return out;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long StoredPoints(const influx::InfluxTestServer& server, const QString& db) {
  QString error;
  const auto n = server.query(db, QStringLiteral("SELECT count(status) FROM frequency"), error);
  return n && !n->isEmpty() ? static_cast<long>(n->at(0).toArray().at(1).toInteger()) : -1;
}

struct Bench {
  std::string program;
  std::string dir;
  influx::InfluxTestServer& server;
  std::vector<std::string> common(double seconds, const std::string& log) const {
    return {"--sim",      "--jitter",
            "--gate",     "1ms",
            "--rbf",      dir + "/freq_cnt_top.rbf",
            "--duration", std::to_string(seconds) + "s",
            "-q",         "-o",
            log,          "--overwrite"};
  }
};

// Each round runs the two side by side, so that both meet the same load of
// the machine; the medians of the rounds are the figures.
int Rounds(const Bench& b, double seconds, int rounds) {
  std::printf(
      "tarvo-freq at the 1 ms gate, %.0f s a run: -o file.csv and, at the same time,\n"
      "another process with -o file.csv --influx\n",
      seconds);
  std::printf("%-6s %12s %12s %8s %14s %14s %8s\n", "round", "csv /s", "+influx /s", "rate",
              "CPU/rdg csv", "CPU/rdg +infl", "CPU");
  int failures = 0;
  std::vector<double> rates;
  std::vector<double> cpus;
  long rss = 0;
  for (int round = 1; round <= rounds; ++round) {
    const QString db = QStringLiteral("round%1").arg(round);
    QString error;
    b.server.createDatabase(db, error);
    const std::string csvLog = b.dir + "/csv.csv";
    const std::string influxLog = b.dir + "/influx.csv";
    std::vector<std::string> args = b.common(seconds, influxLog);
    args.insert(args.end(), {"--influx", b.server.writeUrl(db).toStdString()});
    const pid_t csvPid = bench::Spawn(b.program, b.common(seconds, csvLog), b.dir + "/csv.err");
    const pid_t influxPid = bench::Spawn(b.program, args, b.dir + "/influx.err");
    const Outcome csv = Finish(csvPid, csvLog, b.dir + "/csv.err");
    const Outcome influx = Finish(influxPid, influxLog, b.dir + "/influx.err");
    const long stored = StoredPoints(b.server, db);
    if (!csv.ok || !influx.ok || csv.rows == 0 || stored != influx.rows) {
      std::printf("%-6d failed (stored %ld of %ld; see %s)\n", round, stored, influx.rows,
                  b.dir.c_str());
      ++failures;
      continue;
    }
    const double cpuCsv = csv.cpuSeconds / static_cast<double>(csv.rows) * 1e6;
    const double cpuInflux = influx.cpuSeconds / static_cast<double>(influx.rows) * 1e6;
    rss = std::max(rss, influx.maxRssKb);
    rates.push_back(100 * influx.rate / csv.rate);
    cpus.push_back(100 * (cpuInflux / cpuCsv - 1));
    std::printf("%-6d %12.1f %12.1f %7.2f%% %11.2f µs %11.2f µs %+7.1f%%\n", round, csv.rate,
                influx.rate, rates.back(), cpuCsv, cpuInflux, cpus.back());
  }
  if (!rates.empty()) {
    std::printf("median %38.2f%% %38s %+7.1f%%\n", Median(rates), "", Median(cpus));
    std::printf("peak memory (max RSS) of the --influx processes: %.1f MiB\n",
                static_cast<double>(rss) / 1024);
  }
  return failures;
}

int Outage(const Bench& b, double outageSeconds) {
  const double before = 10;
  const double after = 20;
  const double seconds = before + outageSeconds + after;
  std::printf("\noutage: a %.0f s run, the server stopped from %.0f s to %.0f s\n", seconds, before,
              before + outageSeconds);
  QString error;
  const QString db = QStringLiteral("outage");
  b.server.createDatabase(db, error);
  const std::string log = b.dir + "/outage.csv";
  const std::string err = b.dir + "/stderr";
  std::vector<std::string> args = b.common(seconds, log);
  args.insert(args.end(), {"--influx", b.server.writeUrl(db).toStdString(), "--influx-spool",
                           b.dir + "/spool"});
  const pid_t pid = bench::Spawn(b.program, args, err);
  std::this_thread::sleep_for(std::chrono::duration<double>(before));
  b.server.stop();
  std::this_thread::sleep_for(std::chrono::duration<double>(outageSeconds));
  if (!b.server.start(error)) {
    std::printf("the server did not come back: %s\n", qPrintable(error));
    return 1;
  }
  const Outcome out = Finish(pid, log, err);
  const long stored = StoredPoints(b.server, db);
  std::printf("readings in the CSV log: %ld; points in the server: %ld; %s\n", out.rows, stored,
              stored == out.rows ? "none lost" : "MISSING POINTS");
  std::printf("%s\n", out.influx.c_str());
  std::printf("peak memory (max RSS) of the process: %.1f MiB; CPU per reading %.2f µs\n",
              static_cast<double>(out.maxRssKb) / 1024,
              out.cpuSeconds / static_cast<double>(out.rows) * 1e6);
  return out.ok && stored == out.rows ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  std::string program = TARVO_FREQ;
  double seconds = 20;
  int rounds = 3;
  double outage = 60;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--rounds" && i + 1 < argc) {
      rounds = std::atoi(argv[++i]);
    } else if (a == "--outage" && i + 1 < argc) {
      outage = std::atof(argv[++i]);
    } else if (a == "--tarvo-freq" && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(
          stderr,
          "usage: bench_influx [--seconds N] [--rounds N] [--outage N] [--tarvo-freq PATH]\n");
      return 2;
    }
  }
  if (influx::InfluxTestServer::Binary().isEmpty()) {
    std::fprintf(stderr, "bench_influx: influxd is not installed (scripts/deps.sh)\n");
    return 1;
  }
  QTemporaryDir dir;
  const std::string path = dir.path().toStdString();
  std::ofstream(path + "/freq_cnt_top.rbf") << "gateware";
  QDir(dir.path()).mkdir(QStringLiteral("influx"));
  influx::InfluxTestServer server(dir.filePath(QStringLiteral("influx")));
  QString error;
  if (!server.start(error)) {
    std::fprintf(stderr, "bench_influx: %s\n", qPrintable(error));
    return 1;
  }
  const Bench bench{program, path, server};
  int failures = Rounds(bench, seconds, rounds);
  if (outage > 0) failures += Outage(bench, outage);
  return failures == 0 ? 0 : 1;
}
