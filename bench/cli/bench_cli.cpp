// bench_cli: tarvo-freq recording back to back against the simulated module,
// as a user runs it (a separate process, readings to a file): readings per
// second at every gate against the floor 1 / (gate time + the module's reply
// latency), CPU per reading of the whole process, and the dead time per
// reading that the program itself reports.
//
// Usage: bench_cli [--quick] [--seconds N] [--tarvo-freq PATH]
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "machine.h"

namespace {

struct Row {
  const char* label;
  const char* gate;
  const char* frequency;
  double floorSeconds;  // gate times per reading; the simulated module replies at the gate's end
  int exchanges;        // per reading
};

struct Outcome {
  bool ok = false;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long readings = 0;
  double rate = 0;  // readings per second between the first reading and the last
  std::string deadTime;
};

// Readings per second from a CSV log: its rows over the time from the first
// reply to the last, so that start-up and the last reading's overrun of the
// duration do not count.
double RateOfLog(const std::string& path) {
  std::ifstream log(path);
  std::string line;
  std::getline(log, line);  // the header
  long rows = 0;
  double first = 0;
  double last = 0;
  while (std::getline(log, line)) {
    const auto a = line.find(',', line.find(',') + 1);
    const double elapsed = std::atof(line.c_str() + a + 1);
    if (rows++ == 0) first = elapsed;
    last = elapsed;
  }
  return rows > 1 && last > first ? static_cast<double>(rows - 1) / (last - first) : 0;
}

double Now() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Runs tarvo-freq with `args`, its standard error into `errFile`.
Outcome Run(const std::string& program, const std::vector<std::string>& args,
            const std::string& errFile) {
  Outcome out;
  const double start = Now();
  const pid_t pid = bench::Spawn(program, args, errFile);
  if (pid < 0) return out;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return out;
  out.wallSeconds = Now() - start;
  out.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  out.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  std::ifstream err(errFile);
  std::string line;
  while (std::getline(err, line)) {
    // One summary per module: "N readings in", or "SERIAL (FILE): N readings in".
    if (const auto at = line.find(" readings in "); at != std::string::npos) {
      const auto from = line.rfind(' ', at - 1);
      out.readings += std::atol(line.c_str() + (from == std::string::npos ? 0 : from + 1));
    }
    if (const auto at = line.find("mean ");
        line.find("dead time") != std::string::npos && at != std::string::npos) {
      out.deadTime = line.substr(at + 5);
    }
  }
  return out;
}

// Two simulated modules at the 1 ms gate: one recorded alone, then both at
// once by one process, `rounds` times in turn. Each module's rate against the
// one alone, and the CPU per reading of the process.
int TwoModules(const std::string& program, const std::string& dir, const std::string& rbf,
               double seconds, int rounds) {
  const std::string errFile = dir + "/stderr";
  const std::string pattern = dir + "/run-{serial}.csv";
  std::ostringstream duration;
  duration << seconds << "s";
  const std::vector<std::string> common = {
      "--sim",      "--modules",    "2",  "--gate", "1ms",   "--rbf",      rbf,
      "--duration", duration.str(), "-q", "-o",     pattern, "--overwrite"};
  std::printf("\ntwo simulated modules at the 1 ms gate, %.0f s a run, %d rounds\n", seconds,
              rounds);
  std::printf("%-6s %14s %14s %14s %8s %16s %16s %8s\n", "round", "alone /s", "both: 1st /s",
              "both: 2nd /s", "worst", "CPU/rdg alone", "CPU/rdg both", "ratio");
  int failures = 0;
  for (int round = 1; round <= rounds; ++round) {
    std::vector<std::string> alone = common;
    alone.insert(alone.end(), {"--serial", "TV2C0001"});
    const Outcome one = Run(program, alone, errFile);
    const double aloneRate = RateOfLog(dir + "/run-TV2C0001.csv");
    std::vector<std::string> both = common;
    both.insert(both.end(), {"--serial", "TV2C0001", "--serial", "TV2C0002"});
    const Outcome two = Run(program, both, errFile);
    const double first = RateOfLog(dir + "/run-TV2C0001.csv");
    const double second = RateOfLog(dir + "/run-TV2C0002.csv");
    if (!one.ok || !two.ok || one.readings == 0 || two.readings == 0 || aloneRate == 0) {
      std::printf("%-6d failed (see %s)\n", round, errFile.c_str());
      ++failures;
      continue;
    }
    const double cpuOne = one.cpuSeconds / static_cast<double>(one.readings) * 1e6;
    const double cpuTwo = two.cpuSeconds / static_cast<double>(two.readings) * 1e6;
    std::printf("%-6d %14.1f %14.1f %14.1f %7.1f%% %13.1f µs %13.1f µs %8.2f\n", round, aloneRate,
                first, second, 100 * std::min(first, second) / aloneRate, cpuOne, cpuTwo,
                cpuTwo / cpuOne);
  }
  std::remove((dir + "/run-TV2C0001.csv").c_str());
  std::remove((dir + "/run-TV2C0002.csv").c_str());
  std::remove(errFile.c_str());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = TARVO_FREQ;
  double seconds = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      seconds = 2;
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--tarvo-freq" && i + 1 < argc) {
      program = argv[++i];
    } else {
      std::fprintf(stderr, "usage: bench_cli [--quick] [--seconds N] [--tarvo-freq PATH]\n");
      return 2;
    }
  }
  char dirTemplate[] = "/tmp/bench_cli.XXXXXX";
  const char* dir = mkdtemp(dirTemplate);
  if (dir == nullptr) return 1;
  const std::string rbf = std::string(dir) + "/freq_cnt_top.rbf";
  std::ofstream(rbf) << "gateware";
  const std::string errFile = std::string(dir) + "/stderr";
  const std::string logFile = std::string(dir) + "/run.csv";

  const std::vector<Row> rows = {
      {"1 ms", "1ms", "12345678", 0.001, 1},
      {"10 ms", "10ms", "12345678", 0.01, 1},
      {"100 ms", "100ms", "12345678", 0.1, 1},
      {"500 ms", "500ms", "12345678", 0.5, 1},
      {"1 s", "1s", "12345678", 1.0, 1},
      {"Auto @ 12.3 MHz", "auto", "12345678", 0.001, 1},
      {"Auto @ 50 kHz", "auto", "50000", 0.111, 3},
      {"Auto @ 500 Hz", "auto", "500", 1.611, 5},
  };
  const double wake = bench::WakeLatenessSeconds(std::chrono::milliseconds(1), 2000);
  std::printf("tarvo-freq back to back against the simulated module, %.0f s a row\n", seconds);
  std::printf(
      "floor: 1 / gate time (the simulated module replies at the gate's end); with the\n"
      "machine's own wake-up delay (median %.1f us) added to each exchange: 'ratio+'\n",
      wake * 1e6);
  std::printf("%-16s %10s %10s %7s %7s %12s %10s  %s\n", "gate", "readings/s", "floor/s", "ratio",
              "ratio+", "CPU/reading", "CPU share", "dead time per reading");
  int failures = 0;
  for (const Row& row : rows) {
    const double length = std::max(seconds, 3 * row.floorSeconds);
    std::ostringstream duration;
    duration << length << "s";
    const Outcome o = Run(program,
                          {"--sim", "--frequency", row.frequency, "--gate", row.gate, "--rbf", rbf,
                           "--duration", duration.str(), "-q", "-o", logFile, "--overwrite"},
                          errFile);
    if (!o.ok || o.readings == 0) {
      std::printf("%-16s failed (see %s)\n", row.label, errFile.c_str());
      ++failures;
      continue;
    }
    const double rate = RateOfLog(logFile);
    const double floorRate = 1.0 / row.floorSeconds;
    const double machineFloor = 1.0 / (row.floorSeconds + row.exchanges * wake);
    std::printf("%-16s %10.1f %10.1f %7.3f %7.3f %9.1f µs %8.2f %%  %s\n", row.label, rate,
                floorRate, rate / floorRate, rate / machineFloor,
                o.cpuSeconds / static_cast<double>(o.readings) * 1e6,
                o.cpuSeconds / o.wallSeconds * 100, o.deadTime.c_str());
  }
  std::remove(errFile.c_str());
  std::remove(logFile.c_str());
  failures += TwoModules(program, dir, rbf, seconds, seconds < 5 ? 1 : 3);
  std::remove(rbf.c_str());
  rmdir(dir);
  return failures == 0 ? 0 : 1;
}
