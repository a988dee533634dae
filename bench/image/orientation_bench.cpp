// Turning a decoded photo upright (EXIF orientation 6, a quarter turn) as the
// loader does for every camera page. The comparison is the plain rotation
// loop one would write otherwise: one thread, row by row over the output.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "image/orientation.h"

namespace {

bool smoke() { return std::getenv("VELK_BENCH_SMOKE") != nullptr; }
uint32_t width() { return smoke() ? 256 : 4000; }
uint32_t height() { return smoke() ? 192 : 3000; }

std::vector<uint8_t> photo() {
  std::vector<uint8_t> px(size_t(width()) * height() * 4);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 2654435761u >> 24);
  return px;
}

void BM_OrientBgra8Rotate90(benchmark::State& state) {
  const auto src = photo();
  for (auto _ : state) benchmark::DoNotOptimize(velk::image::orient_bgra8_pixels(6, src, width(), height()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_OrientBgra8Rotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PlainLoopRotate90(benchmark::State& state) {
  const auto src = photo();
  const size_t w = width(), h = height();
  for (auto _ : state) {
    std::vector<uint8_t> out(src.size());
    for (size_t y = 0; y < w; ++y)
      for (size_t x = 0; x < h; ++x) std::memcpy(&out[(y * h + x) * 4], &src[((h - 1 - x) * w + y) * 4], 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_PlainLoopRotate90)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OrientBgra8Mirror(benchmark::State& state) {
  const auto src = photo();
  for (auto _ : state) benchmark::DoNotOptimize(velk::image::orient_bgra8_pixels(2, src, width(), height()));
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(src.size()));
}
BENCHMARK(BM_OrientBgra8Mirror)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
