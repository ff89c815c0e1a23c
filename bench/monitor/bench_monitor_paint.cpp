// bench_monitor_paint: the monitor's three plots painted off screen from a
// feed, at the sizes they have in a 1366 x 768 window.
//
//   QT_QPA_PLATFORM=offscreen bench_monitor_paint [N [DIR]]
//
// N readings (default 3,600,000: an hour at the 1 ms gate) of a 10 MHz source
// with jitter go into a feed; each plot then paints 60 frames into an image
// (trend over the last minute, histogram of the last minute, OADEV). Prints
// the CPU time of a frame per plot, best and median, and the share of a core
// that 20 frames a second of all three would take. With DIR, writes the last
// frame of each as DIR/trend.png, histogram.png and stability.png to look at.
#include <time.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "monitor/feed.h"
#include "monitor/histogram_view.h"
#include "monitor/stability_view.h"
#include "monitor/trend_view.h"

namespace {

double CpuUs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
}

void Fill(monitor::Feed& feed, uint64_t n) {
  std::mt19937_64 rng(5);
  std::normal_distribution<double> noise;
  double carry = 0;
  engine::Reading r;
  for (uint64_t i = 0; i < n; ++i) {
    carry += 10000.0 + 0.4 * noise(rng);
    const double whole = std::floor(carry);
    carry -= whole;
    r.sequence = i + 1;
    r.elapsedSeconds = 0.00108 * static_cast<double>(i);
    engine::SetCount(r, Freq_Cnt::GateCode1ms, static_cast<uint32_t>(whole));
    r.status = engine::ReadingStatus::Ok;
    feed.add(r);
  }
}

// Median CPU time of a frame in microseconds, printed with the best.
double Paint(const char* name, QWidget& view, QSize size, const char* folder) {
  view.resize(size);
  QImage image(size, QImage::Format_ARGB32_Premultiplied);
  std::vector<double> us;
  for (int i = 0; i < 60; ++i) {
    const double start = CpuUs();
    view.render(&image);
    us.push_back(CpuUs() - start);
  }
  if (folder != nullptr) image.save(QString::fromLocal8Bit(folder) + '/' + name + ".png");
  std::sort(us.begin(), us.end());
  std::printf("  %-10s %4d x %-4d best %8.1f us   median %8.1f us\n", name, size.width(),
              size.height(), us.front(), us[us.size() / 2]);
  return us[us.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  const uint64_t n = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 3'600'000;
  monitor::Feed feed;
  Fill(feed, n);
  std::printf("%llu readings in the feed; one frame of each plot:\n",
              static_cast<unsigned long long>(n));
  monitor::TrendView trend;
  trend.setFeed(&feed);
  trend.setSpan(monitor::Span::Last1min);
  monitor::HistogramView histogram;
  histogram.setFeed(&feed);
  monitor::StabilityView stability;
  stability.setFeed(&feed);
  const char* folder = argc > 2 ? argv[2] : nullptr;
  double frame = Paint("trend", trend, QSize(900, 300), folder);
  frame += Paint("histogram", histogram, QSize(440, 280), folder);
  frame += Paint("stability", stability, QSize(440, 280), folder);
  std::printf("all three: %.1f us a frame; at 20 frames a second %.1f %% of a core\n", frame,
              frame * 20 / 1e4);
  return 0;
}
