// bench_monitor: a day of readings at the 1 ms gate through the monitor's
// feed, as fast as it takes them, then what one frame of the views asks of it.
//
//   bench_monitor [N]   N readings (default 80,000,000: 24 h at about 925 a second)
//
// The readings are those of a 10 MHz source counted through a 1 ms gate
// (1 kHz steps) with jitter and a slow drift, 1.08 ms apart, a time-out
// every 20,000,000 (each starts a new run for the stability). Prints the CPU
// time add() takes a reading, the resident memory (peak and now, from
// /proc/self/status), and the CPU time of each query of a frame: trend at
// 1000 columns, histogram, stability and statistics for every window (best
// and median of 21 frames).
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "monitor/feed.h"

namespace {

constexpr double Spacing = 0.00108;

// CPU time of this thread: the machine may be shared, so wall time would
// count the other programs' turns too.
double CpuNs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e9 + static_cast<double>(t.tv_nsec);
}

// VmHWM (peak) or VmRSS (now) in MB.
double StatusMb(const std::string& key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(key + ":", 0) == 0) return std::atof(line.c_str() + key.size() + 1) / 1024.0;
  }
  return 0;
}

// Counts of the source through the 1 ms gate, made once and used in turn.
std::vector<uint32_t> Counts() {
  std::vector<uint32_t> counts(1 << 20);
  std::mt19937_64 rng(20261216);
  std::normal_distribution<double> noise;
  double carry = 0;
  for (uint32_t& c : counts) {
    carry += 10000.0 + 0.4 * noise(rng);
    const double whole = std::floor(carry);
    carry -= whole;
    c = static_cast<uint32_t>(whole);
  }
  return counts;
}

double Feed(monitor::Feed& feed, uint64_t n) {
  const std::vector<uint32_t> counts = Counts();
  engine::Reading r;
  const double start = CpuNs();
  for (uint64_t i = 0; i < n; ++i) {
    r.sequence = i + 1;
    r.elapsedSeconds = Spacing * static_cast<double>(i);
    if (i % 20'000'000 == 19'999'999) {
      engine::SetGate(r, Freq_Cnt::GateCode1ms);
      r.status = engine::ReadingStatus::Timeout;
    } else {
      // A drift of 1 Hz an hour on top of the counts.
      engine::SetCount(r, Freq_Cnt::GateCode1ms, counts[i % counts.size()]);
      r.frequencyHz += r.elapsedSeconds / 3600.0;
      r.status = engine::ReadingStatus::Ok;
    }
    feed.add(r);
  }
  return (CpuNs() - start) / static_cast<double>(n);
}

template <typename Query>
void Time(const char* what, const Query& query) {
  std::vector<double> us;
  for (int i = 0; i < 21; ++i) {
    const double start = CpuNs();
    query();
    us.push_back((CpuNs() - start) / 1000.0);
  }
  std::sort(us.begin(), us.end());
  std::printf("  %-34s best %9.1f us   median %9.1f us\n", what, us.front(), us[us.size() / 2]);
}

void Frame(const monitor::Feed& feed) {
  const monitor::Span spans[] = {monitor::Span::Last10s, monitor::Span::Last1min,
                                 monitor::Span::Last10min, monitor::Span::Last1h,
                                 monitor::Span::All};
  const double end = feed.lastElapsed();
  std::size_t sink = 0;
  for (const monitor::Span span : spans) {
    const std::string name(monitor::SpanName(span));
    const double from =
        span == monitor::Span::All ? feed.firstElapsed() : end - monitor::SpanSeconds(span);
    Time(("trend " + name + ", 1000 columns").c_str(),
         [&] { sink += feed.trend(from, end, 1000).size(); });
    Time(("histogram " + name + ", 60 bins").c_str(),
         [&] { sink += feed.histogram(span, 60).counts.size(); });
    Time(("statistics " + name).c_str(), [&] { sink += feed.stats(span).count; });
  }
  for (const monitor::Deviation d :
       {monitor::Deviation::Oadev, monitor::Deviation::Mdev, monitor::Deviation::Ohdev}) {
    Time(("stability " + std::string(monitor::DeviationName(d))).c_str(),
         [&] { sink += feed.stability(d).size(); });
  }
  Time("whole frame (all of the above)", [&] {
    for (const monitor::Span span : spans) {
      const double from =
          span == monitor::Span::All ? feed.firstElapsed() : end - monitor::SpanSeconds(span);
      sink += feed.trend(from, end, 1000).size();
      sink += feed.histogram(span, 60).counts.size();
      sink += feed.stats(span).count;
    }
    sink += feed.stability(monitor::Deviation::Oadev).size();
  });
  if (sink == 0) std::printf("(nothing computed)\n");
}

}  // namespace

int main(int argc, char** argv) {
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 80'000'000;
  const double before = StatusMb("VmRSS");
  monitor::Feed feed;
  const double ns = Feed(feed, n);
  std::printf("%llu readings (%.1f h at %.2f ms), %llu time-outs\n",
              static_cast<unsigned long long>(feed.readings()), feed.lastElapsed() / 3600,
              Spacing * 1e3, static_cast<unsigned long long>(feed.timeouts()));
  std::printf("add(): %.1f ns of CPU time a reading\n", ns);
  std::printf("resident memory: peak %.1f MB, now %.1f MB (%.1f MB before the feed)\n",
              StatusMb("VmHWM"), StatusMb("VmRSS"), before);
  const monitor::Stats all = feed.stats(monitor::Span::All);
  std::printf("all: mean %.4f Hz, sd %.4f Hz, drift %.3g Hz/s\n", all.mean, all.stddev,
              all.driftHzPerSecond);
  const auto points = feed.stability(monitor::Deviation::Oadev);
  if (!points.empty()) {
    std::printf("OADEV at tau0 %.3g s: %.3e [%.3e, %.3e], longest tau %.4g s\n", points[0].tau,
                points[0].value, points[0].lower, points[0].upper, points.back().tau);
  }
  std::printf("one frame's queries:\n");
  Frame(feed);
  return 0;
}
