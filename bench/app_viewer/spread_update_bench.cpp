// The spread update with nothing changed (a decode result for a page not
// shown, a notice timer) beside one that hands a new picture to the
// renderer, over the fake renderer: the unchanged update should cost a few
// lookups, well under 2 us. Compare the two times as a ratio.
#include <benchmark/benchmark.h>

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using velk::app::ViewerCore;
using velk::app::ViewerModel;
using namespace velk::app::testing;

struct Bench {
  Bench() : core(host, model()) {
    core.model().workers.renderer = std::make_unique<CountingRenderer>();
    a = solid_page(64, 96);
    b = solid_page(64, 96);
    for (size_t i = 0; i < 2; ++i) core.page_cache().decoded_pages[core.pages()[i]] = a;
    core.refresh_after_turn();
  }
  static ViewerModel model() {
    ViewerModel m;
    m.book.pages = numbered_pages(8);
    m.book.view = {0, false};
    return m;
  }
  RecordingHost host;
  ViewerCore core;
  std::shared_ptr<const velk::image::DecodedImage> a, b;
};

void BM_UpdateUnchanged(benchmark::State& state) {
  Bench bench;
  for (auto _ : state) bench.core.refresh_after_turn();
}

void BM_UpdateUploads(benchmark::State& state) {
  Bench bench;
  bool flip = false;
  for (auto _ : state) {
    flip = !flip;
    bench.core.page_cache().decoded_pages[bench.core.pages()[0]] = flip ? bench.b : bench.a;
    bench.core.refresh_after_turn();
  }
}

BENCHMARK(BM_UpdateUnchanged);
BENCHMARK(BM_UpdateUploads);

}  // namespace

BENCHMARK_MAIN();
