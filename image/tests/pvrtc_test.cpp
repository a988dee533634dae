#include "image/decode/pvrtc.h"

#include <gtest/gtest.h>

#include "image/decode/texture_decode.h"
#include "image/messages.h"
#include "image/tests/error_checks.h"
#include "image/tests/texture_builders.h"

namespace velk::image {
namespace pvrtc_test {

using testing::TexBytes;

// Opaque colours of 5-bit R, G, B (colour A's blue has 4 bits).
struct Rgb5 {
  uint32_t r, g, b;
};

uint32_t colour_word(Rgb5 a, Rgb5 b, bool mode_flag, bool bit15 = true) {
  return 1u << 31 | b.r << 26 | b.g << 21 | b.b << 16 | uint32_t(bit15) << 15 | a.r << 10 | a.g << 5 |
         (a.b >> 1) << 1 | uint32_t(mode_flag);
}

void add_block(TexBytes& out, uint32_t modulation, uint32_t colour) {
  testing::put32(out, out.size(), modulation);
  testing::put32(out, out.size(), colour);
}

std::array<uint8_t, 4> at(const std::vector<uint8_t>& rgba, uint32_t width, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * width + x) * 4;
  return {rgba[i], rgba[i + 1], rgba[i + 2], rgba[i + 3]};
}

std::vector<uint8_t> decoded(const TexBytes& payload, uint32_t w, uint32_t h, PvrtcTexture f) {
  std::vector<uint8_t> rgba(size_t(w) * h * 4, 0xCD);
  auto r = decode_pvrtc(payload, w, h, f, rgba);
  EXPECT_TRUE(r) << (r ? "" : r.error().text);
  return rgba;
}

constexpr Rgb5 kRed{31, 0, 0}, kBlue{0, 0, 30};

TEST(Pvrtc, SmallTextureUsesTheMinimumCanvas) {
  // 4 x 4 at 4 bpp: an 8 x 8 canvas of 2 x 2 blocks, 32 bytes.
  const PvrtcTexture f{4, false};
  ASSERT_EQ(texture_payload_size(f, 4, 4), 32u);
  TexBytes p;
  for (int i = 0; i < 4; ++i) add_block(p, 0, colour_word(kRed, kBlue, false));
  const auto rgba = decoded(p, 4, 4, f);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(at(rgba, 4, x, y), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  // Modulation 3 everywhere picks colour B.
  TexBytes q;
  for (int i = 0; i < 4; ++i) add_block(q, 0xFFFFFFFF, colour_word(kRed, kBlue, false));
  EXPECT_EQ(at(decoded(q, 4, 4, f), 4, 2, 2), (std::array<uint8_t, 4>{0, 0, 247, 255}));
}

TEST(Pvrtc, FirstColumnWrapsToTheLastBlocks) {
  // 32 x 16 at 2 bpp: 4 x 4 blocks; the last column of blocks is blue.
  const PvrtcTexture f{2, false};
  const uint32_t across = 4, down = 4;
  TexBytes p(size_t(across * down) * 8);
  for (uint32_t by = 0; by < down; ++by)
    for (uint32_t bx = 0; bx < across; ++bx) {
      // Morton index: y bits even, x bits odd.
      uint32_t index = 0;
      for (int bit = 0; bit < 2; ++bit) index |= ((by >> bit) & 1) << (2 * bit) | ((bx >> bit) & 1) << (2 * bit + 1);
      const Rgb5 c = bx == 3 ? kBlue : kRed;
      testing::put32(p, index * 8, 0);
      testing::put32(p, index * 8 + 4, colour_word(c, c, false));
    }
  const auto rgba = decoded(p, 32, 16, f);
  const auto left = at(rgba, 32, 0, 5), middle = at(rgba, 32, 12, 5), right = at(rgba, 32, 31, 5);
  EXPECT_EQ(middle, (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_GT(left[0], 0);
  EXPECT_GT(left[2], 0);  // blends the wrapped-around blue column
  EXPECT_GT(right[2], left[2]);  // nearer the blue blocks' centres
}

TEST(Pvrtc, TwoBitInterpolationModes) {
  // Every block alike: mode flag set, stored values 3 in rows 0 and 2 and 0
  // in rows 1 and 3. Pixels (1, 0) and (0, 1) are interpolated.
  struct Case {
    uint32_t modulation;
    const char* name;
    std::array<uint8_t, 4> at_1_0, at_0_1;
  };
  const std::array<uint8_t, 4> red{255, 0, 0, 255}, blue{0, 0, 247, 255}, half{127, 0, 123, 255};
  const Case cases[] = {
      {0x00FF00FE, "four neighbours", half, half},
      {0x00EF00FF, "horizontal", blue, red},
      {0x00FF00FF, "vertical", red, blue},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TexBytes p;
    for (int i = 0; i < 4; ++i) add_block(p, c.modulation, colour_word(kRed, kBlue, true));
    for (const bool second : {false, true}) {
      const auto rgba = decoded(p, 16, 8, PvrtcTexture{2, second});
      EXPECT_EQ(at(rgba, 16, 1, 0), c.at_1_0);
      EXPECT_EQ(at(rgba, 16, 0, 1), c.at_0_1);
      EXPECT_EQ(at(rgba, 16, 0, 0), blue);  // stored 3
      EXPECT_EQ(at(rgba, 16, 1, 1), red);   // stored 0
    }
  }
}

TEST(Pvrtc, FirstGenerationNeedsPowerOfTwoSides) {
  std::vector<uint8_t> rgba(12 * 12 * 4);
  const TexBytes p(size_t(*texture_payload_size(PvrtcTexture{4, false}, 12, 12)), 0);
  auto r = decode_pvrtc(p, 12, 12, PvrtcTexture{4, false}, rgba);
  ASSERT_FALSE(r);
  EXPECT_TRUE(testing::same_message(
      r.error(), format_image_message(ImageMsg::DecodeTextureNotSupported, {{"what", "Pvrtc(4, false)"}})));
  const TexBytes p2(size_t(*texture_payload_size(PvrtcTexture{4, true}, 12, 12)), 0);
  EXPECT_TRUE(decode_pvrtc(p2, 12, 12, PvrtcTexture{4, true}, rgba));
}

TEST(Pvrtc, PunchThroughIsTransparent) {
  for (const bool second : {false, true}) {
    SCOPED_TRACE(second);
    const PvrtcTexture f{4, second};
    TexBytes p;
    // Mode flag set, every value 2; PVRTC2 without the hard flag.
    for (int i = 0; i < 4; ++i) add_block(p, 0xAAAAAAAA, colour_word(kRed, kBlue, true, !second));
    const auto rgba = decoded(p, 8, 8, f);
    for (size_t i = 3; i < rgba.size(); i += 4) EXPECT_EQ(rgba[i], 0);
  }
}

TEST(Pvrtc, HardBlocksShowTheirOwnColours) {
  // PVRTC2 8 x 8 at 4 bpp, four blocks of four colours, hard flag, no mode flag.
  const Rgb5 colours[4] = {kRed, kBlue, {0, 31, 0}, {31, 31, 30}};
  TexBytes p;
  for (const Rgb5& c : colours) add_block(p, 0, colour_word(c, kBlue, false, true));
  const auto rgba = decoded(p, 8, 8, PvrtcTexture{4, true});
  EXPECT_EQ(at(rgba, 8, 3, 3), (std::array<uint8_t, 4>{255, 0, 0, 255}));
  EXPECT_EQ(at(rgba, 8, 4, 3), (std::array<uint8_t, 4>{0, 0, 255, 255}));  // A's 4-bit blue 15
  EXPECT_EQ(at(rgba, 8, 3, 4), (std::array<uint8_t, 4>{0, 255, 0, 255}));
  EXPECT_EQ(at(rgba, 8, 7, 7), (std::array<uint8_t, 4>{255, 255, 255, 255}));
  // Without the hard flag the edges blend.
  TexBytes soft;
  for (const Rgb5& c : colours) add_block(soft, 0, colour_word(c, kBlue, false, false));
  const auto blended = decoded(soft, 8, 8, PvrtcTexture{4, true});
  EXPECT_GT(at(blended, 8, 3, 3)[2], 0);
}

TEST(Pvrtc, LocalPaletteBlendsAtTheNeighbourhoodOrigin) {
  // Hard flag and mode flag on every block; the pixel at offset (0, 0) of
  // the neighbourhood whose P is block 0 is (2, 2); value 1 there gives
  // (5 A + 3 B) / 8 of block 0.
  TexBytes p;
  for (int i = 0; i < 4; ++i) add_block(p, 1u << (2 * (4 * 2 + 2)), colour_word(kRed, kBlue, true, true));
  const auto rgba = decoded(p, 8, 8, PvrtcTexture{4, true});
  EXPECT_EQ(at(rgba, 8, 2, 2), (std::array<uint8_t, 4>{(255 * 5) / 8, 0, (247 * 3) / 8, 255}));
  // Value 0 elsewhere at offset (1, 0) names P's colour A.
  EXPECT_EQ(at(rgba, 8, 3, 2), (std::array<uint8_t, 4>{255, 0, 0, 255}));
}

TEST(Pvrtc, ThroughTheContainer) {
  TexBytes p;
  for (int i = 0; i < 4; ++i) add_block(p, 0, colour_word({0, 31, 0}, kBlue, false));
  auto img = decode_texture(testing::ktx1_file({.gl_type = 0, .gl_format = 0, .gl_internal = 0x8C01, .width = 8, .height = 4}, p),
                            DecodeCall{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->pixels[1], 255);
  EXPECT_TRUE(img->opaque);
}

}  // namespace pvrtc_test
}  // namespace velk::image
