/*
 * Covers colour output for standard and HDR displays and the state that chooses between them. In
 * HDR mode colours are decoded from sRGB to linear light and multiplied by the white scale;
 * otherwise they pass through as plain fractions. The state tests cover the override text, how two
 * states are compared, and the conversion of system white levels and accent colours.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "kit/win/logic/hdr_color.h"
#include "kit/win/logic/hdr_state.h"

namespace velk::kit {
namespace hdr_test {

TEST(HdrColor, BrushColoursInBothModes) {
  struct Case {
    uint32_t rgb;
    float alpha;
    bool hdr;
    float white;
    std::array<float, 4> expected;
  } cases[] = {
      {0xFFFFFF, 0.5f, true, 2.5f, {2.5f, 2.5f, 2.5f, 0.5f}},
      {0x808080, 1.0f, true, 1.0f, {0.2158605f, 0.2158605f, 0.2158605f, 1.0f}},
      {0x808080, 1.0f, true, 2.5f, {0.5396512f, 0.5396512f, 0.5396512f, 1.0f}},
      {0x0A0000, 1.0f, true, 1.0f, {10.0f / 255 / 12.92f, 0, 0, 1}},  // the linear toe
      {0x808080, 0.25f, false, 9.0f, {128 / 255.0f, 128 / 255.0f, 128 / 255.0f, 0.25f}},
      {0xFF2563D9, 1.0f, false, 1.0f, {0x25 / 255.0f, 0x63 / 255.0f, 0xD9 / 255.0f, 1}},  // top byte ignored
  };
  for (const Case& c : cases) {
    // Alpha is never scaled by white. 0x808080 decodes to about 0.21586, and a white of 2.5 makes
    // it 0.53965; with HDR off, the white of 9 has no effect.
    const auto got = output_color(c.rgb, c.alpha, c.hdr, c.white);
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], c.expected[i], 1e-4) << std::hex << c.rgb << " " << i;
  }
}

TEST(HdrColor, PixelsUnpremultipliedDecodedAndPremultipliedAgain) {
  const std::vector<uint8_t> bgra = {0, 0, 0, 0,        // transparent
                                     0, 0, 128, 128,    // half-covered pure red
                                     255, 255, 255, 255,
                                     10, 20, 200, 100};  // over-bright for its alpha: clamped to 1
  const auto out = scrgb_pixels(bgra, 2.0f);
  ASSERT_EQ(out.size(), 16u);
  // A transparent pixel must give zeros, as its colour cannot be divided by an alpha of 0.
  for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i], 0.0f);
  const float a = 128 / 255.0f;
  // Input is in BGRA order and output in RGBA order, so the red byte at index 2 of a pixel arrives
  // at index 0.
  EXPECT_NEAR(out[4], 2.0f * a, 1e-5);  // un-premultiplied to 1.0, x white x alpha
  EXPECT_EQ(out[5], 0.0f);
  EXPECT_NEAR(out[7], a, 1e-6);
  EXPECT_NEAR(out[8], 2.0f, 1e-5);
  const float a2 = 100 / 255.0f;
  EXPECT_NEAR(out[12], 2.0f * a2, 1e-5);  // red 200/255 over alpha 100/255 clamps to 1
  // Blue is 10/255 over an alpha of 100/255, so 0.1 before decoding. It must be decoded in that
  // straight form, because the sRGB curve is not linear.
  EXPECT_NEAR(out[14], srgb_to_linear(10 / 255.0f / a2) * 2.0f * a2, 1e-5);
}

TEST(HdrState, OverrideParsesOnlyPositiveNumbers) {
  struct Case {
    const char* value;
    bool on;
    double white;
  } cases[] = {{"2", true, 2.0}, {"1.5", true, 1.5}, {"0", false, 2.5}, {"-1", false, 2.5},
               {"abc", false, 2.5}, {"2x", false, 2.5}, {"", false, 2.5}, {"nan", false, 2.5},
               {"inf", false, 2.5}};
  for (const Case& c : cases) {
    // The whole text must be a finite number above zero: "2x", "nan" and "inf" all leave HDR off.
    const HdrInfo got = hdr_override(c.value);
    EXPECT_EQ(got.on, c.on) << c.value;
    if (c.on) {
      EXPECT_EQ(got.white_scale, c.white) << c.value;
      EXPECT_EQ(got.peak, 1000.0);
    }
  }
}

TEST(HdrState, ChangeDecisions) {
  const HdrInfo off{};
  const HdrInfo on2{true, 2.0, 1000};
  const HdrInfo on25{true, 2.5, 1000};
  const HdrInfo on_peak{true, 2.0, 600};
  // NaN differs from itself, so a state holding one reports changed numbers even against itself.
  const HdrInfo on_nan{true, std::nan(""), 1000};
  EXPECT_EQ(hdr_change(off, off), HdrChange::None);
  EXPECT_EQ(hdr_change(off, on2), HdrChange::Switch);
  EXPECT_EQ(hdr_change(on2, off), HdrChange::Switch);
  EXPECT_EQ(hdr_change(on2, on2), HdrChange::None);
  // With HDR on at both ends, a new white or peak value is only a change of numbers, not a switch
  // of mode.
  EXPECT_EQ(hdr_change(on2, on25), HdrChange::Numbers);
  EXPECT_EQ(hdr_change(on2, on_peak), HdrChange::Numbers);
  EXPECT_EQ(hdr_change(on_nan, on_nan), HdrChange::Numbers) << "NaN never counts as equal";
}

TEST(HdrState, WhiteLevelsAndAccentColours) {
  // Windows reports the white level in thousandths, where 1000 means a scale of 1; a level of 0
  // gives no scale.
  EXPECT_EQ(white_scale_of_level(2000), 2.0);
  EXPECT_EQ(white_scale_of_level(1000), 1.0);
  EXPECT_FALSE(white_scale_of_level(0));
  // The input holds red in its lowest byte, so the bytes are reversed and the top one dropped:
  // FF3C2814 becomes 14283C.
  EXPECT_EQ(accent_rgb(0xFF3C2814), 0x14283Cu);
  EXPECT_EQ(accent_rgb(0x00112233), 0x332211u);
}

}  // namespace hdr_test
}  // namespace velk::kit
