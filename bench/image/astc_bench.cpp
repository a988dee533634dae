// ASTC decoding next to astcenc's own `astcenc -dl x.astc x.png` on the same
// 4096 x 4096 file of 6 x 6 blocks, in the same run. Ours is the whole decode
// road (container, astcenc through the bridge, the float image, the canvas);
// the tool's time is its whole process, PNG writing included.
// VELK_BENCH_SMOKE=1: 256 x 256.
#include <string>

#include "bench/common/compare.h"
#include "image/decode/texture_decode.h"

namespace {

using velk::bench::Bytes;
using velk::image::DecodeCall;

uint32_t side() { return velk::bench::smoke() ? 256 : 4096; }

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"astc6x6", "big.astc"}};

const velk::bench::MadeFiles& inputs() {
  static const auto in = [] {
    const std::string s = std::to_string(side());
    const std::string seed = std::to_string(side() / 8);
    return velk::bench::make_files<Sample>(
        "astc",
        "convert -seed 5 -size " + seed + "x" + seed + " plasma: -resize " + s + "x" + s +
            "! -depth 8 base.png && astcenc -cl base.png big.astc 6x6 -fastest",
        std::span<const Sample>(kSamples));
  }();
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("ImageMagick or astcenc could not make the file");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_texture(file, DecodeCall{}); });
}

void BM_Tool(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("ImageMagick or astcenc could not make the file");
  velk::bench::command_loop(state, "astcenc -dl " + in.dir.arg(s->file) + " " + in.dir.arg("out.png"), "astcenc");
}

}  // namespace

int main(int argc, char** argv) {
  auto pairs = velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tool", BM_Tool);
  return velk::bench::run_compared(argc, argv, std::move(pairs));
}
