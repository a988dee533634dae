// Decoding speed of the library's own raster decoders, each next to
// ImageMagick's `convert FILE rgba:-` of the same file (the tool a user would
// otherwise run; its time is the whole process). The files are made here with
// convert from one 4000 x 3000 picture (VELK_BENCH_SMOKE=1: 200 x 150); QOI,
// which this ImageMagick cannot write or read, is encoded here and timed alone.
// IFF ILBM and MacPaint, which ImageMagick cannot read, are timed against
// netpbm's readers (MacPaint pictures are always 576 x 720).
#include <algorithm>
#include <map>
#include <string>

#include "bench/common/compare.h"
#include "image/decode/ilbm.h"
#include "image/decode/pcx.h"
#include "image/decode/pnm.h"
#include "image/decode/qoi.h"
#include "image/decode/radiance_hdr.h"
#include "image/decode/sgi.h"
#include "image/decode/tga.h"
#include "image/decode/x11.h"

namespace {

using velk::bench::Bytes;
using velk::image::DecodeCall;
using DecodeFn = velk::Result<velk::image::DecodedImage, velk::image::ImageError> (*)(std::span<const uint8_t>,
                                                                                      const DecodeCall&);

// QOI of straight RGBA pixels, written by the published rules.
Bytes encode_qoi(const Bytes& rgba, uint32_t w, uint32_t h) {
  Bytes out = {'q', 'o', 'i', 'f'};
  for (uint32_t v : {w, h})
    for (int s = 24; s >= 0; s -= 8) out.push_back(uint8_t(v >> s));
  out.push_back(4), out.push_back(0);
  uint8_t seen[64][4] = {};
  uint8_t prev[4] = {0, 0, 0, 255};
  int run = 0;
  for (size_t i = 0; i + 4 <= rgba.size(); i += 4) {
    const uint8_t* p = &rgba[i];
    if (p[0] == prev[0] && p[1] == prev[1] && p[2] == prev[2] && p[3] == prev[3]) {
      if (++run == 62) out.push_back(uint8_t(0xC0 | (run - 1))), run = 0;
      continue;
    }
    if (run) out.push_back(uint8_t(0xC0 | (run - 1))), run = 0;
    const int idx = (p[0] * 3 + p[1] * 5 + p[2] * 7 + p[3] * 11) % 64;
    if (std::equal(p, p + 4, seen[idx])) {
      out.push_back(uint8_t(idx));
    } else if (p[3] == prev[3]) {
      const int dr = int8_t(p[0] - prev[0]), dg = int8_t(p[1] - prev[1]), db = int8_t(p[2] - prev[2]);
      if (dr >= -2 && dr <= 1 && dg >= -2 && dg <= 1 && db >= -2 && db <= 1) {
        out.push_back(uint8_t(0x40 | (dr + 2) << 4 | (dg + 2) << 2 | (db + 2)));
      } else if (dg >= -32 && dg <= 31 && dr - dg >= -8 && dr - dg <= 7 && db - dg >= -8 && db - dg <= 7) {
        out.push_back(uint8_t(0x80 | (dg + 32)));
        out.push_back(uint8_t((dr - dg + 8) << 4 | (db - dg + 8)));
      } else {
        out.insert(out.end(), {0xFE, p[0], p[1], p[2]});
      }
    } else {
      out.insert(out.end(), {0xFF, p[0], p[1], p[2], p[3]});
    }
    std::copy(p, p + 4, seen[idx]);
    std::copy(p, p + 4, prev);
  }
  if (run) out.push_back(uint8_t(0xC0 | (run - 1)));
  out.insert(out.end(), {0, 0, 0, 0, 0, 0, 0, 1});
  return out;
}

struct Sample {
  const char* name;
  const char* file;
  DecodeFn decode;
  const char* reader = nullptr;  // the tool's command before the file; convert when null
};

const Sample kSamples[] = {
    {"qoi", "big.qoi", velk::image::decode_qoi},
    {"ppm_p6", "big.ppm", velk::image::decode_pnm},
    {"pam_rgba", "big.pam", velk::image::decode_pnm},
    {"pgm_16bit", "big16.pgm", velk::image::decode_pnm},
    {"pfm", "big.pfm", velk::image::decode_pfm},
    {"pcx_24bit", "big.pcx", velk::image::decode_pcx},
    {"pcx_8bit", "big8.pcx", velk::image::decode_pcx},
    {"tga_24bit", "big.tga", velk::image::decode_tga},
    {"tga_32bit_rle", "big-rle.tga", velk::image::decode_tga},
    {"sgi_rle", "big.sgi", velk::image::decode_sgi},
    {"radiance_hdr", "big.hdr", velk::image::decode_radiance},
    {"xbm", "big.xbm", velk::image::decode_xbm},
    {"xpm", "big.xpm", velk::image::decode_xpm},
    {"ilbm_4plane", "big.iff", velk::image::decode_ilbm, "ilbmtoppm"},
    {"macpaint", "big.mac", velk::image::decode_macpaint, "macptopbm"},
};

struct Inputs {
  velk::bench::Scratch dir;
  std::map<std::string, Bytes> files;
  bool ok = false;
};

const Inputs& inputs() {
  static const Inputs in = [] {
    Inputs r{velk::bench::Scratch("raster")};
    const velk::bench::PictureSize size = velk::bench::picture_size();
    const std::string make =
        velk::bench::picture_commands(size) +
        " && convert base.png big.ppm && convert rgba.png big.pam && convert base.png -colorspace gray -depth 16 "
        "big16.pgm && convert base.png big.pfm && convert base.png big.pcx && convert base.png -colors 256 "
        "-type Palette big8.pcx && convert base.png -compress None big.tga && convert rgba.png -compress RLE "
        "big-rle.tga && convert rgba.png big.sgi && convert base.png big.hdr && convert rgba.png -depth 8 rgba:big.rgba"
        " && convert base.png -monochrome big.xbm && convert base.png -colors 64 big.xpm && convert base.png "
        "-colors 16 big16c.ppm && ppmtoilbm big16c.ppm > big.iff && convert base.png -resize 576x720! -monochrome "
        "mac.pbm && pbmtomacp mac.pbm > big.mac";
    if (!r.dir.make(make)) return r;
    for (const Sample& s : kSamples) {
      if (std::string(s.file) == "big.qoi") continue;
      auto data = r.dir.read(s.file);
      if (!data) return r;
      r.files[s.file] = std::move(*data);
    }
    auto rgba = r.dir.read("big.rgba");
    if (!rgba) return r;
    r.files["big.qoi"] = encode_qoi(*rgba, size.width, size.height);
    r.ok = true;
    return r;
  }();
  return in;
}

void BM_Velk(benchmark::State& state, const Sample* s) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  const Bytes& file = in.files.at(s->file);
  velk::bench::decode_loop(state, [&] { return s->decode(file, DecodeCall{}); });
}

void BM_Convert(benchmark::State& state, const Sample* s) {
  const Inputs& in = inputs();
  if (!in.ok) return state.SkipWithError("convert could not make the files");
  if (std::string(s->file) == "big.qoi") return state.SkipWithError("ImageMagick 6 cannot read QOI");
  const std::string path = in.dir.arg(s->file);
  velk::bench::command_loop(state,
                            s->reader ? std::string(s->reader) + " " + path : "convert " + path + " -depth 8 rgba:-",
                            s->reader ? s->reader : "convert");
}

}  // namespace

int main(int argc, char** argv) {
  return velk::bench::run_compared(
      argc, argv, velk::bench::register_pairs<Sample>(kSamples, "BM_Velk", BM_Velk, "BM_Convert", BM_Convert));
}
