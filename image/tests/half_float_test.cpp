#include "image/half_float.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

#include "image/internal/half_float.h"

namespace velk::image {
namespace half_float_test {

float bits_float(uint32_t bits) { return std::bit_cast<float>(bits); }

TEST(HalfFloat, PacksAPixel) {
  const auto h = pack_rgba_f32_to_f16(1.0f, 0.5f, 65504.0f, 70000.0f);
  EXPECT_EQ(h, (std::array<uint16_t, 4>{0x3C00, 0x3800, 0x7BFF, 0x7C00}));
}

// Each case is checked on both routes, so a wrong rule fails on any machine.
TEST(HalfFloat, RoundsToNearestEven) {
  struct Case {
    float in;
    uint16_t out;
  };
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.0f, 0x0000},
      {-0.0f, 0x8000},
      {1.0f, 0x3C00},
      {-2.0f, 0xC000},
      {1.0f + 0x1p-11f, 0x3C00},        // tie, even stays
      {1.0f + 3 * 0x1p-11f, 0x3C02},    // tie, odd rounds up
      {1.0f + 0x1p-11f + 0x1p-20f, 0x3C01},
      {65504.0f, 0x7BFF},
      {65519.996f, 0x7BFF},
      {65520.0f, 0x7C00},               // the tie above the largest half
      {-65520.0f, 0xFC00},
      {65536.0f, 0x7C00},
      {1e30f, 0x7C00},
      {inf, 0x7C00},
      {-inf, 0xFC00},
      {0x1p-14f, 0x0400},                     // smallest normal
      {0x1p-14f - 0x1p-25f, 0x0400},          // tie between 0x3FF and 0x400
      {0x1p-14f - 0x1p-24f, 0x03FF},
      {0x1p-24f, 0x0001},                     // smallest subnormal
      {-0x1p-24f, 0x8001},
      {1.5f * 0x1p-24f, 0x0002},              // tie, up to even
      {2.5f * 0x1p-24f, 0x0002},              // tie, down to even
      {0x1p-25f, 0x0000},                     // tie with zero
      {-0x1p-25f, 0x8000},
      {std::nextafter(0x1p-25f, 1.0f), 0x0001},
      {0x1p-30f, 0x0000},
      {bits_float(0x00000001), 0x0000},       // float subnormal
      {-bits_float(0x00000001), 0x8000},
      {bits_float(0x7FC00000), 0x7E00},       // quiet NaN
      {bits_float(0xFFC00000), 0xFE00},
      {bits_float(0x7F800001), 0x7E00},       // signalling NaN comes out quiet
      {bits_float(0x7FFFE000), 0x7FFF},       // payload kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(half_detail::float_to_half_software(c.in), c.out) << std::hexfloat << c.in;
    EXPECT_EQ(float_to_half(c.in), c.out) << std::hexfloat << c.in;
    const auto packed = pack_rgba_f32_to_f16(c.in, c.in, c.in, c.in);
    EXPECT_EQ(packed[3], c.out);
  }
}

TEST(HalfFloat, EveryHalfSurvivesTheRoundTrip) {
  for (uint32_t h = 0; h <= 0xFFFF; ++h) {
    const float f = half_to_float(static_cast<uint16_t>(h));
    const bool nan = (h & 0x7C00) == 0x7C00 && (h & 0x3FF) != 0;
    ASSERT_EQ(std::isnan(f), nan) << std::hex << h;
    const uint16_t want = nan ? static_cast<uint16_t>(h | 0x200) : static_cast<uint16_t>(h);
    ASSERT_EQ(half_detail::float_to_half_software(f), want) << std::hex << h;
  }
  EXPECT_EQ(half_to_float(0x0001), 0x1p-24f);
  EXPECT_EQ(half_to_float(0x03FF), 0x3FFp-24f);
  EXPECT_EQ(half_to_float(0x7BFF), 65504.0f);
  EXPECT_EQ(half_to_float(0xFC00), -std::numeric_limits<float>::infinity());
}

// Floats around every rounding point of every half exponent, plus a stride
// through all 2^32 patterns.
std::vector<uint32_t> interesting_floats() {
  std::vector<uint32_t> out;
  const uint32_t lows[] = {0, 1, 2, 0xFFF, 0x1000, 0x1001, 0x1FFF, 0x2000, 0x2001, 0x3000};
  for (uint32_t sign : {0u, 0x80000000u})
    for (uint32_t e = 90; e <= 150; ++e)
      for (uint32_t high : {0u, 1u, 0x155u, 0x2AAu, 0x3FEu, 0x3FFu})
        for (uint32_t low : lows) {
          const uint32_t m = (high << 13) | low;
          out.push_back(sign | e << 23 | (m & 0x7FFFFF));
          // Just below a rounding point of the subnormal shifts.
          for (uint32_t s = 14; s <= 24; ++s) out.push_back(sign | e << 23 | ((m ^ (1u << (s - 1))) & 0x7FFFFF));
        }
  for (uint32_t e : {0u, 255u})
    for (uint32_t m : {0u, 1u, 0x1FFFu, 0x2000u, 0x400000u, 0x3FFFFFu, 0x7FFFFFu}) {
      out.push_back(e << 23 | m);
      out.push_back(0x80000000u | e << 23 | m);
    }
  for (uint64_t bits = 0; bits <= 0xFFFFFFFFu; bits += 65521) out.push_back(static_cast<uint32_t>(bits));
  return out;
}

TEST(HalfFloat, ProcessorAndSoftwareAgree) {
  if (!half_detail::has_f16c()) GTEST_SKIP() << "no F16C on this processor";
  const std::vector<uint32_t> inputs = interesting_floats();
  for (size_t i = 0; i + 4 <= inputs.size(); i += 4) {
    float in[4];
    for (int k = 0; k < 4; ++k) in[k] = bits_float(inputs[i + k]);
    uint16_t hw[4];
    half_detail::float4_to_half_f16c(in, hw);
    for (int k = 0; k < 4; ++k)
      ASSERT_EQ(half_detail::float_to_half_software(in[k]), hw[k]) << std::hex << inputs[i + k];
  }
}

}  // namespace half_float_test
}  // namespace velk::image
