// TIFF: the row of the format, its size probe, the page's ICC profile and
// its declared orientation. The container itself is read by tiff_ifd.h.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/registry.h"
#include "image/decoded_image.h"
#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

inline constexpr uint16_t kTiffIccProfileTag = 34675;  // InterColorProfile

// The stored width and height of the page's directory.
Result<StoredSize, ImageError> probe_tiff_size(std::span<const uint8_t> bytes, uint64_t page_index);

// The InterColorProfile of the TIFF directory at `directory_index` of the
// chain; none for a directory past the last.
std::optional<std::vector<uint8_t>> read_tiff_icc_profile(std::span<const uint8_t> file, uint64_t directory_index);

// An Orientation tag's value as 1 to 8; anything else is 1.
Orientation tiff_orientation_or_1(uint64_t value);

// The format's row in the registry (registry.cpp).
extern const FormatRow kTiffRow;

}  // namespace velk::image
