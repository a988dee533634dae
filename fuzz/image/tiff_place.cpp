// Band placement from random page descriptions: any layout, bit depth,
// sample format, interpretation, alpha and subsampling, a band of any form
// and place, into a window of any place. Every write stays in the canvas and
// half plane, and pixels stay premultiplied.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "image/decode/tiff_place.h"
#include "kit/core/byte_reader.h"

using namespace velk::image;

// Builds a page description, a band and a window from successive input bytes, places the band
// once, then scans the canvas. The order of the reads is the input layout: moving or adding one
// changes the meaning of the bytes after it. Some reads happen only when an earlier byte asks for
// them, so the samples start at no fixed offset.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  velk::ByteReader r(data, size);
  TiffPageInfo info;
  info.width = 1 + r.u8() % 40;
  info.height = 1 + r.u8() % 40;
  info.chunk_width = info.width + r.u8() % 8;
  info.chunk_height = 1 + r.u8() % 40;
  info.samples = 1 + r.u8() % 6;
  info.decoded_samples = r.u8() % 2 ? info.samples : 1 + r.u8() % 6;
  info.bits = 1 + r.u8() % 64;
  info.decoded_bits = r.u8() % 2 ? info.bits : 8;
  static const uint64_t kPhotometric[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 32844, 32845};
  info.photometric = kPhotometric[r.u8() % 12];
  info.decoded_photometric = r.u8() % 2 ? info.photometric : kPhotometric[r.u8() % 12];
  info.sample_format = TiffSampleFormat(r.u8() % 3);
  info.alpha = TiffAlpha(r.u8() % 3);
  info.alpha_sample = r.u8() % 7;
  info.planar_separate = r.u8() % 4 == 0;
  info.big_endian = r.u8() % 2;
  // One byte in three values asks for a second, which gives a factor of 1, 2 or 4.
  info.subsampling_h = r.u8() % 3 == 0 ? uint64_t(1) << (r.u8() % 3) : 1;
  info.subsampling_v = r.u8() % 3 == 0 ? uint64_t(1) << (r.u8() % 3) : 1;
  const uint8_t map = r.u8() % 4;
  // Gives 0, 12, 24 or 36 entries; 257 spreads a byte over 16 bits, so 255 becomes 65535.
  for (uint64_t i = 0; i < uint64_t(map) * 12; ++i) info.color_map.push_back(r.u8() * 257u);
  info.log_luv = info.photometric == tiff_photometric::kLogL || info.photometric == tiff_photometric::kLogLuv;

  TiffBand band;
  band.form = TiffBandForm(r.u8() % 3);
  band.x = r.u8() % 48;
  band.y = r.u8() % 48;
  band.width = r.u8() % 48;
  band.rows = r.u8() % 48;
  TiffTarget target;
  target.window_x = r.u8() % 48;
  target.window_y = r.u8() % 48;
  target.window_width = 1 + r.u8() % 48;
  target.window_height = 1 + r.u8() % 48;
  const bool half = r.u8() % 2;
  // One test covers the reads above, and must come before the position is used.
  if (!r.ok()) return 0;
  // The length is whatever remains, independent of the band's width and rows.
  band.data.assign(data + r.position(), data + size);

  std::vector<uint8_t> canvas(target.window_width * target.window_height * 4, 0);
  std::vector<uint16_t> halves(half ? canvas.size() : 0, 0);
  target.canvas = canvas;
  target.half_plane = halves;
  place_tiff_band(info, target, band);
  // The canvas starts at zero, so pixels the band never reaches pass this test.
  for (size_t i = 0; i < canvas.size(); i += 4)
    if (canvas[i] > canvas[i + 3] || canvas[i + 1] > canvas[i + 3] || canvas[i + 2] > canvas[i + 3]) std::abort();
  return 0;
}
