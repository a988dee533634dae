// PNG decoding speed next to ImageMagick's `convert FILE rgba:-` of the same
// file (the tool a user would otherwise run; its time is the whole process).
// The files are 4000 x 3000 (12 megapixels; VELK_BENCH_SMOKE=1: 200 x 150),
// made here with convert: RGB, RGBA and an Adam7-interlaced RGBA.
#include <map>
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/png.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"rgb8", "base.png"}, {"rgba8", "rgba.png"}, {"rgba8_adam7", "adam7.png"}};

const velk::bench::MadeFiles& inputs() {
  static const auto in = velk::bench::make_files<Sample>(
      "png", velk::bench::picture_commands() + " && convert rgba.png -interlace PNG PNG32:adam7.png", kSamples);
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_png(file, {}); });
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  velk::bench::command_loop(state, "convert " + in.dir.arg(s->file) + " -depth 8 rgba:-", "convert");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Convert", BM_Convert));
}
