// The Photo CD image pack: its header check and the largest resolution the
// file stores.
#pragma once

#include <cstdint>
#include <span>

#include "image/error.h"
#include "image/image_size.h"
#include "kit/core/result.h"

namespace velk::image {

struct PhotoCdLevel {
  uint32_t width;
  uint32_t height;
  uint64_t data_offset;  // 0 where the level has no fixed place
};

// Base/16, Base/4, Base, 4Base, 16Base.
inline constexpr PhotoCdLevel kPhotoCdLevels[5] = {
    {192, 128, 8192}, {384, 256, 47104}, {768, 512, 196608}, {1536, 1024, 0}, {3072, 2048, 0}};

// The byte whose bits 0-1 give the orientation and bits 2-3 the resolution.
inline constexpr size_t kPhotoCdAttributeOffset = 0xE02;
// A file shorter than this holds nothing beyond Base.
inline constexpr uint64_t kPhotoCdExtendedSize = 0xC2001;

// The level (2 to 4) of the largest picture in the file.
Result<uint32_t, ImageError> photo_cd_level(std::span<const uint8_t> file);

// The size of the largest picture; decode-pcd-invalid-header without the
// "PCD_IPI" signature.
Result<ImageSize, ImageError> parse_pcd_header(std::span<const uint8_t> file);

}  // namespace velk::image
