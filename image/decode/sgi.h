// SGI images: verbatim or run-length planes of 8- or 16-bit samples, one to
// four channels.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct SgiHeader {
  uint32_t bytes_per_sample = 0;  // 1 or 2
  uint32_t xsize = 0;
  uint32_t ysize = 0;
  uint32_t channels = 0;          // zsize, 1..4
  bool run_length = false;
};

Result<SgiHeader, ImageError> parse_sgi_header(std::span<const uint8_t> bytes);
Result<StoredSize, ImageError> probe_sgi(std::span<const uint8_t> bytes, uint64_t page_index);
Result<DecodedImage, ImageError> decode_sgi(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kSgiRow;

}  // namespace velk::image
