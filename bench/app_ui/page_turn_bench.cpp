// One page turn of the viewer on a 500-page book: turn_page and the sequence
// after the change (fit, title, cache plan, view update) over a recording
// host and renderer. The loader's queue is emptied after each turn, as the
// loader threads would take the jobs.
#include <benchmark/benchmark.h>

#include "app/core/book/turning.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace {

using namespace velk::app;

void turn_book(benchmark::State& state, uint8_t layout) {
  testing::RecordingHost host;
  ViewerModel m;
  m.book.pages = testing::numbered_pages(500);
  m.book.view.layout = layout;
  m.saved.config.settings.book_end = kBookEndWrap;
  PageMap<std::shared_ptr<const velk::image::DecodedImage>> images;
  for (const PageSource& p : m.book.pages) {
    m.book.cache.known_page_sizes[p] = PageSize{1200, 1800};
    images[p] = testing::solid_page(64, 96);
  }
  m.workers.renderer = std::make_unique<testing::CountingRenderer>();
  ViewerCore core(host, std::move(m));
  uint64_t turns = 0;
  for (auto _ : state) {
    turn_page(core, 1);
    // Every page the plan asked for arrives decoded before the next turn.
    PageCache& cache = core.page_cache();
    for (const PageSource& p : take_queued_requests(*cache.loader_queue)) cache.decoded_pages[p] = images.at(p);
    cache.pages_in_flight.clear();
    ++turns;
  }
  state.counters["uploads"] = double(static_cast<testing::CountingRenderer&>(*core.model().workers.renderer).uploads);
  state.counters["turns"] = double(turns);
}

void BM_TurnSinglePage(benchmark::State& state) { turn_book(state, kLayoutSingle); }
void BM_TurnTwoPages(benchmark::State& state) { turn_book(state, 0); }
BENCHMARK(BM_TurnSinglePage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TurnTwoPages)->Unit(benchmark::kMicrosecond);

}  // namespace
BENCHMARK_MAIN();
