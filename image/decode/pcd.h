// Kodak Photo CD: the row of the format, its size probe and the orientation
// its image attributes declare.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_photo_cd(std::span<const uint8_t> bytes, uint64_t page_index);

// The format's row in the registry (registry.cpp).
extern const FormatRow kPhotoCdRow;

}  // namespace velk::image
