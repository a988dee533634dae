// Decoding speed of the WebP, JPEG XL and JPEG 2000 bridges next to the
// codecs' own command-line decoders on the same files, in the same run: dwebp
// (multi-threaded, raw PPM/PAM out), djxl (pixels discarded) and
// opj_decompress (all processors, PNM out). A tool's time is its whole
// process. The files are encoded here from one 4000 x 3000 picture
// (VELK_BENCH_SMOKE=1: 200 x 150).
#include <map>
#include <string>

#include "bench/common/compare.h"
#include "image/decode/jpeg2000.h"
#include "image/decode/jxl.h"
#include "image/decode/webp.h"

namespace {

using velk::bench::Bytes;
using velk::image::DecodeCall;
using DecodeFn = velk::Result<velk::image::DecodedImage, velk::image::ImageError> (*)(std::span<const uint8_t>,
                                                                                      const DecodeCall&);

struct Sample {
  const char* name;
  const char* file;
  DecodeFn decode;
  const char* tool;  // {in} and {out} stand for the file and a scratch output
};

const Sample kSamples[] = {
    {"webp_lossy", "big.webp", velk::image::decode_webp, "dwebp -mt -quiet {in} -ppm -o {out}.ppm"},
    {"webp_lossless_alpha", "big-alpha.webp", velk::image::decode_webp, "dwebp -mt -quiet {in} -pam -o {out}.pam"},
    {"jxl_lossy", "big.jxl", velk::image::decode_jxl, "djxl {in} --quiet"},
    {"jxl_lossless", "big-lossless.jxl", velk::image::decode_jxl, "djxl {in} --quiet"},
    {"jpeg2000_lossy", "big.jp2", velk::image::decode_jpeg2000,
     "opj_decompress -threads ALL_CPUS -quiet -i {in} -o {out}.ppm"},
};

const velk::bench::MadeFiles& inputs() {
  static const auto in = velk::bench::make_files<Sample>(
      "codecs",
      velk::bench::picture_commands() +
          " && convert base.png base.ppm"
          " && cwebp -quiet -q 80 base.png -o big.webp && cwebp -quiet -lossless -z 3 rgba.png -o big-alpha.webp"
          " && cjxl --quiet base.png big.jxl -d 1 && cjxl --quiet base.png big-lossless.jxl -d 0 -e 3"
          " && opj_compress -i base.ppm -o big.jp2 -r 20",
      kSamples);
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("the encoders could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return s->decode(file, DecodeCall{}); });
}

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

void BM_Tool(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("the encoders could not make the files");
  const std::string command =
      replace_all(replace_all(s->tool, "{in}", in.dir.arg(s->file)), "{out}", in.dir.arg("out"));
  velk::bench::command_loop(state, command, "the tool");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Tool", BM_Tool));
}
