// A bottom-bar thumbnail made from a decoded 12 MP page (4000 x 3000) on the
// UI thread: the area scaler to 96 x 72 and the map insertion. Goal: well
// under one 16 ms frame, so the bar never costs one.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/pages/preupload.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using namespace velk::app;

void BM_Thumbnail12MP(benchmark::State& state) {
  testing::RecordingHost host;
  host.width = 1600;
  ViewerModel m;
  m.book.pages = testing::numbered_pages(1);
  m.saved.config.settings.ui_scale = 100;
  ViewerCore core(host, std::move(m));
  const DecodedPage page{testing::solid_page(4000, 3000, 255, state.range(0)), nullptr};
  for (auto _ : state) viewer_make_thumbnail(core, core.pages()[0], page);
  benchmark::DoNotOptimize(core.model().book.thumbnails.size());
}
BENCHMARK(BM_Thumbnail12MP)->Arg(1)->Arg(6)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
