// BMP files: every header form from the 12-byte core header to the fifth
// version, palettes, bit masks, the run-length and Modified Huffman methods,
// embedded JPEG and PNG streams, and 64-bit fixed-point linear pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

// The decoding method the header's compression number and bit count choose.
enum class BmpCompression : uint8_t { Uncompressed, Rle, Rle24, Huffman1D, Jpeg, Png };

struct BmpHeader {
  uint64_t color_table_offset = 0;  // file offset of the first palette entry
  uint32_t palette_entry_size = 4;  // 3 for the core header
  uint32_t pixel_data_offset = 0;
  uint32_t image_data_size = 0;     // 0 when the header has none
  uint32_t width = 0;               // at least 1 (core header: may be 0)
  uint32_t height = 0;              // absolute value of the stored height
  uint32_t colors_used = 0;
  bool has_masks = false;           // the masks below were read from the file
  uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
  uint16_t bit_count = 0;
  BmpCompression compression = BmpCompression::Uncompressed;
  bool top_down = false;            // the stored height was negative
};

struct BmpColor {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const BmpColor&) const = default;
};

// The file header and the information header.
Result<BmpHeader, ImageError> parse_bmp_header(std::span<const uint8_t> bytes);

// At most 256 entries; empty for more than 8 bits per pixel.
Result<std::vector<BmpColor>, ImageError> read_bmp_palette(std::span<const uint8_t> bytes, const BmpHeader& header);

// The embedded JPEG or PNG stream of a `Jpeg` or `Png` bitmap: the bytes from
// the pixel data offset, cut to the image data size when that is set and
// smaller; nothing when the offset lies beyond the end of the file.
std::optional<std::span<const uint8_t>> bmp_embedded_stream(std::span<const uint8_t> bytes, const BmpHeader& header);

// The header's width and height, or the embedded stream's own size.
Result<StoredSize, ImageError> probe_bmp(std::span<const uint8_t> bytes, uint64_t page_index);

// The whole image at full size; the target is not used.
Result<DecodedImage, ImageError> decode_bmp(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kBmpRow;

}  // namespace velk::image
