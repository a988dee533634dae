// Linear light to 8-bit sRGB through one 16384-entry table, shared by the
// decoders that fill the half-float plane and derive their 8-bit pixels.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace velk::image {

inline constexpr size_t kLinearSrgbEntries = 16384;

// Entry i is the sRGB byte of the linear value i / 16383; built once.
const std::array<uint8_t, kLinearSrgbEntries>& linear_srgb_table();

// One linear value, limited to 0..1 (NaN reads 0), as an sRGB byte.
inline uint8_t linear_to_srgb_byte(const std::array<uint8_t, kLinearSrgbEntries>& table, float v) {
  if (!(v > 0.0f)) return table[0];
  if (v >= 1.0f) return table[kLinearSrgbEntries - 1];
  return table[size_t(v * 16383.0f + 0.5f)];
}

// Three linear channels as sRGB bytes, the first in bits 0 to 7.
uint32_t linear_to_srgb8(float c0, float c1, float c2);

}  // namespace velk::image
