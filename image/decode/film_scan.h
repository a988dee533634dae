// DPX and Cineon film scans: the rows of the two formats, their size probe
// and the orientation the header declares.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/registry.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

Result<StoredSize, ImageError> probe_film_scan(std::span<const uint8_t> bytes, uint64_t page_index);

// The formats' rows in the registry (registry.cpp).
extern const FormatRow kDpxRow;
extern const FormatRow kCineonRow;

}  // namespace velk::image
