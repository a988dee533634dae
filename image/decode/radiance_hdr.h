// Radiance RGBE images: the text header, the resolution line and flat or
// run-length scanlines, into the half-float plane and its sRGB rendering.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

struct RadianceHeader {
  uint64_t width = 0;
  uint64_t height = 0;
  size_t data_offset = 0;
  bool x_major = false;        // the first axis of the resolution line is X
  bool top_down = false;       // "-Y"
  bool left_to_right = false;  // "+X"
};

Result<RadianceHeader, ImageError> parse_radiance_header(std::span<const uint8_t> bytes);
Result<StoredSize, ImageError> probe_radiance(std::span<const uint8_t> bytes, uint64_t page_index);
// Always opaque; the plane holds the linear values, alpha 1.0.
Result<DecodedImage, ImageError> decode_radiance(std::span<const uint8_t> bytes, const DecodeCall& call);

// The format's row in the registry (registry.cpp).
extern const FormatRow kRadianceHdrRow;

}  // namespace velk::image
