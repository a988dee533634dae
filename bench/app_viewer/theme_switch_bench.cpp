// A theme switch on the viewer with the GPU renderer and the help overlay
// shown: the light flag turned, every window told, the overlay drawn once
// more with the old colours for the cross-fade and rebuilt with the new
// ones; and the fade's steps to its end (a quarter second of 16 ms ticks).
// Beside them, a plain page turn on the same host, so that the switch reads
// as a number of page turns (its "turns" counter). The switch runs before
// the first frame of the new theme; it should stay within one frame (16 ms).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>

#include "app/core/book/turning.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/input/commands.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"
#include "kit/ui/theme.h"

namespace {

using namespace velk::app;

ViewerModel book() {
  ViewerModel m;
  m.book.pages = testing::numbered_pages(200);
  m.saved.config.settings.book_end = kBookEndWrap;
  for (const PageSource& p : m.book.pages) {
    m.book.cache.known_page_sizes[p] = PageSize{1200, 1800};
    m.book.cache.decoded_pages[p] = testing::solid_page(64, 96);
  }
  m.workers.renderer = std::make_unique<testing::CountingRenderer>();
  return m;
}

double turn_seconds(ViewerCore& core) {
  const auto start = std::chrono::steady_clock::now();
  constexpr int kTurns = 50;
  for (int i = 0; i < kTurns; ++i) turn_page(core, 1);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() / kTurns;
}

void BM_ThemeSwitch(benchmark::State& state) {
  testing::RecordingHost host;
  ViewerCore core(host, book());
  layout_viewer_overlay(core);
  viewer_execute_command(core, CommandId::Help);
  const double turn = turn_seconds(core);
  bool light = false;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    light = !light;
    viewer_set_light_theme(core, light);
    viewer_apply_theme(core);
  }
  const double each = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() /
                      double(std::max<int64_t>(state.iterations(), 1));
  state.counters["turns"] = turn > 0 ? each / turn : 0;
  velk::kit::set_theme_flag(0);
}
BENCHMARK(BM_ThemeSwitch)->Unit(benchmark::kMillisecond);

void BM_ThemeFadeToItsEnd(benchmark::State& state) {
  testing::RecordingHost host;
  ViewerCore core(host, book());
  layout_viewer_overlay(core);
  viewer_execute_command(core, CommandId::Help);
  bool light = false;
  uint64_t ticks = 0;
  for (auto _ : state) {
    state.PauseTiming();
    light = !light;
    viewer_set_light_theme(core, light);
    viewer_apply_theme(core);
    state.ResumeTiming();
    while (core.model().frame.theme_fade) {
      host.now += 16'000'000;
      viewer_animation_tick(core);
      ++ticks;
    }
  }
  state.counters["ticks"] = benchmark::Counter(double(ticks), benchmark::Counter::kAvgIterations);
  velk::kit::set_theme_flag(0);
}
BENCHMARK(BM_ThemeFadeToItsEnd)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
