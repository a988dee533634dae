// AVIF decoding next to avifdec on the same files, in the same run: a
// 24-megapixel picture (6000 x 4000) as one item and as a 4 x 4 grid, both
// 8-bit 4:2:0, decoded by us into canvas pixels and by avifdec into an
// uncompressed PNG (all processors). A tool's time is its whole process
// (VELK_BENCH_SMOKE=1: 256 x 256).
#include <string>

#include "bench/common/compare.h"
#include "image/decode/heif.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {
    {"avif_single", "big.avif"},
    {"avif_grid_4x4", "big-grid.avif"},
};

velk::bench::PictureSize size() {
  return velk::bench::smoke() ? velk::bench::PictureSize{256, 256} : velk::bench::PictureSize{6000, 4000};
}

const velk::bench::MadeFiles& inputs() {
  static const auto in = velk::bench::make_files<Sample>(
      "avif",
      velk::bench::picture_commands(size()) +
          " && avifenc -j all -s 8 --min 20 --max 30 -y 420 -d 8 base.png big.avif >/dev/null"
          " && avifenc -j all -s 8 --min 20 --max 30 -y 420 -d 8 --grid 4x4 base.png big-grid.avif >/dev/null",
      kSamples);
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("avifenc could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_avif(file); });
}

void BM_Tool(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("avifenc could not make the files");
  velk::bench::command_loop(
      state, "avifdec -j all --png-compress 0 " + in.dir.arg(s->file) + " " + in.dir.arg("out.png"), "avifdec");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tool", BM_Tool));
}
