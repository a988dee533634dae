// Copy image of a 24-megapixel JPEG page, from the start of the job to the
// clipboard's two blocks (the full decode, the DIB and the PNG), beside
// ImageMagick writing the same file as a PNG (`convert p.jpg png:-`).
#include <benchmark/benchmark.h>

#include <string>

#include "app/core/command/file_commands.h"
#include "app/core/loading/copy_image.h"
#include "bench/common/compare.h"
#include "kit/win/logic/clipboard_blocks.h"

namespace {

using velk::bench::Scratch;

struct Page {
  Scratch dir;
  std::string path;
};

// 6000 x 4000 (600 x 400 in a smoke run), a photo-like plasma.
const Page& page() {
  static const Page made = [] {
    Page p{Scratch("copy-image")};
    const std::string size = velk::bench::smoke() ? "600x400" : "6000x4000";
    if (!p.dir.make("convert -seed 3 -size " + size + " plasma:fractal -blur 0x2 -quality 90 p.jpg")) std::exit(1);
    p.path = p.dir.path("p.jpg");
    return p;
  }();
  return made;
}

void BM_CopyImage_Velk(benchmark::State& state) {
  const Page& p = page();
  for (auto _ : state) {
    velk::app::CopyImageRequest request;
    request.pages.push_back(velk::app::copy_image_page(velk::app::FilePage{p.path}, nullptr));
    request.mode = velk::app::kCopyFirstPage;
    auto picture = velk::app::copy_image(request);
    if (!picture) return state.SkipWithError(picture.error().c_str());
    const velk::image::DecodedImage& img = **picture;
    std::vector<uint8_t> dib = velk::kit::clipboard_dib_from_image({img.stored_width, img.stored_height, img.pixels});
    auto png = velk::app::picture_png(img);
    if (!png) return state.SkipWithError("PNG");
    benchmark::DoNotOptimize(dib.data());
    benchmark::DoNotOptimize(png->data());
  }
}

void BM_CopyImage_Convert(benchmark::State& state) {
  velk::bench::command_loop(state, "convert " + velk::bench::quoted(page().path) + " png:-", "convert");
}

BENCHMARK(BM_CopyImage_Velk)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyImage_Convert)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(argc, argv, {{"BM_CopyImage_Velk", "BM_CopyImage_Convert"}});
}
