// The colour arithmetic of Photoshop documents: the 25 blend modes, Lab and
// CMYK samples to sRGB, merged-image samples, output bytes, and the document
// gamma. All in 32-bit floats, straight alpha, nominally 0..1.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/cicp_cmyk.h"

namespace velk::image {

using PsdRgb = std::array<float, 3>;
using PsdRgba = std::array<float, 4>;

// A blend key as one big-endian word ("norm" = 0x6E6F726D).
constexpr uint32_t psd_key(std::string_view key) {
  return key.size() == 4 ? uint32_t(uint8_t(key[0])) << 24 | uint32_t(uint8_t(key[1])) << 16 |
                               uint32_t(uint8_t(key[2])) << 8 | uint32_t(uint8_t(key[3]))
                         : 0;
}

// Blends source colour `cs` at alpha `as` onto `dst` under the blend key;
// nothing happens when as <= 0. Unknown keys blend as "norm".
void blend_pixel(PsdRgba& dst, const PsdRgb& cs, float as, uint32_t key);

// The same on a pixel stored as four floats R G B A.
inline void blend_pixel(float* dst, const PsdRgb& cs, float as, uint32_t key) {
  PsdRgba px{dst[0], dst[1], dst[2], dst[3]};
  blend_pixel(px, cs, as, key);
  for (int i = 0; i < 4; ++i) dst[i] = px[i];
}

// SetLum with ClipColor, Lum = 0.3 R + 0.59 G + 0.11 B.
PsdRgb set_lum(const PsdRgb& c, float lum);

// The sRGB transfer function of a linear value clamped to 0..1.
float srgb_encode(float linear);

// L, a, b channel values (0..1) as sRGB-encoded red, green, blue.
PsdRgb lab_to_srgb(float l, float a, float b);

// Sample x of a row of samples of depth 1, 8, 16 or 32 as 0..1: a set bit
// is 0, big-endian integers are scaled, floats are clamped (NaN reads 0).
inline float psd_row_sample(const uint8_t* row, uint32_t depth, size_t x) {
  switch (depth) {
    case 1: return (row[x / 8] >> (7 - x % 8)) & 1 ? 0.0f : 1.0f;
    case 8: return row[x] * (1.0f / 255.0f);
    case 16: return float(row[2 * x] << 8 | row[2 * x + 1]) * (1.0f / 65535.0f);
    default: {
      const uint8_t* q = row + 4 * x;
      const float f = std::bit_cast<float>(uint32_t(q[0]) << 24 | uint32_t(q[1]) << 16 | uint32_t(q[2]) << 8 | q[3]);
      return f > 0 ? (f < 1 ? f : 1.0f) : 0.0f;
    }
  }
}

// Sample `channel` of pixel `pixel` of the merged image's planes (each
// height x row_bytes bytes) as 0..1; depth 1 reads a set bit as 0.
float psd_sample(std::span<const uint8_t> planes, uint32_t depth, uint32_t width, uint64_t row_bytes,
                 uint64_t plane_bytes, uint32_t channel, uint64_t pixel);

// A float as a byte: clamped, x 255, rounded half away from zero.
inline uint8_t psd_unit_byte(float v) {
  if (!(v > 0)) return 0;
  if (v >= 1) return 255;
  return uint8_t(v * 255 + 0.5f);
}

// Red, green, blue as bytes packed red | green << 8 | blue << 16; depth-32
// values are linear and are sRGB-encoded first.
uint32_t encode_output_pixel(const PsdRgb& rgb, uint32_t depth);

// The document gamma of an ICC profile for 1 or 3 channels: mid-grey taken
// to the profile's own linear form; 2.2 (3 channels) or 1.737 (1) without a
// usable profile.
float profile_gamma(std::optional<std::span<const uint8_t>> profile, int channels);

// The colour planes of a CMYK (mode 4) or Lab (mode 9) layer or run of
// pixels as red, green, blue for `count` pixels. CMYK planes are stored as
// 1 - ink and go through the transform in runs of 65,536 pixels when there
// is one, else red = C x K and so on; Lab comes out sRGB-encoded.
void layer_channels_to_rgb(const float* const* planes, uint16_t mode, size_t count, const CmykTransform* transform,
                           float* red, float* green, float* blue);

// A copy of the document's ICC profile (resource 1039), or none.
std::optional<std::vector<uint8_t>> psd_icc_profile(std::span<const uint8_t> file);
// The document's CMYK transform, made from that profile; null without one.
CmykTransformRef psd_cmyk_transform(std::span<const uint8_t> file);

}  // namespace velk::image
