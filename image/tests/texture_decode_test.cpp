/*
 * Builds small KTX, KTX2, PVR and ASTC files in memory, decodes them and compares single pixels
 * with values worked out by hand. The canvas holds premultiplied B G R A bytes, while the optional
 * half plane holds R G B A half floats, so the same channel sits at a different index in the two.
 * The Basis tests swap in a fake codec whose results come from static fields, which have to be set
 * before the decode that reads them. Later tests compare fixture files with reference decodes, and
 * the last one measures peak memory in a child process.
 */
#include "image/decode/texture_decode.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <thread>

#include "image/decode.h"
#include "image/decode/basis_bridge.h"
#include "image/decode/bcn.h"
#include "image/half_float.h"
#include "image/messages.h"
#include "image/tests/error_checks.h"
#include "image/tests/fixtures.h"
#include "image/tests/peak_memory.h"
#include "image/tests/texture_builders.h"
#include "kit/core/os.h"

namespace velk::image {
namespace texture_decode_test {

using testing::astc_file;
using testing::ktx1_file;
using testing::ktx2_file;
using testing::pvr3_file;
using testing::TexBytes;

// A failed decode is recorded as a test failure, but the test goes on with an empty image. That is
// why px checks the size before it reads: the later comparisons then see zeros instead of memory
// past the end.
DecodedImage decoded(const TexBytes& f) {
  auto r = decode_texture(f, DecodeCall{});
  if (!r) {
    ADD_FAILURE() << r.error().text;
    return {};
  }
  return std::move(*r);
}

ImageError decode_error(const TexBytes& f) { return testing::failure_of(decode_texture(f, DecodeCall{})); }

// B G R A of pixel i.
std::array<uint8_t, 4> px(const DecodedImage& img, size_t i) {
  // Pixel i needs bytes i * 4 to i * 4 + 3, so the buffer must hold at least i * 4 + 4 of them.
  // The empty braces give four zero bytes.
  if (img.pixels.size() < i * 4 + 4) return {};
  return {img.pixels[i * 4], img.pixels[i * 4 + 1], img.pixels[i * 4 + 2], img.pixels[i * 4 + 3]};
}
std::array<uint8_t, 4> bgra(uint8_t b, uint8_t g, uint8_t r, uint8_t a) { return {b, g, r, a}; }

// Writes the low byte first, as the file formats store it: 1.0f is the half 0x3C00 and becomes the
// bytes 00 3C.
TexBytes halves(std::initializer_list<float> values) {
  TexBytes b;
  for (float v : values) {
    const uint16_t h = float_to_half(v);
    b.insert(b.end(), {uint8_t(h), uint8_t(h >> 8)});
  }
  return b;
}

TEST(TextureDecode, Rgba8KeepsOrPremultipliesBytes) {
  const TexBytes image = {10, 20, 30, 255, 200, 100, 50, 128};
  const DecodedImage img = decoded(ktx1_file({.width = 2, .height = 1}, image));
  EXPECT_EQ(px(img, 0), bgra(30, 20, 10, 255));
  // Adding 127 before dividing by 255 rounds to the nearest value. For alpha 128 the stored 200,
  // 100, 50 become 100, 50, 25, and red and blue trade places for the canvas.
  EXPECT_EQ(px(img, 1), bgra((50 * 128 + 127) / 255, (100 * 128 + 127) / 255, (200 * 128 + 127) / 255, 128));
  EXPECT_FALSE(img.opaque);
  EXPECT_FALSE(img.half_plane);
  EXPECT_EQ(img.full_width, 2u);
}

TEST(TextureDecode, UnpremultiplyingIsSrgbAware) {
  // Stored premultiplied: colour 64 with alpha 128.
  const TexBytes image = {64, 64, 64, 128};
  const DecodedImage plain = decoded(ktx2_file({.width = 1, .height = 1, .flags = 1}, image));
  // 64 / 128 = 0.502 of 255 = 128; premultiplied again for the canvas.
  const uint8_t straight = uint8_t(std::lround(64.0 / 255 / (128.0 / 255) * 255));
  // The way there and back cancels out: (128 * 128 + 127) / 255 is 64, the stored byte.
  EXPECT_EQ(px(plain, 0)[0], (straight * 128 + 127) / 255);

  // With an sRGB transfer the division by alpha happens in linear light. Stored 64 is about 0.0513
  // linear, divided by 0.502 gives 0.102, which is 90 as an sRGB byte. Premultiplied again that is
  // (90 * 128 + 127) / 255 = 45, not the 64 of the plain case.
  const DecodedImage srgb = decoded(ktx2_file({.width = 1, .height = 1, .transfer = 2, .flags = 1}, image));
  const auto to_linear = [](double c) { return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  const auto to_srgb = [](double u) { return u <= 0.0031308 ? 12.92 * u : 1.055 * std::pow(u, 1 / 2.4) - 0.055; };
  const double u = std::min(1.0, to_linear(64.0 / 255) / (128.0 / 255));
  const uint8_t expect = uint8_t(std::lround(to_srgb(u) * 255));
  EXPECT_EQ(px(srgb, 0)[0], (expect * 128 + 127) / 255);
  EXPECT_NE(px(srgb, 0)[0], px(plain, 0)[0]);

  // Alpha 0 keeps its zero colour; no division.
  const DecodedImage clear = decoded(ktx2_file({.width = 1, .height = 1, .flags = 1}, {9, 9, 9, 0}));
  EXPECT_EQ(px(clear, 0), bgra(0, 0, 0, 0));
}

TEST(TextureDecode, ChannelLettersAssemble) {
  // A single alpha byte shows as white at that alpha, so after premultiplying all four canvas
  // bytes equal it. Four one-byte pixels also fill a KTX row exactly, which keeps row padding out
  // of this test.
  const DecodedImage alpha = decoded(ktx1_file({.gl_format = 0x1906, .width = 4, .height = 1}, {255, 128, 0, 7}));
  EXPECT_EQ(px(alpha, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(px(alpha, 1), bgra(128, 128, 128, 128));
  const DecodedImage grey = decoded(ktx1_file({.gl_format = 0x1909, .width = 4, .height = 1}, {0, 60, 200, 255}));
  EXPECT_EQ(px(grey, 1), bgra(60, 60, 60, 255));
  const DecodedImage bgr = decoded(ktx1_file({.gl_format = 0x80E1, .width = 1, .height = 1}, {1, 2, 3, 255}));
  EXPECT_EQ(px(bgr, 0), bgra(1, 2, 3, 255));
  // Channels the format lacks are filled in: green and blue with 0, alpha with 255.
  const DecodedImage red = decoded(ktx2_file({.vk_format = 9, .width = 4, .height = 1}, {90, 0, 0, 0}));
  EXPECT_EQ(px(red, 0), bgra(0, 0, 90, 255));
}

TEST(TextureDecode, PackedAndSignedChannels) {
  // "rgb" 5, 6, 5: red in the top five bits of the 16-bit word.
  const uint16_t word = uint16_t(31 << 11 | 0 << 5 | 0);
  // Words are stored low byte first. Red is 0xF800, stored as 00 F8, and the second pixel's E0 07
  // is 0x07E0, which sets just the six green bits in the middle.
  const DecodedImage rgb565 = decoded(ktx2_file({.vk_format = 4, .width = 2, .height = 1}, {uint8_t(word), uint8_t(word >> 8), 0xE0, 0x07}));
  EXPECT_EQ(px(rgb565, 0), bgra(0, 0, 255, 255));
  EXPECT_EQ(px(rgb565, 1), bgra(0, 255, 0, 255));
  // R8 signed: 127 is 1.0, -128 reads -1 and shows as 0.
  const DecodedImage snorm = decoded(ktx2_file({.vk_format = 10, .width = 4, .height = 1}, {127, 0x80, 64, 0}));
  EXPECT_EQ(px(snorm, 0)[2], 255);
  EXPECT_EQ(px(snorm, 1)[2], 0);
  // The divisor is 127, the largest signed byte: 64 / 127 * 255 is 128.5, which rounds to 129.
  // Dividing by 128 would give 128 and fail here.
  EXPECT_EQ(px(snorm, 2)[2], uint8_t(std::lround(64.0 / 127 * 255)));
}

TEST(TextureDecode, HighRangeFloats) {
  // Two pixels in R G B A order. The first has a red above 1, the second a negative green and a
  // NaN blue, so the values that need special care land at half plane indices 0, 5 and 6.
  const TexBytes bright = halves({4.0f, 0.5f, 0.0f, 1.0f, 1.0f, -2.0f, NAN, 1.0f});
  const DecodedImage img = decoded(ktx2_file({.vk_format = 97, .width = 2, .height = 1}, bright));
  ASSERT_TRUE(img.half_plane);
  const auto& h = *img.half_plane;
  EXPECT_EQ(half_to_float(h[0]), 4.0f);
  EXPECT_EQ(half_to_float(h[1]), 0.5f);
  EXPECT_EQ(h[5], 0u);  // negative stored as 0
  EXPECT_EQ(h[6], 0u);  // NaN stored as 0
  // The canvas is still filled beside the half plane: red 4.0 is clamped to 255 at index 2, and
  // the negative green of the second pixel is 0.
  EXPECT_EQ(px(img, 0)[2], 255);
  EXPECT_EQ(px(img, 1)[1], 0);

  // Here the largest value is exactly 1.0, which the byte canvas can hold, so no half plane is
  // expected.
  const DecodedImage dim = decoded(ktx2_file({.vk_format = 97, .width = 1, .height = 1}, halves({0.5f, 0.2f, 1.0f, 1.0f})));
  EXPECT_FALSE(dim.half_plane);
  EXPECT_EQ(px(dim, 0), bgra(255, 124, 188, 255));  // linear 0.5 and 0.2 through the sRGB table
}

TEST(TextureDecode, UfloatAndRgb9e5) {
  // B10G11R11: red in the low 11 bits; exponent 15, mantissa 0 is 1.0.
  const uint32_t one_red = 15u << 6;
  // Blue has a 5-bit mantissa below its 5-bit exponent and starts at bit 22. Exponent 16 is one
  // above the bias of 15, so the value is 2^(16 - 15) = 2.0.
  const uint32_t two_blue = 16u << 5 << 22;
  TexBytes words;
  for (uint32_t w : {one_red, two_blue}) testing::put32(words, words.size(), w);
  const DecodedImage uf = decoded(ktx2_file({.vk_format = 122, .width = 2, .height = 1}, words));
  EXPECT_EQ(px(uf, 0), bgra(0, 0, 255, 255));
  ASSERT_TRUE(uf.half_plane);
  // Index 6 is pixel 1 times four channels plus 2 for blue.
  EXPECT_EQ(half_to_float((*uf.half_plane)[6]), 2.0f);

  // Mantissa 256 with exponent 17: 256 x 2^(17 - 24) = 2.0 in green.
  TexBytes e5;
  // The green mantissa starts at bit 9 and the shared exponent at bit 27. Red's mantissa stays 0,
  // so red must read 0.0 although it shares the exponent 17.
  testing::put32(e5, 0, 256u << 9 | 17u << 27);
  const DecodedImage shared = decoded(ktx2_file({.vk_format = 123, .width = 1, .height = 1}, e5));
  ASSERT_TRUE(shared.half_plane);
  EXPECT_EQ(half_to_float((*shared.half_plane)[1]), 2.0f);
  EXPECT_EQ(half_to_float((*shared.half_plane)[0]), 0.0f);
}

TEST(TextureDecode, BcThroughTheBcnDecoder) {
  // BC1: colour 0 pure red (0xF800), all indices 0.
  const TexBytes block = {0x00, 0xF8, 0x00, 0x00, 0, 0, 0, 0};
  // A 3 x 3 image still stores one whole 4 x 4 block. Pixel 8 is the last of the nine that remain
  // once the block's fourth column and row are cut off.
  const DecodedImage img = decoded(ktx1_file({.gl_type = 0, .gl_format = 0, .gl_internal = 0x83F0, .width = 3, .height = 3}, block));
  EXPECT_EQ(img.stored_width, 3u);
  EXPECT_EQ(px(img, 8), bgra(0, 0, 255, 255));
}

// ASTC void-extent blocks: one colour, 16-bit UNORM (LDR) or half floats (HDR).
TexBytes constant_astc(bool hdr, std::array<uint16_t, 4> rgba) {
  // The second byte differs in one bit, which marks the colour as half floats. The bytes of ones
  // after it leave the extent coordinates unset, and four 16-bit channels bring the block to its
  // 16 bytes.
  TexBytes b = {0xFC, uint8_t(hdr ? 0xFF : 0xFD), 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
  for (uint16_t v : rgba) b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)});
  return b;
}

TEST(TextureDecode, AstcUnknownProfileLooksAtTheValues) {
  // An ASTC file header has no field for the colour profile, so the choice between bytes and
  // halves has to come from the blocks. The 16-bit value 0x8080 is 128 * 257 and comes out as
  // exactly 128.
  const DecodedImage ldr = decoded(astc_file(4, 4, 1, 4, 4, constant_astc(false, {0xFFFF, 0x8080, 0, 0xFFFF})));
  EXPECT_FALSE(ldr.half_plane);
  EXPECT_EQ(px(ldr, 5), bgra(0, 128, 255, 255));

  const DecodedImage hdr = decoded(astc_file(4, 4, 1, 4, 4,
      constant_astc(true, {float_to_half(1.5f), float_to_half(0.25f), 0, float_to_half(1.0f)})));
  ASSERT_TRUE(hdr.half_plane);
  EXPECT_EQ(half_to_float((*hdr.half_plane)[0]), 1.5f);
  EXPECT_EQ(px(hdr, 0)[2], 255);

  // An HDR block in an LDR texture is astcenc's error colour, not a failure.
  const DecodedImage in_ldr = decoded(ktx2_file({.vk_format = 157, .width = 4, .height = 4},
      constant_astc(true, {float_to_half(1.5f), 0, 0, float_to_half(1.0f)})));
  EXPECT_FALSE(in_ldr.half_plane);
}

// A texture of many block rows is decoded in bands and chunks: an HDR block
// in the last row still makes the whole texture HDR, and every row of an LDR
// one lands where it belongs.
TEST(TextureDecode, AstcUnknownProfileInBandsSeesEveryRow) {
  constexpr uint32_t kWide = 3, kDown = 70;  // bands of 16 block rows and more, chunks of 8
  // Multiplying by 0x101 repeats the byte in both halves of the 16-bit value, so it converts back
  // without rounding. Row 69 gives 69 * 3 + 10 = 217, which still fits a byte, so the 70 rows have
  // 70 different greys.
  const auto grey = [](uint32_t row) { return uint16_t((row * 3 + 10) * 0x101); };
  TexBytes ldr_blocks, hdr_blocks;
  for (uint32_t row = 0; row < kDown; ++row)
    for (uint32_t x = 0; x < kWide; ++x) {
      const TexBytes block = constant_astc(false, {grey(row), grey(row), grey(row), 0xFFFF});
      ldr_blocks.insert(ldr_blocks.end(), block.begin(), block.end());
      // The two files differ in a single block, the very last one, so a decoder that settles on
      // LDR after the first bands would fail the half plane check below.
      const TexBytes last = row + 1 == kDown && x == kWide - 1
                                ? constant_astc(true, {float_to_half(2.0f), 0, 0, float_to_half(1.0f)})
                                : block;
      hdr_blocks.insert(hdr_blocks.end(), last.begin(), last.end());
    }
  const DecodedImage ldr = decoded(astc_file(4, 4, 1, kWide * 4, kDown * 4, ldr_blocks));
  EXPECT_FALSE(ldr.half_plane);
  for (uint32_t row = 0; row < kDown; ++row) {
    const uint8_t v = uint8_t(row * 3 + 10);
    // Samples the third pixel line of the block row at column 5, inside the second block. Since no
    // two rows share a grey, a band written to the wrong place shows up with its row number.
    EXPECT_EQ(px(ldr, size_t(row * 4 + 2) * kWide * 4 + 5), bgra(v, v, v, 255)) << "block row " << row;
  }
  const DecodedImage hdr = decoded(astc_file(4, 4, 1, kWide * 4, kDown * 4, hdr_blocks));
  ASSERT_TRUE(hdr.half_plane);
  // The image is 12 x 280, so the last pixel is number 3359 and its red half is at index 13436.
  EXPECT_EQ(half_to_float((*hdr.half_plane)[(size_t(kDown * 4) * kWide * 4 - 1) * 4]), 2.0f);
}

TEST(TextureDecode, SizeLimitsComeFirst) {
  // 70000 / 4 is 17500 blocks of 16 bytes, so the payload is complete. The only thing left to
  // refuse is the width, and the message must name both sides.
  const TexBytes big = astc_file(4, 4, 1, 70000, 1, TexBytes(size_t(17500) * 16, 0));
  EXPECT_TRUE(testing::same_message(
      decode_error(big), format_image_message(ImageMsg::DecodeInvalidImageSizeX, {{"width", 70000.0}, {"height", 1.0}})));
}

TEST(TextureDecode, FlippedRowsStayAsStored) {
  const TexBytes image = {1, 1, 1, 255, 2, 2, 2, 255};
  // The orientation entry says the rows run upwards, so the row stored first belongs at the
  // bottom.
  const TexBytes f = ktx1_file({.width = 1, .height = 2, .orientation = "S=r,T=u"}, image);
  const DecodedImage img = decoded(f);
  EXPECT_EQ(px(img, 0)[0], 1);
  // decode_texture neither turns the rows nor reports the flip. The flip shows up as 4 from
  // decode_image, and decode_oriented then applies it, which brings the row of 2s to the top.
  EXPECT_EQ(img.pending_orientation, 1);
  // The whole road turns it through the orientation step.
  auto pending = decode_image(f, DecodeOptions{}, DecodeTarget{});
  ASSERT_TRUE(pending) << pending.error().text;
  EXPECT_EQ(pending->pending_orientation, 4);
  auto road = decode_oriented(f, DecodeOptions{}, DecodeTarget{});
  ASSERT_TRUE(road) << road.error().text;
  EXPECT_EQ(px(*road, 0)[0], 2);
}

// ---- Basis through a stand-in codec ----------------------------------------

struct FakeBasis {
  // The codec functions are static and take no object, so their settings are static too and carry
  // over from one test to the next. A test using the fake has to set the fields it depends on.
  static inline uint8_t hdr = 0, two_channel = 0;
  static inline int32_t transcode_result = 0;
  static int32_t info(const uint8_t*, size_t, uint32_t* w, uint32_t* h, uint8_t* is_hdr, uint8_t* two) {
    *w = 2, *h = 1, *is_hdr = hdr, *two = two_channel;
    return 0;
  }
  static int32_t transcode(const uint8_t*, size_t, uint8_t half_float, void* out, uint64_t pixels) {
    // A non-zero result returns before anything is written, so the output holds no texels on
    // failure.
    if (transcode_result) return transcode_result;
    if (half_float) {
      auto* h = static_cast<uint16_t*>(out);
      for (uint64_t i = 0; i < pixels * 4; ++i) h[i] = float_to_half(i % 4 == 0 ? 3.0f : 1.0f);
    } else {
      // Writes two texels whatever `pixels` says, which matches the 2 x 1 size that info reports.
      // Change the two together.
      const uint8_t rgba[8] = {200, 7, 7, 50, 10, 7, 7, 255};
      std::copy_n(rgba, 8, static_cast<uint8_t*>(out));
    }
    return 0;
  }
};

TEST(TextureDecode, BasisStandInFailsAtTheFirstStep) {
  const TexBytes f = ktx2_file({.vk_format = 0}, TexBytes(16, 0));
  EXPECT_TRUE(
      testing::same_message(decode_error(f), format_image_message(ImageMsg::DecodeTextureBasisFailed, {{"status", 1.0}})));
  // Concurrent first calls run the transcoder's set-up once.
  std::vector<std::thread> threads;
  // The threads share one file that they only read, and their results are dropped because this
  // test is about the set-up count. They are joined before the count is read.
  for (int i = 0; i < 4; ++i) threads.emplace_back([&] { (void)decode_texture(f, DecodeCall{}); });
  for (auto& t : threads) t.join();
  // The count takes in the decode before the threads as well, so one set-up per call would come to
  // at least 5.
  EXPECT_EQ(basis_setup_runs(), 1u);
}

TEST(TextureDecode, BasisTwoChannelsTravelInAlpha) {
  // Declared before the first decode and held to the end of the test, so that the decodes below
  // meet the fake.
  const ScopedBasisCodec fake(BasisCodec{FakeBasis::info, FakeBasis::transcode});
  const TexBytes f = ktx2_file({.vk_format = 0}, TexBytes(16, 0));
  FakeBasis::hdr = 0, FakeBasis::two_channel = 1, FakeBasis::transcode_result = 0;
  const DecodedImage rg = decoded(f);
  // The first fake texel is 200, 7, 7, 50. Red stays, the alpha of 50 becomes green, blue is 0 and
  // alpha is opaque. A 7 in the result would mean that green or blue was read from its own
  // channel.
  EXPECT_EQ(px(rg, 0), bgra(0, 50, 200, 255));
  EXPECT_EQ(px(rg, 1), bgra(0, 255, 10, 255));
  FakeBasis::two_channel = 0;
  // Without the two-channel flag the same 50 is ordinary alpha.
  EXPECT_EQ(px(decoded(f), 0)[3], 50);
  FakeBasis::hdr = 1;
  const DecodedImage hdr = decoded(f);
  ASSERT_TRUE(hdr.half_plane);
  EXPECT_EQ(half_to_float((*hdr.half_plane)[0]), 3.0f);
  FakeBasis::hdr = 0, FakeBasis::transcode_result = 3;
  EXPECT_TRUE(
      testing::same_message(decode_error(f), format_image_message(ImageMsg::DecodeTextureBasisFailed, {{"status", 3.0}})));
  FakeBasis::transcode_result = 0;
}

// ---- astcenc's own files ----------------------------------------------------

std::string fixture_dir() {
  return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_TEXTURES");
}
TexBytes fixture(const std::string& name) {
  // A missing fixture is recorded as a failure and read as an empty file, so the tests that use it
  // go on and report by name.
  auto data = os::read_file(fixture_dir() + "/" + name);
  if (!data) ADD_FAILURE() << "fixture " << name << " missing";
  return data ? *data : TexBytes{};
}

// Our canvas against astcenc's straight R G B A decode, within 1.
void expect_like_astcenc(const std::string& name) {
  SCOPED_TRACE(name);
  const DecodedImage img = decoded(fixture(name));
  const TexBytes want = fixture(name + ".rgba");
  // The loop below indexes both buffers by the reference size, so they must match. The assertion
  // leaves only this helper, and the caller goes on to the next file.
  ASSERT_EQ(img.pixels.size(), want.size());
  int worst = 0;
  for (size_t i = 0; i < want.size(); i += 4) {
    const uint8_t a = want[i + 3];
    // The reference is straight colour, so it is premultiplied here with the same rounding before
    // the comparison. The differences below also swap red and blue, since the reference is R G B
    // A.
    const auto pm = [a](uint8_t c) { return a == 255 ? c : uint8_t((c * a + 127) / 255); };
    const int d[4] = {img.pixels[i] - pm(want[i + 2]), img.pixels[i + 1] - pm(want[i + 1]),
                      img.pixels[i + 2] - pm(want[i]), img.pixels[i + 3] - a};
    for (int k : d) worst = std::max(worst, std::abs(k));
  }
  EXPECT_LE(worst, 1);
}

TEST(TextureDecode, MatchesAstcencOnItsFiles) {
  // The 8x5 footprint is not square, so mixed-up block sides would show.
  for (const char* fp : {"4x4", "6x6", "8x5", "12x12"}) {
    expect_like_astcenc(std::string("ldr-") + fp + ".astc");
    expect_like_astcenc(std::string("ldr-") + fp + ".ktx");
  }
  expect_like_astcenc("srgb-4x4.ktx");
  expect_like_astcenc("srgb-10x8.ktx");
  // Rows of blocks shared among workers, each band landing at its own rows.
  expect_like_astcenc("ldr-tall-4x4.astc");
  // astcenc's own uncompressed output through the plain path.
  expect_like_astcenc("plain-4x4.ktx");
}

TEST(TextureDecode, MatchesAstcencHdrDecode) {
  const DecodedImage ours = decoded(fixture("hdr-6x6.astc"));
  // The reference is a KTX file that goes through decode_texture too, so both sides are compared
  // as finished canvases.
  const DecodedImage ref = decoded(fixture("hdr-6x6-ref.ktx"));
  ASSERT_EQ(ours.pixels.size(), ref.pixels.size());
  // 38 is six blocks of 6 and 2 pixels more, so the last block column is cut.
  ASSERT_EQ(ours.stored_width, 38u);
  int worst = 0;
  for (size_t i = 0; i < ours.pixels.size(); ++i) worst = std::max(worst, std::abs(ours.pixels[i] - ref.pixels[i]));
  EXPECT_LE(worst, 1);
  EXPECT_EQ(ours.half_plane.has_value(), ref.half_plane.has_value());
}

}  // namespace texture_decode_test
}  // namespace velk::image

namespace velk::image {
namespace texture_decode_test {

// 8192 x 6144 RGBA8 behind zlib: held whole with its float copy it would
// take over 1 GiB, so it is read in bands into the canvas. Every texel comes
// out as it would whole, and the peak is the canvas and a band or two.
TEST(TextureDecode, ALargeSupercompressedLevelIsReadInBandsIntoTheCanvas) {
  constexpr uint32_t kW = 8192, kH = 6144;
  TexBytes raw(size_t(kW) * kH * 4);
  for (uint32_t y = 0; y < kH; ++y)
    for (uint32_t x = 0; x < kW; ++x) {
      // Red follows x and green follows y, so a band put at the wrong row or column changes the
      // bytes. Every seventh column is transparent but keeps its colour in the file, which
      // premultiplying must turn into 0.
      uint8_t* t = &raw[(size_t(y) * kW + x) * 4];
      t[0] = uint8_t(x), t[1] = uint8_t(y), t[2] = 0x40, t[3] = uint8_t(x % 7 == 0 ? 0 : 255);
    }
  const TexBytes file = ktx2_file({.width = kW, .height = kH, .scheme = 3}, testing::zlib_compress(raw));
  raw = {};
  const auto peak = testing::child_peak_growth([&] {
    auto r = decode_texture(file, DecodeCall{});
    // Failures inside the child can't be reported by the test macros of the parent, so they leave
    // through exit codes: 3 for a failed decode, 4 for a wrong texel.
    if (!r) _exit(3);
    // Covers a transparent texel (column 0), its opaque neighbour, one inside the image and the
    // very last one, which lies in the final band.
    for (const auto [x, y] : {std::pair{0u, 0u}, {1u, 0u}, {300u, 77u}, {8191u, 6143u}}) {
      const uint8_t* p = &r->pixels[(size_t(y) * kW + x) * 4];
      const bool clear = x % 7 == 0;
      const std::array<uint8_t, 4> want = clear ? std::array<uint8_t, 4>{0, 0, 0, 0}
                                                : std::array<uint8_t, 4>{0x40, uint8_t(y), uint8_t(x), 255};
      if (!std::equal(want.begin(), want.end(), p)) _exit(4);
    }
  });
  ASSERT_TRUE(peak) << "the child failed";
  // The bound is the 192 MiB canvas plus 96 MiB. It is left out where the peak figure also counts
  // blocks that were already freed.
  if (!testing::kPeakHoldsFreedBlocks) EXPECT_LT(*peak, uint64_t(kW) * kH * 4 + (uint64_t(96) << 20));

  // A stream long enough by the ratio test that still ends early (256 KiB of
  // noise inflates to itself) is the truncation error.
  TexBytes noise(size_t(256) << 10);
  uint32_t seed = 1;
  // A fixed seed gives the same noise on each run. The product wraps at 32 bits, and the top byte
  // is taken because the low bits of such a generator repeat quickly.
  for (uint8_t& b : noise) b = uint8_t((seed = seed * 1664525 + 1013904223) >> 24);
  const TexBytes early = ktx2_file({.width = kW, .height = kH, .scheme = 3}, testing::zlib_compress(noise));
  EXPECT_TRUE(testing::same_message(decode_error(early), image_error(ImageMsg::DecodeTextureTruncated)));
}

}  // namespace texture_decode_test
}  // namespace velk::image
