// PQ and HLG coded samples into the half-float plane (linear light, 1.0 the
// 203 cd/m2 reference white, BT.709 primaries, premultiplied) and a clipped
// 8-bit rendition beside it. Shared by the PNG (cICP) and JPEG XL decoders.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "image/cicp_cmyk.h"
#include "image/decoded_image.h"

namespace velk::image {

// Rows of coded samples as a decoder delivered them.
struct CodedSamples {
  std::span<const uint8_t> bytes;
  uint32_t width = 0;
  uint32_t height = 0;
  size_t row_stride = 0;   // bytes from one row to the next
  uint32_t channels = 0;   // 1 grey, 2 grey and alpha, 3 RGB, 4 RGBA
  uint32_t bits = 16;      // 8 or 16
  bool big_endian = true;  // 16-bit samples: PNG big-endian, JPEG XL little-endian
};

// The linear value of every code value 0..2^bits - 1 of a transfer (PQ: 1.0
// at 203 cd/m2; HLG: scene light before the display transform). Built once.
std::span<const float> coded_transfer_table(HdrTransfer transfer, uint32_t bits);

// The two outputs for width x height pixels: B G R A bytes and R G B A halves.
struct CodedHdrImage {
  PixelBytes pixels;
  HalfPlane half_plane;
  bool opaque = true;
};

// Converts rows first_row .. first_row + row_count - 1 into the matching rows
// of both outputs (each sized width x height x 4). Samples a row does not
// hold read as 0.
void expand_u16_rows_to_hdr(const CodedSamples& samples, const HdrSignal& signal, uint32_t first_row,
                            uint32_t row_count, std::span<uint8_t> pixels, std::span<uint16_t> half_plane);

// Every row, split over the processors in bands of whole rows.
CodedHdrImage convert_coded_hdr(const CodedSamples& samples, const HdrSignal& signal);

}  // namespace velk::image
