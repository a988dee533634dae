// The webtoon strip's refresh over a 2000-page book on the fakes, beside the
// visible-page listing alone in the same run: the refresh should stay well
// under 0.3 ms, most of it the layout of 2000 page sizes. Compare the two.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using velk::app::StripPosition;
using velk::app::ViewerCore;
using velk::app::ViewerModel;
using namespace velk::app::testing;

size_t page_count() { return std::getenv("VELK_BENCH_SMOKE") ? 50 : 2000; }

struct Bench {
  Bench() : core(host, model()) {
    core.model().workers.renderer = std::make_unique<CountingRenderer>();
    set_strip_position(core.model(), StripPosition{page_count() / 2, 100});
  }
  static ViewerModel model() {
    ViewerModel m;
    m.book.pages = numbered_pages(page_count());
    m.book.view.layout = velk::app::kLayoutWebtoon;
    const auto image = solid_page(8, 8);
    for (const auto& p : m.book.pages) {
      m.book.cache.known_page_sizes[p] = {800, 1200};
      m.book.cache.decoded_pages[p] = image;
    }
    return m;
  }
  RecordingHost host;
  ViewerCore core;
};

void BM_StripRefresh(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) bench.core.refresh_strip_batched();
}

void BM_StripVisiblePages(benchmark::State& state) {
  Bench bench;
  const velk::app::StripLayout layout = velk::app::strip_layout_now(bench.core);
  for (auto _ : state)
    benchmark::DoNotOptimize(velk::app::strip_visible_pages(layout, strip_position(bench.core.model()), 0));
}

BENCHMARK(BM_StripRefresh)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StripVisiblePages)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
