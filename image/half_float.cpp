// Float to half conversion: the processor's F16C instruction where it has
// one, else the same IEEE rule (round to nearest, ties to even) in software.
#include "image/half_float.h"

#include <bit>
#include <cstring>

#include "image/internal/half_float.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define VELK_HALF_X86 1
#endif

namespace velk::image {
namespace half_detail {

#if VELK_HALF_X86
namespace {

// F16C is VEX-encoded: it needs AVX state enabled by the OS as well.
bool detect_f16c() {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx)) return false;
  const bool osxsave = (ecx & (1u << 27)) != 0;
  const bool avx = (ecx & (1u << 28)) != 0;
  const bool f16c = (ecx & (1u << 29)) != 0;
  if (!osxsave || !avx || !f16c) return false;
  unsigned lo = 0, hi = 0;
  __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
  return (lo & 0x6) == 0x6;  // XMM and YMM state saved by the OS
}

}  // namespace

bool has_f16c() {
  static const bool present = detect_f16c();
  return present;
}

__attribute__((target("f16c"))) void float4_to_half_f16c(const float in[4], uint16_t out[4]) {
  const __m128i h = _mm_cvtps_ph(_mm_loadu_ps(in), _MM_FROUND_TO_NEAREST_INT);
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), h);
}

__attribute__((target("f16c"))) static uint16_t float_to_half_f16c(float value) {
  const __m128i h = _mm_cvtps_ph(_mm_set_ss(value), _MM_FROUND_TO_NEAREST_INT);
  return static_cast<uint16_t>(_mm_cvtsi128_si32(h));
}
#else
bool has_f16c() { return false; }
void float4_to_half_f16c(const float in[4], uint16_t out[4]) {
  for (int i = 0; i < 4; ++i) out[i] = float_to_half_software(in[i]);
}
#endif

namespace {

// Shifts m right by s bits (1..24), rounding to nearest, ties to even.
uint32_t shift_round_even(uint32_t m, unsigned s) {
  const uint32_t q = m >> s;
  const uint32_t rest = m & ((1u << s) - 1);
  const uint32_t half = 1u << (s - 1);
  return q + ((rest > half || (rest == half && (q & 1))) ? 1 : 0);
}

}  // namespace

uint16_t float_to_half_software(float value) {
  const uint32_t bits = std::bit_cast<uint32_t>(value);
  const uint16_t sign = static_cast<uint16_t>((bits >> 16) & 0x8000);
  const uint32_t magnitude = bits & 0x7FFFFFFF;
  const uint32_t exponent = magnitude >> 23;
  const uint32_t mantissa = magnitude & 0x7FFFFF;

  if (exponent == 0xFF) {
    if (mantissa == 0) return sign | 0x7C00;
    // Quiet NaN keeping the top of the payload.
    return static_cast<uint16_t>(sign | 0x7E00 | (mantissa >> 13));
  }
  if (exponent >= 143) return sign | 0x7C00;  // 65536 and beyond
  if (exponent >= 113) {
    // Normal half range; a carry out of the mantissa moves into the exponent,
    // and from 65520 on into infinity.
    const uint32_t m = ((exponent - 112) << 23) | mantissa;
    return static_cast<uint16_t>(sign | shift_round_even(m, 13));
  }
  // Subnormal halves: value x 2^24, rounded.
  const unsigned shift = 126 - exponent;  // at least 14
  if (shift > 24) return sign;
  return static_cast<uint16_t>(sign | shift_round_even(mantissa | 0x800000, shift));
}

}  // namespace half_detail

uint16_t float_to_half(float value) {
#if VELK_HALF_X86
  if (half_detail::has_f16c()) return half_detail::float_to_half_f16c(value);
#endif
  return half_detail::float_to_half_software(value);
}

float half_to_float(uint16_t half) {
  const uint32_t sign = static_cast<uint32_t>(half & 0x8000) << 16;
  const uint32_t exponent = (half >> 10) & 0x1F;
  uint32_t mantissa = half & 0x3FF;
  uint32_t bits;
  if (exponent == 0x1F) {
    bits = sign | 0x7F800000 | (mantissa << 13);
  } else if (exponent != 0) {
    bits = sign | ((exponent + 112) << 23) | (mantissa << 13);
  } else if (mantissa == 0) {
    bits = sign;
  } else {
    // Subnormal half: normalise into a float.
    uint32_t e = 113;
    while ((mantissa & 0x400) == 0) {
      mantissa <<= 1;
      --e;
    }
    bits = sign | (e << 23) | ((mantissa & 0x3FF) << 13);
  }
  return std::bit_cast<float>(bits);
}

std::array<uint16_t, 4> pack_rgba_f32_to_f16(float red, float green, float blue, float alpha) {
  std::array<uint16_t, 4> out;
  const float in[4] = {red, green, blue, alpha};
#if VELK_HALF_X86
  if (half_detail::has_f16c()) {
    half_detail::float4_to_half_f16c(in, out.data());
    return out;
  }
#endif
  for (int i = 0; i < 4; ++i) out[i] = half_detail::float_to_half_software(in[i]);
  return out;
}

}  // namespace velk::image
