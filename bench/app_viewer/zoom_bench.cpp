// A zoom step and a wheel scroll step with their follow-up (pan clamp, cache
// plan, relayout, title, cursor) on a 500-page book of known sizes, paged and
// in the webtoon strip, over the fake host. The goal is well under 1 ms each.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/input/zoom.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using namespace velk::app;
using namespace velk::app::testing;

struct Bench {
  explicit Bench(uint8_t layout) : core(host, model(layout)) {}
  static ViewerModel model(uint8_t layout) {
    ViewerModel m;
    m.book.pages = numbered_pages(500);
    for (size_t i = 0; i < m.book.pages.size(); ++i)
      m.book.cache.known_page_sizes[m.book.pages[i]] = PageSize{1200, uint32_t(1600 + (i % 7) * 100)};
    m.book.current = 250;
    m.book.view.layout = layout;
    m.saved.config.settings.wheel_pause = 0;
    return m;
  }
  RecordingHost host;
  ViewerCore core;
};

void BM_ZoomStep(benchmark::State& state) {
  Bench bench(kLayoutSingle);
  int direction = 1;
  for (auto _ : state) {
    viewer_zoom_step(bench.core, direction, PanOffset{300, 200});
    if (bench.core.model().book.fit.zoom >= 4.0f) direction = -1;
    if (bench.core.model().book.fit.fit == FitMode::Window) direction = 1;
  }
}

void BM_WheelStep(benchmark::State& state) {
  Bench bench(state.range(0) ? kLayoutWebtoon : kLayoutSingle);
  viewer_set_fit_mode(bench.core, FitMode::Width);
  bool forward = true;
  for (auto _ : state) {
    viewer_scroll_step(bench.core, forward);
    // The glide is the tick's to run: jump to its end so the next step moves.
    if (const ScrollMotion& g = bench.core.model().zoom.scroll.motion; g.kind == MotionKind::Glide)
      bench.core.model().book.fit.pan_y -= g.distance;
    const uint64_t page = bench.core.model().book.current;
    if (page >= 400) forward = false;
    if (page <= 100) forward = true;
  }
}

BENCHMARK(BM_ZoomStep);
BENCHMARK(BM_WheelStep)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
