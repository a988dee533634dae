// The seam to HEIF and AVIF image sequences for the still-picture paths: the
// first frame when the still picture cannot be had, and the sequence's size
// when the item cannot be probed. Until sequences are read, both hand the
// still picture's error back unchanged.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<DecodedImage, ImageError> decode_sequence_first_frame(std::span<const uint8_t> bytes, ImageError still_error);
Result<StoredSize, ImageError> probe_heif_sequence(std::span<const uint8_t> bytes, ImageError item_error);

}  // namespace velk::image
