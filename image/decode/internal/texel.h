// Small texel helpers of the BCn and DDS decoders: little-endian loads from
// bytes the caller has bounds-checked, and a float colour as a byte.
#pragma once

#include <cstdint>

namespace velk::image::detail {

inline uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8; }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Clamped to 0..1, x 255, rounded half away from zero; NaN gives 0.
inline uint8_t unit_to_byte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}

}  // namespace velk::image::detail
