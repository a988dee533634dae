// The ICC profile an image file carries, found in its container without
// decoding pixels. Nothing here fails: a damaged file, a file without a
// profile or a format that keeps none all give no profile.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/formats.h"

namespace velk::image {

// A PNG iCCP profile inflating past this is treated as absent.
inline constexpr size_t kMaxInflatedIccProfile = size_t(64) << 20;

// The profile bytes as stored (inflated for PNG); may be empty when the
// container declares an empty profile.
std::optional<std::vector<uint8_t>> extract_icc_profile(std::span<const uint8_t> file, const DecodeOptions& options);

}  // namespace velk::image
