// Area-average downscaling of a 6000x4000 photo to 1500x1000 (600x400 to
// 150x100 with VELK_BENCH_SMOKE=1) on 1, 2, 4 and 8 workers, beside
// ImageMagick's box scaling (`convert ... -scale`), a whole process per run as
// a user would start it. Rates are source megapixels per second.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <string>

#include <fmt/format.h>

#include "image/internal/scale.h"
#include "image/scale.h"
#include "kit/core/os.h"

namespace {

struct Sizes {
  uint32_t width, height, target_width, target_height;
};

Sizes sizes() {
  if (std::getenv("VELK_BENCH_SMOKE")) return {600, 400, 150, 100};
  return {6000, 4000, 1500, 1000};
}

// A photo-like picture: smooth gradients with noise, opaque.
const velk::image::DecodedImage& picture() {
  static const velk::image::DecodedImage image = [] {
    const Sizes s = sizes();
    velk::image::DecodedImage img;
    img.full_width = img.stored_width = s.width;
    img.full_height = img.stored_height = s.height;
    img.opaque = true;
    img.pixels.resize(size_t(s.width) * s.height * 4);
    std::minstd_rand rng(7);
    uint8_t* p = img.pixels.data();
    for (uint32_t y = 0; y < s.height; ++y)
      for (uint32_t x = 0; x < s.width; ++x, p += 4) {
        const uint32_t noise = rng() & 15;
        p[0] = static_cast<uint8_t>((x * 255 / s.width + noise) & 255);
        p[1] = static_cast<uint8_t>((y * 255 / s.height + noise) & 255);
        p[2] = static_cast<uint8_t>(((x + y) * 127 / s.height) & 255);
        p[3] = 255;
      }
    return img;
  }();
  return image;
}

void set_rate(benchmark::State& state) {
  const Sizes s = sizes();
  state.counters["MP/s"] = benchmark::Counter(double(s.width) * s.height / 1e6 * double(state.iterations()),
                                              benchmark::Counter::kIsRate);
}

void BM_ResizeArea(benchmark::State& state) {
  const Sizes s = sizes();
  const auto& img = picture();
  const auto workers = static_cast<unsigned>(state.range(0));
  for (auto _ : state)
    benchmark::DoNotOptimize(velk::image::scale_detail::resize_area(img, s.target_width, s.target_height, workers));
  set_rate(state);
}
BENCHMARK(BM_ResizeArea)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_ImageMagickScale(benchmark::State& state) {
  const Sizes s = sizes();
  const std::string dir = velk::os::temp_dir();
  const std::string in = fmt::format("{}/velk-scale-bench-{}.rgba", dir, velk::os::process_id());
  const std::string out = fmt::format("{}/velk-scale-bench-{}-out.rgba", dir, velk::os::process_id());
  if (!velk::os::write_file_atomic(in, picture().pixels).ok()) {
    state.SkipWithError("cannot write the input picture");
    return;
  }
  const std::string command =
      fmt::format("convert -size {}x{} -depth 8 rgba:'{}' -scale {}x{} rgba:'{}' >/dev/null 2>&1", s.width, s.height,
                  in, s.target_width, s.target_height, out);
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("ImageMagick's convert is not available");
      break;
    }
  }
  set_rate(state);
  (void)velk::os::remove_file(in);
  (void)velk::os::remove_file(out);
}
BENCHMARK(BM_ImageMagickScale)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
