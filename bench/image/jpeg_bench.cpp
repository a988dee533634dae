// JPEG decoding speed: decode_jpeg of a 24-megapixel file (made here with
// convert; VELK_BENCH_SMOKE=1: 600 x 400) at full size and at 1/4, next to
// libjpeg-turbo's own djpeg on the same file (the whole process, writing to
// /dev/null) and to a bare TurboJPEG decode into memory, in the same run.
// Only a decoder that hands over a fresh picture pays for its memory pages,
// so the fresh-picture TurboJPEG run is the like-for-like figure; a decode
// whose canvas comes back to the pool after each page is set beside the
// reused-buffer TurboJPEG run.
#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/canvas.h"
#include "image/decode/jpeg.h"

namespace {

using velk::bench::Bytes;

struct Input {
  velk::bench::Scratch dir;
  Bytes file;
  uint32_t width = 0, height = 0;
  bool ok = false;
};

const Input& input() {
  static const Input in = [] {
    Input r{velk::bench::Scratch("jpeg")};
    r.width = velk::bench::smoke() ? 600 : 6000;
    r.height = velk::bench::smoke() ? 400 : 4000;
    const std::string size = std::to_string(r.width) + "x" + std::to_string(r.height);
    const std::string make = "convert -seed 3 -size " + std::to_string(r.width / 8) + "x" +
                             std::to_string(r.height / 8) + " plasma: -resize " + size +
                             "! -attenuate 0.4 +noise Gaussian -quality 90 -sampling-factor 2x2 big.jpg";
    if (!r.dir.make(make)) return r;
    auto data = r.dir.read("big.jpg");
    if (!data) return r;
    r.file = std::move(*data);
    r.ok = true;
    return r;
  }();
  return in;
}

void BM_DecodeJpeg(benchmark::State& state, uint32_t denom) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  velk::image::DecodeCall call;
  if (denom > 1) call.target = {1, in.width / denom, in.height / denom};
  velk::bench::decode_loop(state, [&] { return velk::image::decode_jpeg(in.file, call); });
}

// Page turns through pages of one size: each picture's pixels go back to
// the canvas pool when it is done with, as the viewer hands back a page.
void BM_DecodeJpegRecycled(benchmark::State& state, uint32_t denom) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  velk::image::DecodeCall call;
  if (denom > 1) call.target = {1, in.width / denom, in.height / denom};
  for (auto _ : state) {
    auto img = velk::image::decode_jpeg(in.file, call);
    if (!img) return state.SkipWithError(img.error().text.c_str());
    benchmark::DoNotOptimize(img->pixels.data());
    velk::image::recycle_canvas(std::move(img->pixels));
  }
  velk::image::drop_recycled_canvases();
}

void BM_Djpeg(benchmark::State& state, uint32_t denom) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  velk::bench::command_loop(
      state, "djpeg -scale 1/" + std::to_string(denom) + " -outfile /dev/null " + in.dir.arg("big.jpg"), "djpeg");
}

// TurboJPEG into a reused buffer (the library's own speed, no process), or
// into a fresh zeroed picture each time, as a decoder hands one over.
void BM_TurboJpeg(benchmark::State& state, uint32_t denom, bool fresh) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  tjhandle tj = tjInitDecompress();
  const int w = int((in.width + denom - 1) / denom), h = int((in.height + denom - 1) / denom);
  std::vector<uint8_t> out(size_t(w) * h * 4);
  for (auto _ : state) {
    if (fresh) out = std::vector<uint8_t>(size_t(w) * h * 4);
    if (tjDecompress2(tj, in.file.data(), in.file.size(), out.data(), w, w * 4, h, TJPF_BGRA, 0) != 0) {
      const std::string error = tjGetErrorStr2(tj);  // the handle holds the text
      tjDestroy(tj);
      return state.SkipWithError(error.c_str());
    }
    benchmark::DoNotOptimize(out.data());
  }
  tjDestroy(tj);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<velk::bench::Pair> pairs;
  for (uint32_t denom : {1u, 4u}) {
    const std::string s = "/1_" + std::to_string(denom);
    for (const char* tool : {"BM_Djpeg", "BM_TurboJpeg", "BM_TurboJpegFreshPicture"})
      pairs.push_back({"BM_DecodeJpeg" + s, tool + s});
    pairs.push_back({"BM_DecodeJpegRecycled" + s, "BM_TurboJpeg" + s});
    benchmark::RegisterBenchmark(("BM_DecodeJpegRecycled" + s).c_str(), BM_DecodeJpegRecycled, denom)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_DecodeJpeg" + s).c_str(), BM_DecodeJpeg, denom)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_Djpeg" + s).c_str(), BM_Djpeg, denom)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_TurboJpeg" + s).c_str(), BM_TurboJpeg, denom, false)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
    benchmark::RegisterBenchmark(("BM_TurboJpegFreshPicture" + s).c_str(), BM_TurboJpeg, denom, true)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return velk::bench::run_compared(argc, argv, std::move(pairs));
}
