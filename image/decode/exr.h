// OpenEXR: the row of the format and its size probe.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_exr(std::span<const uint8_t> bytes, uint64_t page_index);

// The format's row in the registry (registry.cpp).
extern const FormatRow kOpenExrRow;

}  // namespace velk::image
