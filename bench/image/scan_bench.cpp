// OpenEXR, DPX and Photo CD decoding speed. A 24-megapixel half-float RGBA
// OpenEXR file (ZIP and PIZ, written here through the OpenEXR library) next
// to the library's own RGBA read of it on all processors; a 4K 10-bit DPX and
// a Photo CD image pack (Base, 768 x 512) made with convert next to
// `convert FILE rgba:-`. VELK_BENCH_SMOKE=1: small pictures.
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/compare.h"
#include "image/decode/exr.h"
#include "image/decode/film_scan.h"
#include "image/decode/pcd.h"
#include "kit/core/os.h"

namespace {

using velk::bench::Bytes;

struct Sample {
  const char* name;
  const char* file;
};

const Sample kExr[] = {{"exr_half_zip", "zip.exr"}, {"exr_half_piz", "piz.exr"}};
const Sample kDpx[] = {{"dpx_10bit_4k", "scan.dpx"}};
const Sample kPcd[] = {{"photo_cd_base", "base.pcd"}};

struct ExrFiles {
  velk::bench::Scratch dir{"exr"};
  std::map<std::string, Bytes> files;
  bool ok = false;
};

// A smooth HDR picture with fine detail, up to 4 times white.
const ExrFiles& exr_inputs() {
  static const ExrFiles in = [] {
    ExrFiles f;
    const int w = velk::bench::smoke() ? 300 : 6000, h = velk::bench::smoke() ? 200 : 4000;
    std::vector<Imf::Rgba> px(size_t(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) {
        const float fx = float(x) / w, fy = float(y) / h;
        const float detail = 0.05f * std::sin(float(x) * 0.37f) * std::cos(float(y) * 0.23f);
        px[size_t(y) * w + x] = Imf::Rgba(4.0f * fx * fy + detail, fx + detail, fy, 1.0f);
      }
    for (const auto& [file, compression] :
         {std::pair{"zip.exr", Imf::ZIP_COMPRESSION}, std::pair{"piz.exr", Imf::PIZ_COMPRESSION}}) {
      const std::string path = f.dir.dir() + "/" + file;
      {
        Imf::RgbaOutputFile out(path.c_str(), w, h, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                                compression);
        out.setFrameBuffer(px.data(), 1, size_t(w));
        out.writePixels(h);
      }
      auto bytes = velk::os::read_file(path);
      if (!bytes) return f;
      f.files[file] = std::move(*bytes);
    }
    f.ok = true;
    return f;
  }();
  return in;
}

const velk::bench::MadeFiles& dpx_inputs() {
  const std::string size = velk::bench::smoke() ? "256x135" : "4096x2160";
  static const auto in = velk::bench::make_files<Sample>(
      "dpx", "convert -size " + size + " gradient:red-blue -depth 10 scan.dpx", kDpx);
  return in;
}

void BM_VelkExr(benchmark::State& state, const Sample* s) {
  const auto& in = exr_inputs();
  if (!in.ok) return state.SkipWithError("the OpenEXR files could not be written");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return velk::image::decode_exr(file, {}); });
}

void BM_OpenExrRgba(benchmark::State& state, const Sample* s) {
  const auto& in = exr_inputs();
  if (!in.ok) return state.SkipWithError("the OpenEXR files could not be written");
  Imf::setGlobalThreadCount(int(std::thread::hardware_concurrency()));
  const std::string path = in.dir.dir() + "/" + s->file;
  for (auto _ : state) {
    Imf::RgbaInputFile file(path.c_str());
    const auto dw = file.dataWindow();
    const size_t w = size_t(dw.max.x - dw.min.x + 1), h = size_t(dw.max.y - dw.min.y + 1);
    std::vector<Imf::Rgba> px(w * h);
    file.setFrameBuffer(px.data(), 1, w);
    file.readPixels(dw.min.y, dw.max.y);
    benchmark::DoNotOptimize(px.data());
  }
}

// ImageMagick writes Base and the two smaller sizes whatever the input size.
const velk::bench::MadeFiles& pcd_inputs() {
  static const auto in = velk::bench::make_files<Sample>(
      "pcd", "convert -seed 3 -size 768x512 plasma:orange-navy base.pcd", kPcd);
  return in;
}

using MadeInputs = const velk::bench::MadeFiles& (*)();
using Decoder = velk::Result<velk::image::DecodedImage, velk::image::ImageError> (*)(std::span<const uint8_t>,
                                                                                    const velk::image::DecodeCall&);

// Our decoder, and convert, on a file convert made.
template <MadeInputs inputs, Decoder decode>
void BM_VelkMade(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return decode(file, {}); });
}

template <MadeInputs inputs>
void BM_Convert(benchmark::State& state, const Sample* s) {
  const auto& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the file");
  velk::bench::command_loop(state, "convert " + in.dir.arg(s->file) + " -depth 8 rgba:-", "convert");
}

}  // namespace

int main(int argc, char** argv) {
  auto pairs = velk::bench::register_pairs<Sample>(kExr, "BM_Velk", BM_VelkExr, "BM_OpenExrRgba", BM_OpenExrRgba);
  for (auto& p : velk::bench::register_pairs<Sample>(kDpx, "BM_Velk", BM_VelkMade<dpx_inputs, velk::image::decode_film_scan>,
                                                         "BM_Convert", BM_Convert<dpx_inputs>))
    pairs.push_back(p);
  for (auto& p : velk::bench::register_pairs<Sample>(kPcd, "BM_Velk", BM_VelkMade<pcd_inputs, velk::image::decode_photo_cd>,
                                                         "BM_Convert", BM_Convert<pcd_inputs>))
    pairs.push_back(p);
  return velk::bench::run_compared(argc, argv, std::move(pairs));
}
