// bench_stability: the analyze path on a long log, timed stage by stage.
//
//   bench_stability [N]                  N readings (default 1,000,000) of a 1 ms-gate CSV
//                                        log made in memory: parse, statistics and the
//                                        octave table of ADEV/OADEV/MDEV/OHDEV/TOTDEV with
//                                        noise identification and edf, five times
//   bench_stability --write N FILE       writes such a log to FILE
//   bench_stability --command FILE ...   runs the analyze command core on FILE (for
//                                        /usr/bin/time -v: the peak memory of a whole run)
//
// Prints the best and the median of the five timings and the peak resident
// memory of the process (getrusage).
#include <sys/resource.h>

#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "cli/analyze_command.h"
#include "engine/log_reader.h"
#include "stability/analysis.h"

namespace {

using Clock = std::chrono::steady_clock;

// A 12.3 MHz oscillator with white and random-walk frequency noise and a slow
// drift, counted through a 1 ms gate every 11 ms; one timeout near the start.
std::string MakeLog(std::size_t n) {
  std::string text =
      "seq,time_utc,elapsed_s,gate_code,gate_s,count,frequency_hz,resolution_hz,status\n";
  text.reserve(n * 80);
  std::mt19937_64 rng(20261216);
  std::normal_distribution<double> noise;
  double walk = 0;
  double carry = 0;
  char row[160];
  for (std::size_t i = 1; i <= n; ++i) {
    const double t = 0.011 * static_cast<double>(i) + 2e-5 * noise(rng);
    walk += 0.02 * noise(rng);
    const double f = 12.3e6 + 3.0 * noise(rng) + walk + 1e-3 * t;
    carry += f * 0.001;
    const double whole = std::floor(carry);
    carry -= whole;
    const auto count = static_cast<long long>(whole);
    const int micro = static_cast<int>(std::fmod(t, 1.0) * 1e6);
    const int second = static_cast<int>(t) % 60;
    const int written =
        i == 100
            ? std::snprintf(row, sizeof row,
                            "%zu,2026-12-16T06:00:%02d.%06dZ,%.6f,176,0.001,,,1000,timeout\n", i,
                            second, micro, t)
            : std::snprintf(row, sizeof row,
                            "%zu,2026-12-16T06:00:%02d.%06dZ,%.6f,176,0.001,%lld,%lld000,1000,ok\n",
                            i, second, micro, t, count, count);
    text.append(row, static_cast<std::size_t>(written));
  }
  return text;
}

double Ms(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

long PeakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

int Benchmark(std::size_t n) {
  const std::string text = MakeLog(n);
  std::printf("%zu readings, %.1f MB of CSV\n", n, static_cast<double>(text.size()) / 1e6);
  std::vector<double> parse;
  std::vector<double> analyse;
  std::vector<double> total;
  std::size_t rows = 0;
  for (int repeat = 0; repeat < 5; ++repeat) {
    const auto t0 = Clock::now();
    engine::LogResult log = engine::ParseLog(text);
    const auto t1 = Clock::now();
    if (!log.ok()) {
      std::fprintf(stderr, "%s\n", log.error.c_str());
      return 1;
    }
    stability::AnalysisOptions options;
    options.kinds = {stability::Kind::Adev, stability::Kind::Oadev, stability::Kind::Mdev,
                     stability::Kind::Ohdev, stability::Kind::Totdev};
    const stability::AnalysisResult a = stability::Analyze(std::move(log.log), options);
    const std::string out = stability::FormatText(a.analysis);
    const auto t2 = Clock::now();
    if (!a.ok()) {
      std::fprintf(stderr, "%s\n", a.error.c_str());
      return 1;
    }
    rows = a.analysis.table.size();
    parse.push_back(Ms(t1 - t0));
    analyse.push_back(Ms(t2 - t1));
    total.push_back(Ms(t2 - t0));
  }
  const auto report = [](const char* what, std::vector<double> v) {
    std::sort(v.begin(), v.end());
    std::printf("  %-44s best %8.1f ms   median %8.1f ms\n", what, v.front(), v[v.size() / 2]);
  };
  report("parse", parse);
  report("statistics + octave 5 deviations + text", analyse);
  report("total", total);
  std::printf("  octave taus: %zu (m = 1 .. %zu)\n", rows, std::size_t{1} << (rows - 1));
  std::printf("  peak resident memory: %ld kB\n", PeakKb());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "--write") {
    std::ofstream(args[2], std::ios::binary) << MakeLog(std::stoul(args[1]));
    return 0;
  }
  if (!args.empty() && args[0] == "--command") {
    QStringList arguments{QStringLiteral("tarvo-freq analyze")};
    for (std::size_t i = 1; i < args.size(); ++i) arguments << QString::fromStdString(args[i]);
    const auto t0 = Clock::now();
    const int status = cli::RunAnalyzeCommand(arguments);
    std::fprintf(stderr, "analyze: exit %d, %.1f ms, peak resident memory %ld kB\n", status,
                 Ms(Clock::now() - t0), PeakKb());
    return status;
  }
  return Benchmark(args.empty() ? 1000000 : std::stoul(args[0]));
}
