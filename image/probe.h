// The probe: how large a page will be on screen, from its headers alone, and
// the orientation it declares. The decode entry runs the same two steps first,
// so a declared size is checked before any memory is reserved for it.
#pragma once

#include <cstdint>
#include <span>

#include "image/decoded_image.h"
#include "image/error.h"
#include "image/formats.h"
#include "kit/core/result.h"

namespace velk::image {

// Width and height as displayed: exchanged for orientations 5 to 8.
struct ImageProbe {
  uint32_t width = 0;
  uint32_t height = 0;
  bool operator==(const ImageProbe&) const = default;
};

Result<ImageProbe, ImageError> probe_image(std::span<const uint8_t> bytes, const DecodeOptions& options);

}  // namespace velk::image
