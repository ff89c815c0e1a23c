// bench_cli: tarvo-freq recording back to back against the simulated module,
// as a user runs it (a separate process, readings to a file): readings per
// second at every gate against the floor 1 / (gate time + the module's reply
// latency), CPU per reading of the whole process, and the dead time per
// reading that the program itself reports.
//
// Usage: bench_cli [--quick] [--seconds N] [--tarvo-freq PATH] [--compare PATH]
//                  [--modules-only]
// --compare runs the several-module rows with a second tarvo-freq too, in
// turn with this one; --modules-only leaves out the rows of one module.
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

// N simulated modules at the 1 ms gate: the first recorded alone, then all
// at once by one process, `rounds` times in turn, by each program in turn
// (the second, if any, for a side-by-side comparison). Each module's rate as
// a fraction of the one alone (the worst and the mean), and the CPU per
// reading of the process against the one alone.
int Modules(const std::vector<std::string>& programs, const std::string& dir,
            const std::string& rbf, int modules, double seconds, int rounds) {
  const std::string errFile = dir + "/stderr";
  const std::string pattern = dir + "/run-{serial}.csv";
  std::ostringstream duration;
  duration << seconds << "s";
  std::vector<std::string> serials;
  for (int k = 1; k <= modules; ++k) {
    char serial[16];
    std::snprintf(serial, sizeof serial, "TV2C%04d", k);
    serials.push_back(serial);
  }
  const std::vector<std::string> common = {
      "--sim",      "--modules",  std::to_string(modules), "--gate", "1ms", "--rbf",
      rbf,          "--duration", duration.str(),          "-q",     "-o",  pattern,
      "--overwrite"};
  std::printf("\n%d simulated modules at the 1 ms gate, %.0f s a run, %d rounds\n", modules,
              seconds, rounds);
  std::printf("%-6s %-8s %12s %12s %12s %16s %16s %8s\n", "round", "program", "alone /s", "worst",
              "mean", "CPU/rdg alone", "CPU/rdg all", "ratio");
  int failures = 0;
  for (int round = 1; round <= rounds; ++round) {
    for (std::size_t p = 0; p < programs.size(); ++p) {
      const char* name = p == 0 ? "this" : "compare";
      std::vector<std::string> alone = common;
      alone.insert(alone.end(), {"--serial", serials.front()});
      const Outcome one = Run(programs[p], alone, errFile);
      const double aloneRate = RateOfLog(dir + "/run-" + serials.front() + ".csv");
      std::vector<std::string> all = common;
      for (const std::string& serial : serials) all.insert(all.end(), {"--serial", serial});
      const Outcome many = Run(programs[p], all, errFile);
      double worst = 0;
      double sum = 0;
      for (std::size_t k = 0; k < serials.size(); ++k) {
        const double rate = RateOfLog(dir + "/run-" + serials[k] + ".csv");
        worst = k == 0 ? rate : std::min(worst, rate);
        sum += rate;
      }
      if (!one.ok || !many.ok || one.readings == 0 || many.readings == 0 || aloneRate == 0) {
        std::printf("%-6d %-8s failed (see %s)\n", round, name, errFile.c_str());
        ++failures;
        continue;
      }
      const double cpuOne = one.cpuSeconds / static_cast<double>(one.readings) * 1e6;
      const double cpuAll = many.cpuSeconds / static_cast<double>(many.readings) * 1e6;
      std::printf("%-6d %-8s %12.1f %11.1f%% %11.1f%% %13.1f µs %13.1f µs %8.2f\n", round, name,
                  aloneRate, 100 * worst / aloneRate,
                  100 * sum / static_cast<double>(modules) / aloneRate, cpuOne, cpuAll,
                  cpuAll / cpuOne);
    }
  }
  for (const std::string& serial : serials) std::remove((dir + "/run-" + serial + ".csv").c_str());
  std::remove(errFile.c_str());
  return failures;
}

}  // namespace

int main(int argc, char** argv) {
  std::string program = TARVO_FREQ;
  std::string compare;
  bool modulesOnly = false;
  double seconds = 10;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      seconds = 2;
    } else if (a == "--seconds" && i + 1 < argc) {
      seconds = std::atof(argv[++i]);
    } else if (a == "--tarvo-freq" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--compare" && i + 1 < argc) {
      compare = argv[++i];
    } else if (a == "--modules-only") {
      modulesOnly = true;
    } else {
      std::fprintf(stderr,
                   "usage: bench_cli [--quick] [--seconds N] [--tarvo-freq PATH] "
                   "[--compare PATH] [--modules-only]\n");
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
  for (const Row& row : modulesOnly ? std::vector<Row>{} : rows) {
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
  std::vector<std::string> programs = {program};
  if (!compare.empty()) programs.push_back(compare);
  for (const int modules : {2, 16}) {
    failures += Modules(programs, dir, rbf, modules, seconds, seconds < 5 ? 1 : 3);
  }
  std::remove(rbf.c_str());
  rmdir(dir);
  return failures == 0 ? 0 : 1;
}
