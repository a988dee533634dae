// The two routes of the half-float conversion, apart, so tests can hold the
// processor's instruction and the software rule against each other.
#pragma once

#include <cstdint>

namespace velk::image::half_detail {

// True when the processor converts floats to halves itself (F16C), tested once.
bool has_f16c();

uint16_t float_to_half_software(float value);
// Four values at once with F16C; only when has_f16c().
void float4_to_half_f16c(const float in[4], uint16_t out[4]);

}  // namespace velk::image::half_detail
