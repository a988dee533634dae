// The overlay's layout pass, which runs on every resize step and every
// start-screen fade step: on an unchanged overlay (notices, file name and
// start screen kept) and on a resize. Goals: under 0.2 ms and under 1 ms.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/overlay/start_screen.h"
#include "kit/ui/tests/support.h"

namespace {

using namespace velk::app;

OverlayInputs inputs() {
  OverlayInputs in;
  in.client_width = 1200;
  in.client_height = 900;
  in.page_width = 1200;
  in.page_height = 860;
  in.fonts_ready = true;
  in.book_open = true;
  in.notice = std::vector<std::string>{"Last page", "There's no next book"};
  in.problem_lines = std::vector<std::string>{"Can't open the file: 012.png", "Truncated data"};
  in.file_name = "012.png";
  in.shown_rects = {{-200, -100, 1600, 1200}};
  return in;
}

void BM_OverlayPassUnchanged(benchmark::State& state) {
  velk::kit::test::TableMeasure measure;
  ViewerOverlay overlay;
  const OverlayInputs in = inputs();
  layout_overlay_tree(overlay, in, measure);
  for (auto _ : state) benchmark::DoNotOptimize(layout_overlay_tree(overlay, in, measure));
}
BENCHMARK(BM_OverlayPassUnchanged);

void BM_OverlayPassResize(benchmark::State& state) {
  velk::kit::test::TableMeasure measure;
  ViewerOverlay overlay;
  OverlayInputs in = inputs();
  layout_overlay_tree(overlay, in, measure);
  uint32_t step = 0;
  for (auto _ : state) {
    step = (step + 1) % 64;
    in.client_width = 1000 + step * 4;
    in.page_width = in.client_width;
    benchmark::DoNotOptimize(layout_overlay_tree(overlay, in, measure));
  }
}
BENCHMARK(BM_OverlayPassResize);

}  // namespace

BENCHMARK_MAIN();
