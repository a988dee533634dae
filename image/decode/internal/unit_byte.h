// A float colour 0..1 as a byte: clamped, x 255, rounded half away from zero.
#pragma once

#include <cstdint>

namespace velk::image::detail {

inline uint8_t unit_to_byte(float v) {
  if (!(v > 0.0f)) return 0;  // NaN too
  if (v >= 1.0f) return 255;
  return uint8_t(v * 255.0f + 0.5f);
}

}  // namespace velk::image::detail
