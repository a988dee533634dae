/*
 * Tabulates the sRGB bytes of linear values on first use and packs three channels through that
 * table into one word.
 */
#include "image/decode/linear_srgb.h"

#include <cmath>

namespace velk::image {
namespace {

std::array<uint8_t, kLinearSrgbEntries> build_table() {
  std::array<uint8_t, kLinearSrgbEntries> t{};
  for (size_t i = 0; i < t.size(); ++i) {
    const float v = std::fmin(1.0f, float(i) / 16383.0f);
    // The short linear piece covers only the darkest entries: i = 51 gives v = 0.00311 and byte
    // 10, while i = 16383 gives exactly 1 and byte 255.
    const float f = v <= 0.0031308f ? 12.92f * v : 1.055f * std::pow(v, 0.41666666f) - 0.055f;
    const float byte = std::round(255.0f * f);  // halves away from zero
    t[i] = uint8_t(std::fmin(255.0f, std::fmax(0.0f, byte)));
  }
  return t;
}

}  // namespace

const std::array<uint8_t, kLinearSrgbEntries>& linear_srgb_table() {
  // Initialised once even when several threads arrive together.
  static const std::array<uint8_t, kLinearSrgbEntries> table = build_table();
  return table;
}

uint32_t linear_to_srgb8(float c0, float c1, float c2) {
  const auto& t = linear_srgb_table();
  return uint32_t(linear_to_srgb_byte(t, c0)) | uint32_t(linear_to_srgb_byte(t, c1)) << 8 |
         uint32_t(linear_to_srgb_byte(t, c2)) << 16;
}

}  // namespace velk::image
