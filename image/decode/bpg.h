// BPG: the row of the format, its size probe and what its extension records
// carry (ICC profile, EXIF block).
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_bpg(std::span<const uint8_t> bytes, uint64_t page_index);

// The format's row in the registry (registry.cpp).
extern const FormatRow kBpgRow;

}  // namespace velk::image
