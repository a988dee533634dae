// Writing straight-alpha colours into the library's premultiplied B G R A
// pixels, shared by the raster decoders.
#pragma once

#include <cstdint>

namespace velk::image::detail {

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

}  // namespace velk::image::detail
