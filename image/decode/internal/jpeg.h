// The pieces of the JPEG decoder that the page decoder's region path shares:
// the header record, the scale choice, the CMYK conversion and the error text.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/decode/internal/turbojpeg.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image::jpeg_detail {

// The header values in the order they are read.
struct JpegHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  int subsamp = tj::kSampUnknown;  // -1 to 6
  int colorspace = tj::kCsYCbCr;   // 0 to 4
  bool lossless = false;
  bool progressive = false;
  bool arithmetic = false;
};

// "JPEG: " and the text.
ImageError jpeg_error(std::string_view text);

// The header through a fresh instance's header call, with the range checks
// of subsampling and colour space. Data of 4 GiB or more is refused first.
Result<JpegHeader, ImageError> read_header(tj::Decompressor& tj, std::span<const uint8_t> bytes);

// The factor of the scale rule, or the size error of its scaled size.
Result<tj::ScalingFactor, ImageError> choose_scale(const JpegHeader& header, const DecodeTarget& target);

// Turns stored C M Y K bytes into opaque B G R A in place. Adobe files store
// inverted ink values.
void cmyk_to_bgra(std::span<uint8_t> pixels, bool adobe);

}  // namespace velk::image::jpeg_detail
