// Playing an animated WebP whose frames change a small part of a large
// canvas (3000 x 2000, 12 frames; VELK_BENCH_SMOKE=1: 400 x 300), made here
// with convert and img2webp: our frame source, which hands over a copy of
// each composited canvas with its opaque flag, next to the demux library's
// own animation decoder stepping through the same frames without a copy, in
// the same run. The ratio is what the copy and the check cost on top of the
// library's compositing.
#include <webp/demux.h>

#include <memory>
#include <string>

#include "bench/common/compare.h"
#include "image/decode/webp.h"

namespace {

struct Input {
  velk::bench::Scratch dir{"webp-anim"};
  std::shared_ptr<const std::vector<uint8_t>> file;
  int frames = 12;
};

const Input& input() {
  static const Input in = [] {
    Input r;
    const bool smoke = velk::bench::smoke();
    const std::string size = smoke ? "400x300" : "3000x2000";
    const int box = smoke ? 20 : 200;
    std::string c = "convert -seed 4 -size " + std::string(smoke ? "100x75" : "750x500") + " plasma: -resize " +
                    size + "! base.ppm";
    for (int i = 0; i < r.frames; ++i) {
      const int x = i * box, y = i * box / 2;
      c += " && convert base.ppm -fill red -draw 'rectangle " + std::to_string(x) + "," + std::to_string(y) + " " +
           std::to_string(x + box) + "," + std::to_string(y + box) + "' f" + std::to_string(100 + i) + ".ppm";
    }
    c += " && img2webp -lossy -q 60 -m 0 -d 100 f1*.ppm -o anim.webp";
    if (!r.dir.make(c)) return r;
    if (auto data = r.dir.read("anim.webp")) r.file = std::make_shared<const std::vector<uint8_t>>(std::move(*data));
    return r;
  }();
  return in;
}

void BM_WebpFrames_Velk(benchmark::State& state) {
  const Input& in = input();
  if (!in.file) return state.SkipWithError("img2webp could not make the file");
  for (auto _ : state) {
    auto source = velk::image::open_webp_animation(in.file);
    if (!source) return state.SkipWithError(source.error().text.c_str());
    for (int n = 0; n < in.frames; ++n) {
      auto frame = (*source)->next_frame();
      if (!frame || !*frame) return state.SkipWithError("a frame did not decode");
      benchmark::DoNotOptimize((*frame)->image.pixels.data());
    }
  }
}

void BM_WebpFrames_Library(benchmark::State& state) {
  const Input& in = input();
  if (!in.file) return state.SkipWithError("img2webp could not make the file");
  WebPAnimDecoderOptions options;
  WebPAnimDecoderOptionsInit(&options);
  options.color_mode = MODE_bgrA;
  options.use_threads = 0;
  const WebPData data{in.file->data(), in.file->size()};
  for (auto _ : state) {
    WebPAnimDecoder* dec = WebPAnimDecoderNew(&data, &options);
    if (!dec) return state.SkipWithError("the library could not open the file");
    for (int n = 0; n < in.frames; ++n) {
      uint8_t* canvas = nullptr;
      int timestamp = 0;
      if (!WebPAnimDecoderGetNext(dec, &canvas, &timestamp)) break;
      benchmark::DoNotOptimize(canvas);
    }
    WebPAnimDecoderDelete(dec);
  }
}

BENCHMARK(BM_WebpFrames_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WebpFrames_Library)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  input();
  return velk::bench::run_compared(argc, argv, {{"BM_WebpFrames_Velk", "BM_WebpFrames_Library"}});
}
