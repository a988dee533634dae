// The decoded picture every decoder hands over, and the size a caller wants.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velk::image {

// The EXIF orientation value 1 to 8; 1 means the stored pixels are upright.
using Orientation = uint8_t;

struct DecodedImage {
  // 8-bit pixels, B G R A, colour premultiplied by alpha, rows packed:
  // stored_width x stored_height x 4 bytes.
  std::vector<uint8_t> pixels;
  // High-dynamic-range images only: half floats R G B A per pixel, linear
  // light (1.0 is the white of the 8-bit pixels), premultiplied; same layout.
  std::optional<std::vector<uint16_t>> half_plane;
  uint32_t full_width = 0;
  uint32_t full_height = 0;
  uint32_t stored_width = 0;
  uint32_t stored_height = 0;
  bool opaque = false;
  uint8_t other_flags = 0;  // a decoder's own flags (below); carried unchanged
  Orientation pending_orientation = 1;
};

// Bits of DecodedImage::other_flags. Some layer content of a Photoshop
// document (effects, adjustments, fills) was not drawn.
inline constexpr uint8_t kShownInPartFlag = 0x02;

// The size a caller wants to show, in display orientation. Without fit the
// decoder produces the full size; with fit any size that covers width x height.
struct DecodeTarget {
  bool fit = false;
  uint32_t width = 0;
  uint32_t height = 0;
};

}  // namespace velk::image
