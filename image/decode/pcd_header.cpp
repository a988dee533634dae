/*
 * Checks the signature and derives the largest stored level, from which the picture size is looked
 * up.
 */
#include "image/decode/pcd_header.h"

#include <algorithm>

#include "image/messages.h"

namespace velk::image {

Result<uint32_t, ImageError> photo_cd_level(std::span<const uint8_t> file) {
  static constexpr uint8_t kSignature[] = {'P', 'C', 'D', '_', 'I', 'P', 'I'};
  // 2055 is the signature's offset plus its 7 bytes, so the comparison stays inside the file.
  if (file.size() < 2055 || !std::equal(std::begin(kSignature), std::end(kSignature), file.begin() + 2048))
    return Err(image_error(ImageMsg::DecodePcdInvalidHeader));
  uint32_t level = 2;
  if (file.size() > kPhotoCdAttributeOffset && file.size() >= kPhotoCdExtendedSize) {
    const uint32_t d = (file[kPhotoCdAttributeOffset] >> 2) & 3;
    // A field of 3 counts as 2, keeping the level a valid index into kPhotoCdLevels.
    level = std::min<uint32_t>(d, 2) + 2;
  }
  return level;
}

Result<ImageSize, ImageError> parse_pcd_header(std::span<const uint8_t> file) {
  auto level = photo_cd_level(file);
  if (!level) return Err(std::move(level).error());
  return ImageSize{kPhotoCdLevels[*level].width, kPhotoCdLevels[*level].height};
}

}  // namespace velk::image
