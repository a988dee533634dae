// The portable anymaps P1 to P7 and the floating-point map PFM.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/byte_reader.h"
#include "kit/core/result.h"

namespace velk::image {

struct PnmHeader {
  uint32_t channels = 0;      // 1 for P1, P2, P4, P5; 3 for P3, P6; DEPTH for P7
  size_t raster_offset = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t max_value = 0;     // 1..65535
  uint8_t kind = 0;           // the digit 1..7
  bool bitmap = false;        // P1, P4
};

struct PfmHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t channels = 0;      // 3 for "PF", 1 for "Pf"
  size_t raster_offset = 0;
  bool little_endian = false;
};

// Skips whitespace and comments and reads one decimal number token.
Result<uint32_t, ImageError> read_pnm_header_number(ByteReader& reader);
Result<PnmHeader, ImageError> parse_pnm_header(std::span<const uint8_t> bytes);

// One output pixel (4 bytes) from up to four samples already clamped to `max_value`.
void pnm_store_pixel(bool bitmap, uint32_t max_value, uint8_t* out, const uint32_t* samples, uint32_t channels);

Result<DecodedImage, ImageError> decode_pnm(std::span<const uint8_t> bytes, const DecodeCall& call);
Result<StoredSize, ImageError> probe_pnm(std::span<const uint8_t> bytes, uint64_t page_index);

// Skips whitespace and returns the next token.
Result<std::string_view, ImageError> read_pfm_header_token(ByteReader& reader);
Result<PfmHeader, ImageError> parse_pfm_header(std::span<const uint8_t> bytes);

// The half-float plane and its sRGB rendering; always opaque.
Result<DecodedImage, ImageError> decode_pfm(std::span<const uint8_t> bytes, const DecodeCall& call);
Result<StoredSize, ImageError> probe_pfm(std::span<const uint8_t> bytes, uint64_t page_index);

// The formats' rows in the registry (registry.cpp).
extern const FormatRow kPnmRow;
extern const FormatRow kPfmRow;

}  // namespace velk::image
