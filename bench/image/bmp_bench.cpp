// Decoding speed of the BMP decoder next to ImageMagick's `convert FILE rgba:-`
// of the same file (its time is the whole process): a 4000 x 3000 24-bit
// bitmap and an RLE8 bitmap of the same picture (VELK_BENCH_SMOKE=1: 200 x 150).
#include <map>
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/bmp.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"bmp_24bit", "big24.bmp"}, {"bmp_rle8", "big-rle8.bmp"}};

const velk::bench::MadeFiles& inputs() {
  static const auto in = velk::bench::make_files<Sample>(
      "bmp",
      // The RLE8 picture has flat areas, as palette images that compress do.
      velk::bench::picture_commands() +
          " && convert base.png BMP3:big24.bmp"
          " && convert base.png -colors 64 -type Palette -compress RLE BMP3:big-rle8.bmp",
      kSamples);
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_bmp(file, velk::image::DecodeCall{}); });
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
