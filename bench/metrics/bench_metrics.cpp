// The cost of --metrics: what the reading loop pays per reading (one update
// of the board under its lock, alone and while another thread renders the
// page without pause), and what one scrape costs to render, for one module
// and for sixteen.
#include <benchmark/benchmark.h>

#include <atomic>
#include <string>
#include <thread>

#include "metrics/module_record.h"

namespace {

engine::Reading OkReading() {
  engine::Reading r;
  r.status = engine::ReadingStatus::Ok;
  engine::SetCount(r, Freq_Cnt::GateCode1ms, 12345);
  r.utcMicros = 1781621103242868;
  return r;
}

void BM_BoardAdd(benchmark::State& state) {
  metrics::Board board;
  const std::size_t module = board.addModule("TV2C0001", 0.0);
  const engine::Reading reading = OkReading();
  double t = 0;
  for (auto _ : state) {
    board.add(module, reading, t, true);
    t += 0.001;
  }
}
BENCHMARK(BM_BoardAdd);

// The worst a scraper can do to the loop: render again and again.
void BM_BoardAddWhileRendered(benchmark::State& state) {
  metrics::Board board;
  const std::size_t module = board.addModule("TV2C0001", 0.0);
  const engine::Reading reading = OkReading();
  std::atomic<bool> done = false;
  std::thread scraper([&] {
    while (!done) benchmark::DoNotOptimize(board.render(1.0));
  });
  double t = 0;
  for (auto _ : state) {
    board.add(module, reading, t, true);
    t += 0.001;
  }
  done = true;
  scraper.join();
}
BENCHMARK(BM_BoardAddWhileRendered)->UseRealTime();

void BM_Render(benchmark::State& state) {
  metrics::Board board;
  const engine::Reading reading = OkReading();
  for (int i = 0; i < state.range(0); ++i) {
    const std::size_t module = board.addModule("TV2C000" + std::to_string(i), 0.0);
    for (int k = 0; k < 1000; ++k) board.add(module, reading, k * 0.001, true);
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::string page = board.render(1.0);
    bytes = page.size();
    benchmark::DoNotOptimize(page);
  }
  state.counters["page_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_Render)->Arg(1)->Arg(16);

}  // namespace
