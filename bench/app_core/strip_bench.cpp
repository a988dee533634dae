// The strip and spread arithmetic a frame or a page change costs: the
// spreads of a 20,000-page book with the current one found, one strip frame
// over 2,000 pages (visible pages, their decode sizes, one glide step), and
// the tiles of a 60,000-pixel-tall page.
#include <benchmark/benchmark.h>

#include "app/core/book/turning.h"
#include "app/core/command/motion.h"
#include "app/core/loading/page_pieces.h"
#include "app/core/loading/strip_plan.h"

namespace {

using namespace velk::app;

void BM_spreads_20000_pages(benchmark::State& state) {
  for (auto _ : state) {
    const SpreadList list = pair_pages(20000, 0, true, 12345, [](uint64_t page) { return page % 37 == 5; });
    benchmark::DoNotOptimize(spread_index_of(list.spreads, 12345));
  }
}
BENCHMARK(BM_spreads_20000_pages);

void BM_strip_frame_2000_pages(benchmark::State& state) {
  std::vector<StripPageSize> sizes;
  for (uint32_t i = 0; i < 2000; ++i) sizes.push_back(StripPageSize{1, 800, 1200 + i % 900});
  const StripLayout layout = make_strip_layout(sizes, PageSize{1000, 800}, ViewFit{FitMode::Width});
  ScrollMotion motion{MotionKind::Glide, 1e9f, 0, 0.0};
  double now = 0;
  for (auto _ : state) {
    const std::vector<StripPage> shown = strip_visible_pages(layout, StripPosition{1500, 300}, 0);
    for (const StripPage& p : shown)
      benchmark::DoNotOptimize(strip_decode_size(sizes[p.page], 1000, FitMode::Width, 1, 1, PageSize{800, 1200}));
    now += 0.016;
    benchmark::DoNotOptimize(scroll_motion_step(motion, now));
  }
}
BENCHMARK(BM_strip_frame_2000_pages);

void BM_page_pieces_60000_tall(benchmark::State& state) {
  for (auto _ : state)
    benchmark::DoNotOptimize(piece_tiles(ImageRect{0, 0, 3000, 60000}, PageSize{3000, 60000}, 1500, 30000));
}
BENCHMARK(BM_page_pieces_60000_tall);

}  // namespace

BENCHMARK_MAIN();
