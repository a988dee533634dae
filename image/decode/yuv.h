// Decoded video pictures as planes of samples, and their conversion to
// canvas pixels (B G R A, alpha 255) or to one alpha byte per pixel.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decoded_image.h"

namespace velk::image {

// A borrowed plane: samples of one byte (8 bits) or two, little-endian.
struct YuvPlane {
  std::span<const uint8_t> data;
  uint64_t stride = 0;
};

struct ChromaSubsampling {
  uint64_t sx = 1;
  uint64_t sy = 1;
};

// A borrowed view of a decoded picture; the decoder's memory must outlive
// the conversion.
struct YuvImage {
  std::optional<ChromaSubsampling> chroma;  // none: monochrome
  YuvPlane y, u, v;
  uint64_t width = 0;
  uint64_t height = 0;
  uint32_t bit_depth = 8;  // 8 to 16
  // Chroma halfway between two luma columns; else on the even columns.
  bool chroma_centered = true;
};

// B G R A rows, packed; matrix is the H.273 code (0 identity). Rows are split
// over up to `threads` workers (0 counts as 1).
PixelBytes convert_yuv(const YuvImage& image, uint16_t matrix, bool full_range, unsigned threads);

// Where convert_yuv_into writes: the picture's first `columns` x `rows`
// pixels (less where the picture is smaller), rows `stride` bytes apart.
struct YuvTarget {
  std::span<uint8_t> pixels;
  size_t stride = 0;
  uint64_t columns = 0;
  uint64_t rows = 0;
};

// The same conversion written straight into a canvas region, in bands of
// rows over up to `threads` workers; the pixels are convert_yuv's.
void convert_yuv_into(const YuvImage& image, uint16_t matrix, bool full_range, unsigned threads,
                      const YuvTarget& target);

// One alpha byte per pixel from the luma plane.
PixelBytes convert_yuv_alpha(const YuvImage& image, bool full_range);

}  // namespace velk::image
