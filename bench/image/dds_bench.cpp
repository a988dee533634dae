// DDS decoding next to ImageMagick's `convert x.dds rgba:-` on the same
// 4096 x 4096 BC1 (DXT1) and BC3 (DXT5) files, in the same run; BC7, which
// no Debian tool writes, is timed on blocks of every mode made here and shown
// as its ratio to BC1. A tool's time is its whole process. VELK_BENCH_SMOKE=1:
// 256 x 256.
#include <cstring>
#include <random>
#include <string>

#include "bench/common/compare.h"
#include "image/decode/dds.h"

namespace {

using velk::bench::Bytes;
using velk::image::DecodeCall;

uint32_t side() { return velk::bench::smoke() ? 256 : 4096; }

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"bc1", "big-dxt1.dds"}, {"bc3", "big-dxt5.dds"}};

const velk::bench::MadeFiles& inputs() {
  static const auto in = [] {
    const std::string s = std::to_string(side());
    const std::string seed = std::to_string(side() / 8);
    return velk::bench::make_files<Sample>(
        "dds",
        "convert -seed 5 -size " + seed + "x" + seed + " plasma: -resize " + s + "x" + s +
            "! -depth 8 base.png && convert -size " + s + "x" + s +
            " gradient:white-black base.png +swap -alpha off -compose CopyOpacity -composite rgba.png"
            " && convert base.png -define dds:compression=dxt1 -define dds:mipmaps=0 big-dxt1.dds"
            " && convert rgba.png -define dds:compression=dxt5 -define dds:mipmaps=0 big-dxt5.dds",
        std::span<const Sample>(kSamples));
  }();
  return in;
}

void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// A DX10 BC7 file of random blocks, the eight modes in turn.
const Bytes& bc7_file() {
  static const Bytes file = [] {
    const uint32_t n = side();
    Bytes f(148 + size_t(n / 4) * (n / 4) * 16);
    std::memcpy(f.data(), "DDS ", 4);
    put_u32(f, 4, 124), put_u32(f, 8, 0x1007), put_u32(f, 12, n), put_u32(f, 16, n);
    put_u32(f, 76, 32), put_u32(f, 80, 4), std::memcpy(&f[84], "DX10", 4), put_u32(f, 108, 0x1000);
    put_u32(f, 128, 98), put_u32(f, 132, 3), put_u32(f, 140, 1);
    std::mt19937 rng(1);
    for (size_t i = 148; i < f.size(); ++i) f[i] = uint8_t(rng());
    for (size_t b = 0, at = 148; at < f.size(); ++b, at += 16) {
      const int mode = int(b % 8);
      f[at] = uint8_t((f[at] & ~((2 << mode) - 1)) | (1 << mode));
    }
    return f;
  }();
  return file;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("ImageMagick could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_dds(file, DecodeCall{}); });
}

void BM_Tool(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("ImageMagick could not make the files");
  velk::bench::command_loop(state, "convert " + in.dir.arg(s->file) + " rgba:-", "convert");
}

void BM_VelkBc7(benchmark::State& state) {
  const Bytes& file = bc7_file();
  velk::bench::decode_loop(state, [&] { return velk::image::decode_dds(file, DecodeCall{}); });
}

}  // namespace

int main(int argc, char** argv) {
  auto pairs = velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tool", BM_Tool);
  benchmark::RegisterBenchmark("BM_Velk/bc7", BM_VelkBc7)->Unit(benchmark::kMillisecond)->UseRealTime();
  // BC7 over BC1: how much dearer the eight-mode format is to decode.
  pairs.push_back({"BM_Velk/bc7", "BM_Velk/bc1"});
  return velk::bench::run_compared(argc, argv, std::move(pairs));
}
