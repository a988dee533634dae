#include "image/decode/bcn.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "image/half_float.h"
#include "image/tests/mesa_readback.h"

namespace velk::image {
namespace bcn_test {

using Bytes = std::vector<uint8_t>;
using testing::MesaReadback;

// `count` random blocks; `prepare` may force bits of each (its mode).
template <typename Prepare>
Bytes random_blocks(BcFormat format, size_t count, uint32_t seed, Prepare prepare) {
  std::mt19937 rng(seed);
  const size_t n = bc_block_bytes(format);
  Bytes out(count * n);
  for (size_t b = 0; b < count; ++b) {
    for (size_t i = 0; i < n; ++i) out[b * n + i] = uint8_t(rng());
    prepare(&out[b * n]);
  }
  return out;
}
Bytes random_blocks(BcFormat format, size_t count, uint32_t seed) {
  return random_blocks(format, count, seed, [](uint8_t*) {});
}

MesaReadback* mesa_or_skip() {
  MesaReadback* m = MesaReadback::get();
  if (!m) ADD_FAILURE() << "Mesa read-back unavailable: " << MesaReadback::why_not();
  return m;
}

// 64 blocks as a 32 x 32 surface, ours against Mesa's, channel by channel.
struct Case {
  const char* name;
  BcFormat format;
  int channels;     // compared: R, RG, RGB or RGBA
  float tolerance;  // in steps of the format: 1/255, 1/127 signed, exact for BC6H
};

// A read-back value in the format's steps: bytes, snorm steps, or the float.
float steps(BcFormat format, float v) {
  if (bc_is_float(format)) return v;
  return std::round(v * (format == BcFormat::Bc4S || format == BcFormat::Bc5S ? 127.0f : 255.0f));
}

void expect_matches_mesa(const Case& c, const Bytes& blocks) {
  MesaReadback* mesa = mesa_or_skip();
  if (!mesa) return;
  const BcSurface surface{32, 32, 1, c.format, blocks};
  const auto theirs = mesa->decode(c.format, 32, 32, blocks);
  ASSERT_TRUE(theirs) << c.name;
  const auto ours = decode_bc_rgba_float(surface);
  ASSERT_TRUE(ours) << ours.error().text;
  int wrong = 0;
  for (size_t p = 0; p < 32 * 32 && wrong < 5; ++p)
    for (int ch = 0; ch < c.channels; ++ch) {
      const float a = steps(c.format, (*ours)[p * 4 + size_t(ch)]);
      const float b = steps(c.format, (*theirs)[p * 4 + size_t(ch)]);
      if (!(std::fabs(a - b) <= c.tolerance) && !(a == b)) {
        ADD_FAILURE() << c.name << " pixel " << p << " channel " << ch << ": ours " << a << ", Mesa " << b;
        ++wrong;
        break;
      }
    }
}

// llvmpipe interpolates RGTC values a little off the exact sevenths and
// fifths (251 and 8 at index 7 read back as 44 instead of 42), so BC4 and
// BC5 allow two steps; a wrong index or endpoint is off by far more.
TEST(Bcn, BlocksMatchMesa) {
  const Case cases[] = {
      {"BC2", BcFormat::Bc2, 4, 1},          {"BC3", BcFormat::Bc3, 4, 1},
      {"BC4 unsigned", BcFormat::Bc4U, 1, 2}, {"BC4 signed", BcFormat::Bc4S, 1, 2},
      {"BC5 unsigned", BcFormat::Bc5U, 2, 2}, {"BC5 signed", BcFormat::Bc5S, 2, 2},
  };
  uint32_t seed = 1;
  for (const Case& c : cases) expect_matches_mesa(c, random_blocks(c.format, 64, seed++));
}

TEST(Bcn, Bc1MatchesMesaInBothColourModes) {
  // Random colour pairs fall in either order: four-colour and three-colour blocks.
  expect_matches_mesa({"BC1", BcFormat::Bc1, 4, 1}, random_blocks(BcFormat::Bc1, 64, 7));
}

TEST(Bcn, Bc7EveryModeMatchesMesa) {
  for (int mode = 0; mode < 8; ++mode) {
    const Bytes blocks = random_blocks(BcFormat::Bc7, 64, 100 + uint32_t(mode), [mode](uint8_t* b) {
      b[0] = uint8_t((b[0] & ~((2 << mode) - 1)) | (1 << mode));  // mode bits: `mode` zeros, then a one
    });
    const std::string name = "BC7 mode " + std::to_string(mode);
    expect_matches_mesa({name.c_str(), BcFormat::Bc7, 4, 0.0f}, blocks);
  }
}

// The fourteen mode codes: two bits for the first two, five for the rest.
constexpr uint8_t kBc6Codes[14] = {0x00, 0x01, 0x02, 0x06, 0x0A, 0x0E, 0x12,
                                   0x16, 0x1A, 0x1E, 0x03, 0x07, 0x0B, 0x0F};

TEST(Bcn, Bc6hEveryModeAndSignMatchesMesa) {
  for (int sign = 0; sign < 2; ++sign)
    for (int m = 0; m < 14; ++m) {
      const uint8_t code = kBc6Codes[m];
      const int code_bits = m < 2 ? 2 : 5;
      const BcFormat format = sign ? BcFormat::Bc6hS : BcFormat::Bc6hU;
      const Bytes blocks = random_blocks(format, 64, 200 + uint32_t(m) + 50 * uint32_t(sign), [&](uint8_t* b) {
        b[0] = uint8_t((b[0] & ~((1 << code_bits) - 1)) | code);
      });
      const std::string name = std::string(sign ? "BC6H signed" : "BC6H unsigned") + " mode " + std::to_string(m + 1);
      expect_matches_mesa({name.c_str(), format, 3, 0.0f}, blocks);
    }
}

TEST(Bcn, Bc1ThreeColourModeHasTransparentBlack) {
  // colour0 (black) <= colour1 (white): index 2 is the midpoint, 3 transparent.
  const uint8_t block[8] = {0x00, 0x00, 0xFF, 0xFF, 0b11100100, 0, 0, 0};
  uint8_t px[64];
  decode_bc1_block(block, px);
  const uint8_t expected[4][4] = {{0, 0, 0, 255}, {255, 255, 255, 255}, {127, 127, 127, 255}, {0, 0, 0, 0}};
  for (int i = 0; i < 4; ++i)
    for (int c = 0; c < 4; ++c) EXPECT_EQ(px[4 * i + c], expected[i][c]) << i << "," << c;
  // The same pair in BC3's colour half stays four-colour and opaque.
  uint8_t bc3[16] = {255, 255};
  std::copy(block, block + 8, bc3 + 8);
  decode_bc3_block(bc3, px);
  EXPECT_EQ(px[4 * 3 + 3], 255);
  EXPECT_EQ(px[4 * 2 + 0], 85);  // (2 x 0 + 255) / 3
}

TEST(Bcn, Bc1FourColourModeInterpolatesThirds) {
  // Red 0xF800 > blue 0x001F.
  const uint8_t block[8] = {0x00, 0xF8, 0x1F, 0x00, 0b11100100, 0, 0, 0};
  uint8_t px[64];
  decode_bc1_block(block, px);
  EXPECT_EQ((std::vector<uint8_t>(px + 8, px + 16)), (std::vector<uint8_t>{170, 0, 85, 255, 85, 0, 170, 255}));
}

TEST(Bcn, EdgeBlocksAreClippedAndLayersFollowEachOther) {
  // 5 x 3 BC4: two blocks per layer; each block one value (both endpoints equal).
  Bytes data;
  for (uint8_t v : {10, 20, 30, 40}) data.insert(data.end(), {v, v, 0, 0, 0, 0, 0, 0});
  const auto out = decode_bc_rgba8({5, 3, 2, BcFormat::Bc4U, data});
  ASSERT_TRUE(out);
  ASSERT_EQ(out->size(), size_t(5 * 3 * 2 * 4));
  const auto at = [&](int layer, int x, int y) { return (*out)[size_t(((layer * 3 + y) * 5 + x) * 4)]; };
  EXPECT_EQ(at(0, 3, 2), 10);
  EXPECT_EQ(at(0, 4, 0), 20);
  EXPECT_EQ(at(0, 4, 2), 20);
  EXPECT_EQ(at(1, 0, 0), 30);
  EXPECT_EQ(at(1, 4, 2), 40);
  EXPECT_EQ((*out)[3], 255);
}

TEST(Bcn, ShortOrEmptySurfacesAreRefused) {
  const Bytes data(15);
  const auto short_data = decode_bc_rgba8({5, 3, 1, BcFormat::Bc1, data});
  ASSERT_FALSE(short_data);
  EXPECT_EQ(short_data.error().text, "expected surface to have at least 16 bytes but found 15");
  const auto layers = decode_bc_rgba_float({4, 4, 2, BcFormat::Bc7, Bytes(31)});
  ASSERT_FALSE(layers);
  EXPECT_EQ(layers.error().text, "expected surface to have at least 32 bytes but found 31");
  EXPECT_FALSE(decode_bc_rgba8({0, 4, 1, BcFormat::Bc1, data}));
  EXPECT_FALSE(decode_bc_rgba8({65536, 65536, 2, BcFormat::Bc1, data}));
}

TEST(Bcn, ReservedModesDecodeToZero) {
  uint8_t bc7[16] = {};
  bc7[5] = 0xFF;
  uint8_t px[64];
  decode_bc7_block(bc7, px);
  EXPECT_EQ(std::count(px, px + 64, 0), 64);
  for (const uint8_t code : {0x13, 0x17, 0x1B, 0x1F}) {
    uint8_t bc6[16];
    std::fill(bc6, bc6 + 16, 0xA5);
    bc6[0] = uint8_t((0xA5 & ~31) | code);
    uint16_t rgb[48];
    decode_bc6h_block(bc6, false, rgb);
    EXPECT_EQ(std::count(rgb, rgb + 48, 0), 48) << int(code);
  }
}

TEST(Bcn, Bc6hIsNarrowedToBytesByClamping) {
  // Mode 11, unsigned: endpoint 0 zero, endpoint 1 all ones (65504 after
  // unquantizing), index 15 on the last pixel, 0 elsewhere.
  uint8_t block[16] = {};
  BcSurface s{4, 4, 1, BcFormat::Bc6hU, block};
  block[0] = 0x03;
  // r1, g1, b1 occupy bits 35..64: set them.
  for (int bit = 35; bit < 65; ++bit) block[bit / 8] |= uint8_t(1 << (bit % 8));
  block[15] = 0xF0;  // last index: 4 bits at 124..127
  const auto f = decode_bc_rgba_float(s);
  const auto b = decode_bc_rgba8(s);
  ASSERT_TRUE(f && b);
  EXPECT_EQ((*f)[0], 0.0f);
  EXPECT_EQ((*f)[15 * 4], 65504.0f);
  EXPECT_EQ((*b)[0], 0);
  EXPECT_EQ((*b)[15 * 4], 255);
  EXPECT_EQ((*b)[15 * 4 + 3], 255);
}

}  // namespace bcn_test
}  // namespace velk::image
