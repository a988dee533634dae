// The OpenEXR header as far as the probe and the decoder's set-up need it:
// the version word and its feature flags, every part's attributes, and the
// data window of the first part.
#pragma once

#include <cstdint>
#include <span>

#include "image/error.h"
#include "image/image_size.h"
#include "kit/core/result.h"

namespace velk::image {

inline constexpr uint32_t kExrMagic = 20000630;

// The width and height of the first part's data window. Errors of the header
// are "EXR: " and the reader's text; a file without parts is
// decode-exr-no-layers.
Result<ImageSize, ImageError> read_exr_header(std::span<const uint8_t> file);

}  // namespace velk::image
