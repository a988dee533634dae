/*
 * Turns sRGB colours and premultiplied pixels into values for the output mode, with srgb_to_linear
 * as the shared step before the white scale is applied.
 */
#include "kit/win/logic/hdr_color.h"

#include <algorithm>
#include <cmath>

namespace velk::kit {

float srgb_to_linear(float c) {
  if (c <= 0.04045f) return c / 12.92f;
  return std::pow((c + 0.055f) / 1.055f, 2.4f);
}

std::array<float, 4> output_color(uint32_t rgb, float alpha, bool hdr, float white_scale) {
  float r = static_cast<float>((rgb >> 16) & 0xFF) / 255.0f;
  float g = static_cast<float>((rgb >> 8) & 0xFF) / 255.0f;
  float b = static_cast<float>(rgb & 0xFF) / 255.0f;
  if (hdr) {
    r = srgb_to_linear(r) * white_scale;
    g = srgb_to_linear(g) * white_scale;
    b = srgb_to_linear(b) * white_scale;
  }
  return {r, g, b, alpha};
}

std::vector<float> scrgb_pixels(std::span<const uint8_t> bgra, float white_scale) {
  const size_t count = bgra.size() / 4;
  std::vector<float> out(count * 4, 0.0f);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = bgra.data() + i * 4;
    const float a = static_cast<float>(p[3]) / 255.0f;
    // The pixel keeps the zeros that out was filled with, and the division below never sees a zero
    // alpha.
    if (!(a > 0)) continue;
    auto channel = [&](uint8_t v) {
      // Decoding is not linear, so alpha is divided out before it and multiplied back after; the
      // cap handles a byte larger than its alpha.
      const float straight = std::min(static_cast<float>(v) / 255.0f / a, 1.0f);
      return srgb_to_linear(straight) * white_scale * a;
    };
    float* o = out.data() + i * 4;
    o[0] = channel(p[2]);
    o[1] = channel(p[1]);
    o[2] = channel(p[0]);
    o[3] = a;
  }
  return out;
}

}  // namespace velk::kit
