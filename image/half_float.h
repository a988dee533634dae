// IEEE 754 half-precision floats, the element of a DecodedImage's half plane.
#pragma once

#include <array>
#include <cstdint>

namespace velk::image {

// Rounds to the nearest half, ties to even: NaN stays NaN (quiet), magnitudes
// from 65520 up give infinity, tiny values become subnormals or signed zero.
uint16_t float_to_half(float value);

// Exact: every half is a float.
float half_to_float(uint16_t half);

// One pixel of four floats (red, green, blue, alpha) as four halves in the
// same order, each rounded as float_to_half does.
std::array<uint16_t, 4> pack_rgba_f32_to_f16(float red, float green, float blue, float alpha);

}  // namespace velk::image
