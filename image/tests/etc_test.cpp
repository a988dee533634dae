#include "image/decode/etc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "image/decode/texture_decode.h"
#include "image/tests/mesa_readback.h"
#include "image/tests/texture_builders.h"

namespace velk::image {
namespace etc_test {

using testing::MesaReadback;
using testing::TexBytes;

// A differential block from its fields; indices are 16 two-bit values in
// column order.
struct Diff {
  uint32_t r = 0, g = 0, b = 0;
  int dr = 0, dg = 0, db = 0;
  uint32_t table1 = 0, table2 = 0;
  bool diff_bit = true, flip = false;
  uint32_t index = 0;  // the same index for every pixel
};

uint64_t diff_block(const Diff& d) {
  uint64_t v = uint64_t(d.r) << 59 | uint64_t(d.dr & 7) << 56 | uint64_t(d.g) << 51 | uint64_t(d.dg & 7) << 48 |
               uint64_t(d.b) << 43 | uint64_t(d.db & 7) << 40 | uint64_t(d.table1) << 37 | uint64_t(d.table2) << 34 |
               uint64_t(d.diff_bit) << 33 | uint64_t(d.flip) << 32;
  const uint64_t msb = d.index >> 1, lsb = d.index & 1;
  for (int k = 0; k < 16; ++k) v |= msb << (16 + k) | lsb << k;
  return v;
}

TexBytes be(uint64_t v) {
  TexBytes b(8);
  for (int i = 0; i < 8; ++i) b[size_t(i)] = uint8_t(v >> (56 - 8 * i));
  return b;
}

std::array<uint8_t, 4> at(const uint8_t rgba[64], int x, int y) {
  const uint8_t* p = rgba + (y * 4 + x) * 4;
  return {p[0], p[1], p[2], p[3]};
}

TEST(Etc, Etc1SumsWrapWhereEtc2SelectsT) {
  const uint64_t block = diff_block({.r = 31, .dr = 1});
  uint8_t etc1[64], etc2[64];
  decode_etc_colour_block(block, EtcFormat::Etc1, etc1);
  decode_etc_colour_block(block, EtcFormat::Rgb8, etc2);
  EXPECT_EQ(at(etc1, 0, 0), (std::array<uint8_t, 4>{255, 2, 2, 255}));
  EXPECT_EQ(at(etc1, 3, 0), (std::array<uint8_t, 4>{2, 2, 2, 255}));  // second red wrapped to 0
  // T mode: index 0 paints the first base colour, read from other bits.
  EXPECT_NE(at(etc2, 3, 0), at(etc1, 3, 0));
  EXPECT_EQ(at(etc2, 0, 0), at(etc2, 3, 3));
}

TEST(Etc, IndividualAndFlippedSubBlocks) {
  // Individual mode: 4-bit bases x 17; flip puts the second base below.
  uint64_t v = uint64_t(0xF) << 60 | uint64_t(0x0) << 56 | uint64_t(1) << 32;  // R1 15, R2 0, flip
  uint8_t rgba[64];
  decode_etc_colour_block(v, EtcFormat::Rgb8, rgba);
  EXPECT_EQ(at(rgba, 3, 1)[0], 255);
  EXPECT_EQ(at(rgba, 0, 2)[0], 2);
}

TEST(Etc, PunchThroughAlpha) {
  uint8_t rgba[64];
  // Opaque flag (bit 33) clear, every index 2: all transparent.
  decode_etc_colour_block(diff_block({.r = 10, .g = 10, .b = 10, .diff_bit = false, .index = 2}), EtcFormat::Rgb8A1, rgba);
  for (int i = 0; i < 64; ++i) EXPECT_EQ(rgba[i], 0);
  // Index 0 adds nothing without the opaque flag, +a with it.
  decode_etc_colour_block(diff_block({.r = 10, .g = 10, .b = 10, .diff_bit = false, .index = 0}), EtcFormat::Rgb8A1, rgba);
  EXPECT_EQ(at(rgba, 1, 1), (std::array<uint8_t, 4>{82, 82, 82, 255}));
  decode_etc_colour_block(diff_block({.r = 10, .g = 10, .b = 10, .diff_bit = true, .index = 2}), EtcFormat::Rgb8A1, rgba);
  EXPECT_EQ(at(rgba, 1, 1), (std::array<uint8_t, 4>{80, 80, 80, 255}));
  // Planar (blue overflows) stays opaque without the flag.
  decode_etc_colour_block(diff_block({.r = 10, .g = 10, .b = 31, .db = 1, .diff_bit = false, .index = 2}),
                          EtcFormat::Rgb8A1, rgba);
  for (int i = 3; i < 64; i += 4) EXPECT_EQ(rgba[i], 255);
}

TEST(Etc, EacBlocks) {
  // Base 0x80, multiplier 0, table 0, every index 0 (modifier -3): -128
  // reads -127, so -1019 rather than the clamped -1023.
  const uint64_t signed_base = uint64_t(0x80) << 56;
  EXPECT_EQ(decode_eac_block(signed_base, EacMode::Signed11)[0], -127 * 8 - 3);
  // Multiplier 0 adds the bare modifier: base 0, -3 gives 1.
  EXPECT_EQ(decode_eac_block(0, EacMode::Unsigned11)[7], 1);
  // Index 7 of table 0 is +14; base 250, multiplier 1: clamped to 255.
  uint64_t alpha = uint64_t(250) << 56 | uint64_t(1) << 52;
  for (int k = 0; k < 16; ++k) alpha |= uint64_t(7) << (45 - 3 * k);
  EXPECT_EQ(decode_eac_block(alpha, EacMode::Alpha8)[15], 255);
  EXPECT_EQ(decode_eac_block(alpha, EacMode::Unsigned11)[3], std::min(250 * 8 + 4 + 14 * 8, 2047));
}

TEST(Etc, EdgeBlocksAreClipped) {
  // 5 x 5 needs 2 x 2 blocks; the bottom-right one gives only its top-left pixel.
  TexBytes payload;
  for (uint32_t r : {1u, 8u, 16u, 31u}) {
    const TexBytes b = be(diff_block({.r = r, .g = 0, .b = 0}));
    payload.insert(payload.end(), b.begin(), b.end());
  }
  std::vector<float> rgba(5 * 5 * 4, -1.0f);
  decode_etc_level(payload, 5, 5, EtcTexture{EtcFormat::Etc1}, rgba);
  const auto red = [&](int x, int y) { return std::lround(rgba[size_t(y * 5 + x) * 4] * 255); };
  EXPECT_EQ(red(4, 4), 255);
  EXPECT_EQ(red(4, 0), std::lround((8 << 3 | 8 >> 2) + 2));
  EXPECT_EQ(red(0, 4), std::lround((16 << 3 | 16 >> 2) + 2));
  EXPECT_EQ(payload.size(), texture_payload_size(EtcTexture{EtcFormat::Etc1}, 5, 5));
}

TEST(Etc, SignedRg11BelowZeroShowsAsZero) {
  // Red: base -100 (signed); green: base +100.
  TexBytes level = be(uint64_t(uint8_t(-100)) << 56 | uint64_t(1) << 52);
  const TexBytes green = be(uint64_t(100) << 56 | uint64_t(1) << 52);
  level.insert(level.end(), green.begin(), green.end());
  auto img = decode_texture(testing::ktx2_file({.vk_format = 156, .width = 4, .height = 4}, level), DecodeCall{});
  ASSERT_TRUE(img) << img.error().text;
  EXPECT_EQ(img->pixels[2], 0);   // red
  EXPECT_GT(img->pixels[1], 90);  // green
  EXPECT_EQ(img->pixels[0], 0);   // blue
}

// ---- Mesa's decode of the same random blocks ---------------------------------

struct MesaCase {
  EtcTexture format;
  GLenum gl;
  float tolerance;
};

TEST(Etc, MatchesMesaOnRandomBlocks) {
  MesaReadback* mesa = MesaReadback::get();
  if (!mesa) GTEST_SKIP() << "Mesa read-back unavailable: " << MesaReadback::why_not();
  const MesaCase cases[] = {
      {{EtcFormat::Rgb8}, GL_COMPRESSED_RGB8_ETC2, 0.5f / 255},
      {{EtcFormat::Rgb8A1}, GL_COMPRESSED_RGB8_PUNCHTHROUGH_ALPHA1_ETC2, 0.5f / 255},
      {{EtcFormat::Rgba8}, GL_COMPRESSED_RGBA8_ETC2_EAC, 0.5f / 255},
      {{EtcFormat::R11, false}, GL_COMPRESSED_R11_EAC, 1.0f / 2047},
      {{EtcFormat::R11, true}, GL_COMPRESSED_SIGNED_R11_EAC, 1.0f / 1023},
      {{EtcFormat::Rg11, false}, GL_COMPRESSED_RG11_EAC, 1.0f / 2047},
      {{EtcFormat::Rg11, true}, GL_COMPRESSED_SIGNED_RG11_EAC, 1.0f / 1023},
  };
  const uint32_t w = 62, h = 30;  // clipped edge blocks
  std::mt19937 rng(9);
  for (const MesaCase& c : cases) {
    SCOPED_TRACE(texture_format_text(c.format));
    const size_t size = size_t(*texture_payload_size(c.format, w, h));
    TexBytes blocks(size);
    for (auto& b : blocks) b = uint8_t(rng());
    const auto want = mesa->decode_gl(c.gl, w, h, blocks);
    ASSERT_TRUE(want) << "Mesa refused the upload";
    std::vector<float> ours(size_t(w) * h * 4, 0.0f);
    decode_etc_level(blocks, w, h, c.format, ours);
    const bool eac = c.format.format == EtcFormat::R11 || c.format.format == EtcFormat::Rg11;
    size_t bad = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      // Mesa fills blue of the EAC formats with 0 and alpha with 1, as we do.
      if (eac && i % 4 >= 2) continue;
      if (std::fabs(ours[i] - (*want)[i]) > c.tolerance && bad++ < 5)
        ADD_FAILURE() << "value " << i << " (pixel " << i / 4 << "): ours " << ours[i] << ", Mesa " << (*want)[i];
    }
    EXPECT_EQ(bad, 0u);
  }
}

}  // namespace etc_test
}  // namespace velk::image
