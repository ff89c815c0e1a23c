// bench_meter: the whole meter (main window, Timer2, the event loop, the real
// exchange and cycle) against the simulated module on the real steady clock.
// Prints the reading rate and the meter's overhead per exchange, the CPU share
// of the event-loop wait against the spinning wait, the delay each adds to a
// reply, and the resident memory over a long run.
#include <unistd.h>

#include <QApplication>
#include <QGuiApplication>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>

#include "app/environment.h"
#include "app/meter.h"
#include "link/transport.h"
#include "machine.h"
#include "meter_parts.h"
#include "meter_rig.h"

namespace {

using bench::Nanos;
using bench::Plan;
using std::chrono::seconds;

struct Options {
  bool quick = false;
  std::string only;     // empty: every part
  double minutes = -1;  // memory run; negative: the default
  bool help = false;
  std::string error;
};
Plan MakePlan(const Options& o) {
  const double minutes = o.minutes >= 0 ? o.minutes : (o.quick ? 0.25 : 10.0);
  const auto memory =
      std::chrono::duration_cast<Nanos>(std::chrono::duration<double>(minutes * 60.0));
  if (o.quick) return {seconds(1), 2, seconds(2), 1, 50, 2, memory};
  return {seconds(3), 3, seconds(5), 2, 250, 4, memory};
}

const char* kUsage =
    "usage: bench_meter [--quick] [--only rate|cpu|delay|memory] [--minutes N]\n"
    "  --quick      short runs of every part (a smoke run)\n"
    "  --only PART  run one part: rate, cpu, delay or memory\n"
    "  --minutes N  length of the memory run (default 10; 0.25 with --quick)\n";

Options ParseOptions(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--quick") {
      o.quick = true;
    } else if (a == "--help" || a == "-h") {
      o.help = true;
    } else if ((a == "--only" || a == "--minutes") && i + 1 < argc) {
      const std::string v = argv[++i];
      if (a == "--only") {
        if (v != "rate" && v != "cpu" && v != "delay" && v != "memory") {
          o.error = "unknown part '" + v + "'";
        }
        o.only = v;
      } else {
        char* end = nullptr;
        o.minutes = std::strtod(v.c_str(), &end);
        if (end == v.c_str() || *end != '\0' || o.minutes < 0) o.error = "bad minutes '" + v + "'";
      }
    } else {
      o.error = "unknown option '" + a + "'";
    }
  }
  return o;
}
std::string CpuModel() {
  std::ifstream in("/proc/cpuinfo");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("model name", 0) == 0) return line.substr(line.find(':') + 2);
  }
  return "unknown";
}
void PrintHeader() {
  char date[64];
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  std::strftime(date, sizeof date, "%Y-%m-%d %H:%M:%S UTC", gmtime_r(&now, &utc));
  std::printf("bench_meter  %s\n", date);
  std::printf("machine: %ld cores (nproc), %s\n", sysconf(_SC_NPROCESSORS_ONLN),
              CpuModel().c_str());
  std::printf("load average (1/5/15 min): %s\n", bench::LoadAverage().c_str());
  std::printf("Qt %s, platform %s, build %s\n", qVersion(),
              QGuiApplication::platformName().toLocal8Bit().constData(), BENCH_BUILD_TYPE);
  std::printf(
      "the meter: real window, Timer2 and event loop; simulated module on the steady "
      "clock, in-process\n\n");
}
}  // namespace

int main(int argc, char** argv) {
  const Options options = ParseOptions(argc, argv);
  if (!options.error.empty()) {
    std::fprintf(stderr, "bench_meter: %s\n%s", options.error.c_str(), kUsage);
    return 2;
  }
  if (options.help) {
    std::printf("%s", kUsage);
    return 0;
  }
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  setvbuf(stdout, nullptr, _IOLBF, 0);
  app::PrepareEnvironment();
  QApplication application(argc, argv);
  app::SetUpApplication(application);
  application.setQuitOnLastWindowClosed(false);
  PrintHeader();
  const Plan plan = MakePlan(options);

  bench::MeterRig rig;
  const bool firstOk = rig.runFor(1, Nanos(0));
  const bench::MemoryPoint first{-1, rig.cyclesEnded(), bench::ReadMemory()};
  if (!firstOk || !rig.window().module().ChannelOpen) {
    std::fprintf(stderr, "bench_meter: the meter did not start measuring\n");
    return 1;
  }
  const auto runs = [&](const char* part) { return options.only.empty() || options.only == part; };
  bool ok = true;
  if (runs("rate")) ok = bench::RunRate(rig, plan) && ok;
  if (runs("cpu")) ok = bench::RunCpu(rig, plan) && ok;
  if (runs("delay")) ok = bench::RunDelay(rig, plan) && ok;
  if (runs("memory")) ok = bench::RunMemory(rig, plan, first) && ok;
  std::printf("finished %s\n", ok ? "" : "(with stalls, see above)");
  return ok ? 0 : 1;
}
