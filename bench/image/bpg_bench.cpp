// BPG decoding next to the ffmpeg tool in the same run: a 12-megapixel
// (4000 x 3000) 8-bit 4:2:0 intra picture that x265 coded, packed into a BPG
// file, decoded by us into B G R A pixels with libavcodec as the HEVC back
// end (as the program's FFmpeg binding), and the original x265 stream
// decoded by ffmpeg to BGRA (all processors). A tool's time is its whole
// process (VELK_BENCH_SMOKE=1: 200 x 150).
#include <string>

#include "bench/common/compare.h"
#include "image/tests/bpg_libavcodec.h"
#include "image/tests/bpg_packager.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kSamples[] = {{"bpg_420_8bit", "big.hevc"}};

const velk::bench::MadeFiles& inputs() {
  const velk::bench::PictureSize size = velk::bench::picture_size();
  static const auto in = velk::bench::make_files<Sample>(
      "bpg",
      velk::bench::picture_commands(size) +
          " && ffmpeg -v error -y -i base.png -pix_fmt yuv420p -f rawvideo base.yuv"
          " && x265 --input base.yuv --input-res " + size.text() +
          " --fps 1 --frames 1 --keyint 1 --no-strong-intra-smoothing --crf 24 --no-info --no-progress"
          " --log-level error -o big.hevc",
      kSamples);
  return in;
}

const Bytes& bpg_file() {
  static const Bytes file = [] {
    using namespace velk::image::bpg_test;
    const auto units = split_annexb(inputs().files.at("big.hevc"));
    const velk::bench::PictureSize size = velk::bench::picture_size();
    return package({.pixel_format = 1, .width = size.width, .height = size.height}, units, nullptr);
  }();
  return file;
}

void BM_Velk(benchmark::State& state, const Sample*) {
  if (!inputs().ok) return state.SkipWithError("x265 could not make the file");
  velk::image::set_bpg_picture_decoder(&velk::image::bpg_test::libavcodec_decode);
  const Bytes& file = bpg_file();
  velk::bench::decode_loop(state, [&] { return velk::image::decode_bpg(file); });
}

void BM_Tool(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("x265 could not make the file");
  velk::bench::command_loop(state, "ffmpeg -v error -threads 0 -i " + in.dir.arg(s->file) + " -pix_fmt bgra -f null -",
                            "ffmpeg");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tool", BM_Tool));
}
