// PCX images: palette images of 1 to 8 bits, EGA-style bit planes, and
// 24- and 32-bit images stored as 8-bit planes.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct PcxHeader {
  uint32_t planes = 0;
  uint32_t bytes_per_line = 0;  // per plane
  uint32_t width = 0;           // 1..65536
  uint32_t height = 0;
  uint32_t bits = 0;            // per pixel per plane
};

Result<PcxHeader, ImageError> parse_pcx_header(std::span<const uint8_t> bytes);
Result<StoredSize, ImageError> probe_pcx(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_pcx(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kPcxRow;

}  // namespace velk::image
