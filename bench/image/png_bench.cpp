// PNG decoding speed next to ImageMagick's `convert FILE rgba:-` of the same
// file (the tool a user would otherwise run; its time is the whole process),
// and next to the libpng route of our own, which the plain files skip.
// The files are 4000 x 3000 (12 megapixels; VELK_BENCH_SMOKE=1: 200 x 150),
// made here with convert: RGB, RGBA, 16-bit RGB and an Adam7-interlaced RGBA.
#include <map>
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/internal/png_plain.h"
#include "image/decode/png.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {
    {"rgb8", "base.png"}, {"rgba8", "rgba.png"}, {"rgb16", "rgb16.png"}, {"rgba8_adam7", "adam7.png"}};

const velk::bench::MadeFiles& inputs() {
  static const auto in = velk::bench::make_files<Sample>(
      "png",
      velk::bench::picture_commands() +
          " && convert rgba.png -interlace PNG PNG32:adam7.png && convert base.png -depth 16 PNG48:rgb16.png",
      kSamples);
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_png(file, {}); });
}

void BM_Libpng(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::detail::decode_png_with_libpng(file, {}); });
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  velk::bench::command_loop(state, "convert " + in.dir.arg(s->file) + " -depth 8 rgba:-", "convert");
}

}  // namespace

int main(int argc, char** argv) {
  auto pairs = velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Convert", BM_Convert);
  for (const Sample& s : kSamples) {
    pairs.push_back({std::string("BM_Velk/") + s.name, std::string("BM_Libpng/") + s.name});
    benchmark::RegisterBenchmark(pairs.back().theirs.c_str(), BM_Libpng, &s)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return velk::bench::run_compared(argc, argv, std::move(pairs));
}
