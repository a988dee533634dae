// Decoding speed of the PSD decoder next to ImageMagick's `convert
// FILE[0] rgba:-` of the same file (its time is the whole process): a
// 50-megapixel RGB document with run-length image data and the same with ZIP
// image data (VELK_BENCH_SMOKE=1: 200 x 150). ImageMagick 6.9 reads no ZIP
// merged image: its row for ZIP times the run-length file.
#include <zlib.h>

#include <map>
#include <string>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/psd.h"
#include "kit/core/os.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
  const char* tool_file;  // what convert is given
};

const Sample kSamples[] = {{"psd_rle", "big-rle.psd", "big-rle.psd"}, {"psd_zip", "big-zip.psd", "big-rle.psd"}};

velk::bench::PictureSize size() {
  return velk::bench::smoke() ? velk::bench::PictureSize{200, 150} : velk::bench::PictureSize{8192, 6104};
}

// The raw document with its image data coded as one zlib stream.
bool write_zip_copy(const velk::bench::Scratch& dir) {
  auto raw = velk::os::read_file(dir.path("big-raw.psd"));
  const auto s = size();
  const size_t planes = size_t(s.width) * s.height * 3;
  if (!raw || raw->size() < planes + 2) return false;
  Bytes out(raw->begin(), raw->end() - long(planes + 2));
  out.push_back(0);
  out.push_back(2);
  uLongf packed = compressBound(uLong(planes));
  const size_t at = out.size();
  out.resize(at + packed);
  if (compress2(out.data() + at, &packed, raw->data() + raw->size() - planes, uLong(planes), 6) != Z_OK) return false;
  out.resize(at + packed);
  return bool(velk::os::write_file_atomic(dir.path("big-zip.psd"), out));
}

const velk::bench::MadeFiles& inputs() {
  static const auto in = [] {
    const auto s = size();
    velk::bench::MadeFiles made{velk::bench::Scratch("psd")};
    const std::string seed = std::to_string(s.width / 8) + "x" + std::to_string(s.height / 8);
    if (!made.dir.make("convert -seed 5 -size " + seed + " plasma: -resize " + s.text() +
                       "! -depth 8 base.png && convert base.png big-rle.psd && convert base.png -compress None "
                       "big-raw.psd") ||
        !write_zip_copy(made.dir))
      return made;
    auto files = made.dir.read_each<Sample>(kSamples);
    if (!files) return made;
    made.files = std::move(*files);
    made.ok = true;
    return made;
  }();
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_psd(file, velk::image::DecodeCall{}); });
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  velk::bench::command_loop(state, "convert " + in.dir.arg(std::string(s->tool_file) + "[0]") + " -depth 8 rgba:-",
                            "convert");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Convert", BM_Convert));
}
