// Colours for the two output modes: SDR uses 0xRRGGBB as sRGB values; HDR
// (an scRGB swap chain, 1.0 = 80 nits) takes linear light times the display's
// SDR white level, so that the interface keeps its SDR brightness.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velk::kit {

// The sRGB decoding function on [0, 1].
float srgb_to_linear(float c);

// r, g, b, a for a brush: sRGB values in SDR; in HDR each of r, g, b decoded
// and multiplied by the white scale. Alpha is kept. Bits above 23 are ignored.
std::array<float, 4> output_color(uint32_t rgb, float alpha, bool hdr, float white_scale);

// Premultiplied BGRA bytes to premultiplied linear R, G, B, A floats times
// the white scale; a pixel with alpha 0 becomes all zeros. Four floats a pixel.
std::vector<float> scrgb_pixels(std::span<const uint8_t> bgra, float white_scale);

}  // namespace velk::kit
