// Thumbnail speed: a 256-pixel thumbnail of a 24-megapixel JPEG and of the
// cover of a 500-page cbz (made here with convert and zip; VELK_BENCH_SMOKE=1:
// 600 x 400 and 4 pages), next to what a user would run instead, in one run:
// convert -thumbnail 256x256 (also with -define jpeg:size=512x512, which lets
// libjpeg decode at a reduced scale), and unzip -p of the cover piped into
// convert. Each tool's whole process is timed, writing a PPM to /dev/null.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "kit/core/os.h"
#include "thumbs/core/thumbnail.h"

namespace {

using velk::bench::quoted;

struct Input {
  velk::bench::Scratch dir;
  bool ok = false;
};

// ImageMagick itself, not a wrapper that may stand before it on the PATH.
std::string convert_tool() { return velk::os::file_exists("/usr/bin/convert") ? "/usr/bin/convert" : "convert"; }

const Input& input() {
  static const Input in = [] {
    Input r{velk::bench::Scratch("thumbs")};
    const bool smoke = velk::bench::smoke();
    const std::string size = smoke ? "600x400" : "6000x4000";
    const std::string seed = smoke ? "75x50" : "750x500";
    const int pages = smoke ? 4 : 500;
    const std::string c = convert_tool();
    const std::string make =
        c + " -seed 3 -size " + seed + " plasma: -resize " + size +
        "! -attenuate 0.4 +noise Gaussian -quality 90 -sampling-factor 2x2 big.jpg && mkdir book && " + c +
        " big.jpg -resize 1600x2400! -quality 85 book/page.jpg && for n in $(seq -w 1 " + std::to_string(pages) +
        "); do cp book/page.jpg book/p$n.jpg; done && rm book/page.jpg && (cd book && zip -q -0 ../book.cbz p*.jpg)";
    r.ok = r.dir.make(make);
    return r;
  }();
  return in;
}

std::string first_page() { return velk::bench::smoke() ? "p1.jpg" : "p001.jpg"; }

void BM_Thumbnail(benchmark::State& state, const char* file) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert or zip could not make the files");
  const std::string path = in.dir.path(file);
  for (auto _ : state) {
    auto t = velk::thumbs::decode_thumbnail_path(path, 256);
    if (!t) return state.SkipWithError(t.error().text.c_str());
    benchmark::DoNotOptimize(t->image.pixels.data());
  }
}

void BM_Convert(benchmark::State& state, const char* defines) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert or zip could not make the files");
  velk::bench::command_loop(state, convert_tool() + " " + defines + " " + in.dir.arg("big.jpg") + " -thumbnail 256x256 ppm:-",
                            "convert");
}

void BM_UnzipConvert(benchmark::State& state) {
  const Input& in = input();
  if (!in.ok) return state.SkipWithError("convert or zip could not make the files");
  velk::bench::command_loop(state,
                            "unzip -p " + in.dir.arg("book.cbz") + " " + quoted(first_page()) + " | " + convert_tool() +
                                " - -thumbnail 256x256 ppm:-",
                            "unzip | convert");
}

}  // namespace

int main(int argc, char** argv) {
  const auto reg = [](const char* name, auto fn, auto arg) {
    benchmark::RegisterBenchmark(name, fn, arg)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  reg("BM_Thumbnail/jpeg", BM_Thumbnail, "big.jpg");
  reg("BM_Convert/jpeg", BM_Convert, "");
  reg("BM_ConvertJpegSize/jpeg", BM_Convert, "-define jpeg:size=512x512");
  reg("BM_Thumbnail/cbz", BM_Thumbnail, "book.cbz");
  benchmark::RegisterBenchmark("BM_UnzipConvert/cbz", BM_UnzipConvert)->Unit(benchmark::kMillisecond)->UseRealTime();
  return velk::bench::run_compared(argc, argv,
                                   {{"BM_Thumbnail/jpeg", "BM_Convert/jpeg"},
                                    {"BM_Thumbnail/jpeg", "BM_ConvertJpegSize/jpeg"},
                                    {"BM_Thumbnail/cbz", "BM_UnzipConvert/cbz"}});
}
