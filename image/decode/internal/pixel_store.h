// Writing straight-alpha colours into the library's premultiplied B G R A
// pixels, shared by the raster decoders.
#pragma once

#include <cstdint>
#include <span>

#include "image/decode/linear_srgb.h"
#include "image/half_float.h"

namespace velk::image::detail {

// Whether every whole B G R A pixel has alpha 255.
inline bool all_opaque(std::span<const uint8_t> bgra) {
  for (size_t i = 3; i < bgra.size(); i += 4)
    if (bgra[i] != 255) return false;
  return true;
}

// c x a / 255 rounded as the library does: truncating (c x a + 127) / 255.
constexpr uint8_t premultiply(uint32_t c, uint32_t a) {
  return a == 255 ? uint8_t(c) : uint8_t((c * a + 127) / 255);
}

// Stores one pixel at `out` (4 bytes) from straight red, green, blue, alpha.
inline void store_rgba(uint8_t* out, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  out[0] = premultiply(b, a);
  out[1] = premultiply(g, a);
  out[2] = premultiply(r, a);
  out[3] = uint8_t(a);
}

// Stores one opaque linear-light pixel of an HDR decoder: red, green and blue
// into the half-float plane at `half` (alpha is left as it is) and their sRGB
// bytes into the 8-bit pixel at `out`.
inline void store_linear_rgb(uint16_t* half, uint8_t* out, const std::array<uint8_t, kLinearSrgbEntries>& table,
                             float r, float g, float b) {
  half[0] = float_to_half(r);
  half[1] = float_to_half(g);
  half[2] = float_to_half(b);
  out[0] = linear_to_srgb_byte(table, b);
  out[1] = linear_to_srgb_byte(table, g);
  out[2] = linear_to_srgb_byte(table, r);
  out[3] = 255;
}

}  // namespace velk::image::detail
