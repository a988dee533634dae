// Decompressing whole TIFF pages through the chunk layer (every strip read,
// predictor undone, on one thread) next to `tiffcp -c none` of the same file,
// which is what a user would run to get the samples out; and decoding them
// to pixels with decode_tiff next to `tiff2rgba` and `convert x.tif rgba:-`. The pages are a
// 10000 x 10000 RGB picture (100 megapixels; 200 x 150 with
// VELK_BENCH_SMOKE=1), enlarged from a plasma, written by tiffcp with LZW and with Deflate, both with
// horizontal differencing, in strips of 64 rows.
#include <string>

#include "bench/common/compare.h"
#include "image/decode/tiff_chunk.h"
#include "image/decode/tiff_decode.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"lzw", "page-lzw.tif"}, {"deflate", "page-zip.tif"}};

const velk::bench::MadeFiles& inputs() {
  static const velk::bench::MadeFiles in = [] {
    const velk::bench::PictureSize size =
        velk::bench::smoke() ? velk::bench::PictureSize{200, 150} : velk::bench::PictureSize{10000, 10000};
    // A plasma enlarged ten times by netpbm (ImageMagick is slow at this size).
    const std::string make = "convert -seed 5 -size " + std::to_string(size.width / 10) + "x" +
                             std::to_string(size.height / 10) + " plasma: -depth 8 plasma.ppm && pamscale -xsize " +
                             std::to_string(size.width) + " -ysize " + std::to_string(size.height) +
                             " plasma.ppm | pnmtotiff -none -truecolor > page.tif && tiffcp -c lzw:2 -r 64 page.tif "
                             "page-lzw.tif && tiffcp -c zip:2 -r 64 page.tif page-zip.tif && rm page.tif plasma.ppm";
    return velk::bench::make_files<Sample>("tiff", make, kSamples);
  }();
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const velk::bench::MadeFiles& in = inputs();
  if (!in.ok) return state.SkipWithError("convert or tiffcp could not make the files");
  const Bytes& file = in.files.at(s->file);
  uint64_t bytes = 0;
  for (auto _ : state) {
    auto info = velk::image::tiff_read_page_info(file, 0);
    if (!info) return state.SkipWithError(info.error().text.c_str());
    bytes = 0;
    for (uint64_t i = 0; i < info->chunks.size(); ++i)
      for (const auto& band : velk::image::tiff_decode_chunk(*info, i)) bytes += band.data.size();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["MB/s"] = benchmark::Counter(double(bytes) * double(state.iterations()) / 1e6,
                                              benchmark::Counter::kIsRate);
}

void BM_Tiffcp(benchmark::State& state, const Sample* s) {
  const velk::bench::MadeFiles& in = inputs();
  if (!in.ok) return state.SkipWithError("convert or tiffcp could not make the files");
  velk::bench::command_loop(state, "tiffcp -c none " + in.dir.arg(s->file) + " " + in.dir.arg("out.tif"), "tiffcp");
}

void BM_Decode(benchmark::State& state, const Sample* s) {
  const velk::bench::MadeFiles& in = inputs();
  if (!in.ok) return state.SkipWithError("convert or tiffcp could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_tiff(file, 0, velk::image::DecodeTarget{}); });
}

void BM_Tiff2rgba(benchmark::State& state, const Sample* s) {
  const velk::bench::MadeFiles& in = inputs();
  if (!in.ok) return state.SkipWithError("convert or tiffcp could not make the files");
  velk::bench::command_loop(state, "tiff2rgba -M 0 " + in.dir.arg(s->file) + " " + in.dir.arg("rgba.tif"), "tiff2rgba");
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const velk::bench::MadeFiles& in = inputs();
  if (!in.ok) return state.SkipWithError("convert or tiffcp could not make the files");
  velk::bench::command_loop(state, "convert " + in.dir.arg(s->file) + " rgba:-", "convert");
}

}  // namespace

int main(int argc, char** argv) {
  auto pairs = velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tiffcp", BM_Tiffcp);
  const auto decoded = velk::bench::register_pairs<Sample>(kSamples, "BM_Decode", BM_Decode, "BM_Tiff2rgba", BM_Tiff2rgba);
  pairs.insert(pairs.end(), decoded.begin(), decoded.end());
  // decode_tiff against ImageMagick, the same decodes timed again.
  for (const Sample& c : kSamples) {
    pairs.push_back({std::string("BM_Decode/") + c.name, std::string("BM_Convert/") + c.name});
    benchmark::RegisterBenchmark(pairs.back().theirs.c_str(), BM_Convert, &c)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return velk::bench::run_compared(argc, argv, std::move(pairs));
}
