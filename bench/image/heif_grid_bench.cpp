// How long a HEIF grid of 255 x 256 tiles that all name one extent takes to
// be refused: the tiles are read until their copies pass the coded-bytes
// budget (a 1 MiB file, so about 256 of the 65,280). The tests count that
// work; this keeps its time (VELK_BENCH_SMOKE=1: the same file, once).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "image/decode/heif_items.h"
#include "image/tests/heif_box_writer.h"

namespace {

namespace heif_test = velk::image::heif_test;

std::vector<uint8_t> shared_extent_grid() {
  heif_test::File f;
  f.brand = "avif";
  f.properties = {heif_test::ispe(256 * 4, 256 * 4), heif_test::ispe(4, 4)};
  f.items.push_back(heif_test::Item{.id = 1, .type = "grid", .data = heif_test::grid_data(255, 256, 1024, 1020),
                                    .properties = {1}, .infe_version = 3});
  heif_test::Reference dimg{"dimg", 1, {}};
  for (uint32_t i = 0; i < 255 * 256; ++i) {
    f.items.push_back(heif_test::Item{.id = 2 + i, .type = "av01", .properties = {2},
                                      .extents = std::vector<std::pair<uint64_t, uint64_t>>{{0, 0}},
                                      .infe_version = 3});
    dimg.to.push_back(2 + i);
  }
  f.references.push_back(dimg);
  f.iloc_version = 2;
  f.wide_ids = true;
  return f.build();
}

void BM_SharedExtentGridRefused(benchmark::State& state) {
  static const std::vector<uint8_t> file = shared_extent_grid();
  for (auto _ : state) {
    auto r = velk::image::prepare_heif_image(file);
    if (r) state.SkipWithError("the grid was not refused");
    benchmark::DoNotOptimize(r);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}

}  // namespace

BENCHMARK(BM_SharedExtentGridRefused)->Unit(benchmark::kMillisecond)->Iterations(std::getenv("VELK_BENCH_SMOKE") ? 1 : 5);

BENCHMARK_MAIN();
