#include "image/decode/pcd.h"

#include "image/decode/pcd_header.h"

namespace velk::image {
namespace {

// The two rotation bits of the image attributes.
Orientation photo_cd_orientation(std::span<const uint8_t> bytes, uint64_t) {
  if (bytes.size() <= kPhotoCdAttributeOffset) return 1;
  constexpr Orientation kByBits[4] = {1, 8, 3, 6};
  return kByBits[bytes[kPhotoCdAttributeOffset] & 3];
}

}  // namespace

Result<StoredSize, ImageError> probe_photo_cd(std::span<const uint8_t> bytes, uint64_t) {
  VELK_TRY_ASSIGN(const ImageSize size, parse_pcd_header(bytes));
  return StoredSize{size.width, size.height};
}

constinit const FormatRow kPhotoCdRow{.format = ImageFormat::PhotoCd,
                                      .probe = probe_photo_cd,
                                      .orientation = photo_cd_orientation,
                                      .renders_sdr_from_plane = true};

}  // namespace velk::image
