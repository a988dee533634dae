/*
 * Tests the DDS decoder mainly on files put together in memory. A Layout describes the header,
 * dds_file writes it with the pixel data behind it, and the block helpers supply compressed data
 * of a single known colour, so the expected pixels can be worked out by hand. Results are compared
 * as premultiplied B G R A, errors by their exact text. Some tests stop halfway, at read_dds and
 * describe_dds, to check the layer, mip and size arithmetic. The last two compare files from disk
 * with reference decodes.
 */
#include "image/decode/dds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "image/decode/dds_reader.h"
#include "image/decode/internal/pixel_store.h"
#include "image/half_float.h"
#include "image/tests/fixtures.h"
#include "image/tests/raster_fixtures.h"
#include "kit/core/os.h"

namespace velk::image {
namespace dds_test {

using testing::bgra;
using testing::Bytes;
using testing::decoded;
using testing::pixel;
using testing::text_of;

// Overwrites four bytes in place, low byte first. The buffer must already reach at + 4, as nothing
// here grows it.
void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(v >> (8 * i));
}
void append_u32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
}
void append_u16(Bytes& b, uint32_t v) { b.insert(b.end(), {uint8_t(v), uint8_t(v >> 8)}); }

// What a hand-made file declares; the defaults are a 4 x 4 texture.
struct Layout {
  // The masks and `bits` matter for uncompressed files, four_cc for compressed or numbered
  // formats. Setting dx10 overrides four_cc in dds_file.
  uint32_t width = 4, height = 4;
  uint32_t flags = 0x1007;  // caps, height, width, pixel format
  uint32_t mipmaps = 0;
  uint32_t depth = 0;
  uint32_t pf_flags = 0, four_cc = 0, bits = 0, r = 0, g = 0, b = 0, a = 0;
  uint32_t caps2 = 0;
  std::optional<DdsDx10Header> dx10;
};

Bytes dds_file(const Layout& s, const Bytes& data) {
  // 4 bytes of magic and the 124-byte header. Offsets below count from the start of the file, and
  // fields that are not written stay 0.
  Bytes f(128, 0);
  std::memcpy(f.data(), "DDS ", 4);
  put_u32(f, 4, 124);
  // The mip count flag is set just when a count is given, so a default layout declares no mip
  // levels.
  put_u32(f, 8, s.flags | (s.mipmaps ? 0x20000u : 0u));
  put_u32(f, 12, s.height);
  put_u32(f, 16, s.width);
  put_u32(f, 24, s.depth);
  put_u32(f, 28, s.mipmaps);
  // The pixel format structure starts here at 76 and states its own size, 32, so it ends at 108.
  put_u32(f, 76, 32);
  // A DX10 file is recognised by its FourCC, so both the flag and the code are forced whatever the
  // layout says.
  put_u32(f, 80, s.dx10 ? s.pf_flags | kDdsFourCc : s.pf_flags);
  put_u32(f, 84, s.dx10 ? dds_four_cc("DX10") : s.four_cc);
  put_u32(f, 88, s.bits);
  put_u32(f, 92, s.r), put_u32(f, 96, s.g), put_u32(f, 100, s.b), put_u32(f, 104, s.a);
  put_u32(f, 108, 0x1000);
  put_u32(f, 112, s.caps2);
  // The five extension fields take 20 bytes between the header and the data, so the pixel data
  // then starts at 148 instead of 128.
  if (s.dx10) {
    append_u32(f, s.dx10->dxgi_format);
    append_u32(f, s.dx10->resource_dimension);
    append_u32(f, s.dx10->misc_flag);
    append_u32(f, s.dx10->array_size);
    append_u32(f, s.dx10->misc_flags2);
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// The array reference takes four characters and the closing zero; a literal of another length does
// not compile.
Layout four_cc_layout(const char (&code)[5]) {
  Layout s;
  s.pf_flags = kDdsFourCc;
  s.four_cc = dds_four_cc(code);
  return s;
}
// Dimension 3 is a 2D texture, and misc 4 marks a cube map, whose array_size then counts cubes
// rather than faces. The header takes misc before array_size, the reverse of the parameters here.
Layout dx10_layout(uint32_t dxgi, uint32_t array_size = 1, uint32_t misc = 0) {
  Layout s;
  s.dx10 = DdsDx10Header{dxgi, 3, misc, array_size, 0};
  return s;
}

// A BC1 block of one opaque 5:6:5 colour.
Bytes bc1_solid(uint16_t colour) { return {uint8_t(colour), uint8_t(colour >> 8), 0, 0, 0, 0, 0, 0}; }
// A BC3 block of one 5:6:5 colour and one alpha.
Bytes bc3_solid(uint16_t colour, uint8_t alpha) {
  // The alpha half comes first: two equal end values, then indices of 0 that pick the first one
  // for all 16 pixels. The colour half follows in the BC1 layout.
  Bytes b = {alpha, alpha, 0, 0, 0, 0, 0, 0};
  const Bytes c = bc1_solid(colour);
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

// A BC7 mode 6 block of one colour whose four bytes are all odd (the p-bit
// is 1 and each 7-bit endpoint is the byte's top bits).
Bytes bc7_solid(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
  // Bits fill each byte from the lowest up. Mode 6 is six zeros and a one, then come two 7-bit
  // endpoints per channel and two p-bits, 65 bits in all; the index bits left at 0 select the
  // first endpoint. For 201 the stored value is 100, and 100 x 2 + 1 gives 201 back.
  Bytes out(16, 0);
  int pos = 0;
  const auto put = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i, ++pos)
      if ((v >> i) & 1) out[size_t(pos / 8)] |= uint8_t(1 << (pos % 8));
  };
  put(1u << 6, 7);
  for (const uint8_t c : {r, g, b, a}) put(c >> 1, 7), put(c >> 1, 7);
  put(1, 1), put(1, 1);
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Success returns a marker text, so a file that decodes unexpectedly fails the comparison with a
// readable message.
std::string error_of(const Bytes& file) {
  auto r = decode_dds(file, DecodeCall{});
  return r ? std::string("(decoded)") : r.error().text;
}

DecodedImage decode(const Bytes& file) { return decoded(decode_dds, file); }

TEST(Dds, FirstLayersTopLevelPremultipliedAsBgra) {
  struct Case {
    const char* name;
    Bytes file;
    std::array<uint8_t, 4> first;  // B G R A
  };
  const Case cases[] = {
      // Two array slices of BC7; the first is shown.
      {"DX10 BC7 array", dds_file(dx10_layout(98, 2), concat({bc7_solid(201, 101, 51, 255), bc7_solid(1, 1, 1, 1)})),
       bgra(51, 101, 201, 255)},
      // DXT5 with two mip levels: the top one, premultiplied by alpha 128.
      {"FourCC DXT5 mips", [] {
         // Three levels of 4 x 4, 2 x 2 and 1 x 1 pixels, each still a whole 16-byte block. They
         // are red, green and blue, so a wrong level shows in the colour. Red 255 at alpha 128
         // becomes 128.
         Layout s = four_cc_layout("DXT5");
         s.mipmaps = 3;
         return dds_file(s, concat({bc3_solid(0xF800, 128), bc3_solid(0x07E0, 255), bc3_solid(0x001F, 255)}));
       }(),
       bgra(0, 0, 128, 128)},
      // A legacy cube map: six faces, the first shown.
      {"cube map", [] {
         Layout s = four_cc_layout("DXT1");
         // 0x200 marks a cube map and 0xFC00 holds the six face bits. The first face is green and
         // the others red, so the result tells which one was read.
         s.caps2 = 0x200 | 0xFC00;
         return dds_file(s, concat({bc1_solid(0x07E0), bc1_solid(0xF800), bc1_solid(0xF800), bc1_solid(0xF800),
                                    bc1_solid(0xF800), bc1_solid(0xF800)}));
       }(),
       bgra(0, 255, 0, 255)},
      // A DX10 cube array: 2 x 6 faces of 32-bit RGBA.
      {"DX10 cube array", dds_file(dx10_layout(28, 2, 4), [] {
         // 12 faces of 16 pixels. Premultiplying 200, 100, 50 by 128 / 255 gives 100, 50, 25.
         Bytes d;
         for (int face = 0; face < 12; ++face)
           for (int p = 0; p < 16; ++p) d.insert(d.end(), {uint8_t(200 - face), 100, 50, 128});
         return d;
       }()),
       bgra(25, 50, 100, 128)},
      {"DX10 half floats", dds_file(dx10_layout(10), [] {
         // Values are clamped to 0..1 before they become bytes: 2.0 gives 255, 0.5 gives 128 and
         // -1.0 gives 0. The result has no half plane even though the source is floating point.
         Bytes d;
         for (int p = 0; p < 16; ++p)
           for (const float v : {2.0f, 0.5f, -1.0f, 1.0f}) append_u16(d, float_to_half(v));
         return d;
       }()),
       bgra(0, 128, 255, 255)},
      {"legacy A16B16G16R16F", [] {
         Bytes d;
         for (int p = 0; p < 16; ++p)
           for (const float v : {0.0f, 1.0f, 0.25f, 0.5f}) append_u16(d, float_to_half(v));
         Layout s = four_cc_layout("DXT1");
         // Some older formats put a plain number in the FourCC field; 113 is this one. Blue 0.25
         // is 64, which alpha 128 brings down to 32.
         s.four_cc = 113;
         return dds_file(s, d);
       }(),
       bgra(32, 128, 0, 128)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DecodedImage img = decode(c.file);
    ASSERT_EQ(img.stored_width, 4u);
    ASSERT_EQ(img.stored_height, 4u);
    EXPECT_EQ(img.full_width, 4u);
    EXPECT_FALSE(img.half_plane);
    EXPECT_EQ(pixel(img, 0, 0), c.first);
    EXPECT_EQ(pixel(img, 3, 3), c.first);
    // Opaque is reported exactly when alpha is 255.
    EXPECT_EQ(img.opaque, c.first[3] == 255);
  }
}

TEST(Dds, PremultipliedFilesAreNotMultipliedAgain) {
  // One pixel value (straight or premultiplied) 100, 60, 20 at alpha 128.
  Bytes rgba;
  for (int p = 0; p < 16; ++p) rgba.insert(rgba.end(), {100, 60, 20, 128});
  Layout premultiplied = dx10_layout(28);
  // Alpha mode 2 declares the colours as already premultiplied, so they pass unchanged; the same
  // bytes without it are multiplied, 100 x 128 / 255 giving 50.
  premultiplied.dx10->misc_flags2 = 2;
  EXPECT_EQ(pixel(decode(dds_file(premultiplied, rgba)), 1, 1), bgra(20, 60, 100, 128));
  EXPECT_EQ(pixel(decode(dds_file(dx10_layout(28), rgba)), 1, 1), bgra(10, 30, 50, 128));
  // DXT2 (premultiplied BC2) against DXT3 on the same block: explicit alpha
  // 8 x 17 = 136, colour red 255, which a premultiplied file caps at alpha.
  Bytes bc2(8, 0x88);
  const Bytes red = bc1_solid(0xF800);
  bc2.insert(bc2.end(), red.begin(), red.end());
  EXPECT_EQ(pixel(decode(dds_file(four_cc_layout("DXT2"), bc2)), 0, 0), bgra(0, 0, 136, 136));
  EXPECT_EQ(pixel(decode(dds_file(four_cc_layout("DXT3"), bc2)), 0, 0), bgra(0, 0, 136, 136));
  // Full red cannot tell the two formats apart, since capping and multiplying both end at 136. Red
  // 66 can: it lies below alpha, so DXT2 keeps it, while DXT3 gives 66 x 136 / 255 = 35.
  Bytes dim_bc2(8, 0x88);
  const Bytes dim = bc1_solid(0x4000);  // red 8 of 31: 66
  dim_bc2.insert(dim_bc2.end(), dim.begin(), dim.end());
  EXPECT_EQ(pixel(decode(dds_file(four_cc_layout("DXT2"), dim_bc2)), 0, 0), bgra(0, 0, 66, 136));
  EXPECT_EQ(pixel(decode(dds_file(four_cc_layout("DXT3"), dim_bc2)), 0, 0), bgra(0, 0, 35, 136));
}

TEST(Dds, OnlyTheFirstLayerIsDecodedButTheWholeSurfaceIsChecked) {
  Layout s = four_cc_layout("DXT1");
  s.caps2 = 0x200 | 0xFC00;
  Bytes faces;
  // Face i has red i + 1 of 31, so the six faces differ and the first is the darkest.
  for (int i = 0; i < 6; ++i) faces = concat({faces, bc1_solid(uint16_t(0x0800 * (i + 1)))});
  const Bytes bytes = dds_file(s, faces);
  auto file = read_dds(bytes);
  ASSERT_TRUE(file);
  const DdsSurface surface = describe_dds(*file);
  EXPECT_EQ(surface.layers, 6u);
  // The output holds one face: nothing of the other five is written.
  std::vector<uint8_t> out(4 * 4 * 4 + 16, 0xEE);
  // The image needs 4 x 4 x 4 = 64 bytes; the 16 behind it keep their 0xEE unless the decoder
  // writes past one face. This call returns red first, unlike the B G R A of the finished image.
  ASSERT_TRUE(decode_dds_first_layer(surface, std::span(out).first(64)));
  EXPECT_EQ(out[0], 8);  // red 1 of 31
  EXPECT_EQ(std::count(out.begin() + 64, out.end(), 0xEE), 16);
  // Five faces' data for a six-face cube is short.
  faces.resize(faces.size() - 8);
  EXPECT_EQ(error_of(dds_file(s, faces)), "DDS: expected surface to have at least 48 bytes but found 40");
}

TEST(Dds, SurfaceDescriptionCountsLayersMipsAndDepth) {
  // The file's bytes end with the lambda, so callers should use the counts and sizes of the
  // returned surface and not decode from it. The data may be empty, because describing a surface
  // does not check its length.
  const auto describe = [](const Layout& s, const Bytes& data) {
    const Bytes bytes = dds_file(s, data);
    auto file = read_dds(bytes);
    EXPECT_TRUE(file);
    return file ? describe_dds(*file) : DdsSurface{};
  };
  Layout mips = four_cc_layout("DXT1");
  mips.width = mips.height = 16;
  // The count is cut to the levels that exist: 16, 8, 4, 2 and 1. In 4 x 4 blocks these are 16 + 4
  // + 1 + 1 + 1 = 23, or 184 bytes, as levels below 4 pixels still take a whole block.
  mips.mipmaps = 99;  // more than 16 x 16 has: five levels
  const DdsSurface m = describe(mips, {});
  EXPECT_EQ(m.mipmaps, 5u);
  EXPECT_EQ(dds_surface_bytes(m, BcFormat::Bc1), (16 + 4 + 1 + 1 + 1) * 8u);
  // Seven cubes of six faces are 42 layers.
  const DdsSurface array = describe(dx10_layout(71, 7, 4), {});
  EXPECT_EQ(array.layers, 42u);
  Layout volume = four_cc_layout("DXT1");
  // This flag marks the depth field as valid. Depth halves along with the mip level, from 3 to 1,
  // so the two levels hold 3 + 1 = 4 blocks.
  volume.flags |= 0x800000;
  volume.depth = 3;
  volume.mipmaps = 2;
  const DdsSurface v = describe(volume, {});
  EXPECT_EQ(v.depth, 3u);
  EXPECT_EQ(dds_surface_bytes(v, BcFormat::Bc1), 3 * 8u + 1 * 8u);
  // A cube array of 2^32 - 1 elements: counted, and refused by its size.
  const DdsSurface huge = describe(dx10_layout(2, 0xFFFFFFFF, 4), {});
  // The product no longer fits in 32 bits, so layers and sizes must be counted in 64. A layer is
  // 16 pixels of 16 bytes, 256 bytes, and 25769803770 x 256 is the size in the message; a wrapped
  // product could have let the 10 bytes pass.
  EXPECT_EQ(huge.layers, 0xFFFFFFFFull * 6);
  EXPECT_EQ(error_of(dds_file(dx10_layout(2, 0xFFFFFFFF, 4), Bytes(10))),
            "DDS: expected surface to have at least 6597069765120 bytes but found 10");
}

TEST(Dds, UnrecognisedMasksTakeTheOwnPath) {
  // X1R5G5B5: masks 0x7C00, 0x3E0, 0x1F and no alpha flag.
  Layout s;
  s.pf_flags = kDdsRgb;
  // The alpha mask is filled in on purpose: without the alpha flag it must have no effect.
  s.bits = 16, s.r = 0x7C00, s.g = 0x3E0, s.b = 0x1F, s.a = 0x8000;
  Bytes data;
  const uint32_t values[][3] = {{31, 0, 15}, {1, 16, 30}, {0, 31, 1}};
  for (int p = 0; p < 16; ++p) {
    const auto& v = values[p % 3];
    // The three colours repeat along the pixels, so the first three of the top row show one each.
    // Green 16 gives (16 x 255 + 15) / 31 = 132.
    append_u16(data, 0x8000 | v[0] << 10 | v[1] << 5 | v[2]);
  }
  const DecodedImage img = decode(dds_file(s, data));
  // (v x 255 + 15) / 31, alpha 255 (the top bit is ignored without the flag).
  EXPECT_EQ(pixel(img, 0, 0), bgra(123, 0, 255, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(247, 132, 8, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(8, 255, 0, 255));
  EXPECT_TRUE(img.opaque);
}

TEST(Dds, LuminanceFilesAreGrey) {
  Layout l8;
  l8.pf_flags = kDdsLuminance;
  l8.bits = 8, l8.r = 0xFF;
  Bytes data(16);
  // Pixel p holds p x 17, so (1, 1) is p = 5 with 85 and (3, 3) is p = 15 with 255.
  for (int p = 0; p < 16; ++p) data[size_t(p)] = uint8_t(p * 17);
  const DecodedImage grey = decode(dds_file(l8, data));
  EXPECT_EQ(pixel(grey, 0, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(grey, 1, 1), bgra(85, 85, 85, 255));
  EXPECT_EQ(pixel(grey, 3, 3), bgra(255, 255, 255, 255));
  // A8L8: luminance premultiplied by its alpha.
  Layout a8l8 = l8;
  a8l8.pf_flags = kDdsLuminance | kDdsAlphaPixels;
  a8l8.bits = 16, a8l8.a = 0xFF00;
  Bytes la;
  // Luminance 200 sits in the low byte and alpha 128 in the high one; 200 x 128 / 255 gives 100.
  for (int p = 0; p < 16; ++p) append_u16(la, 128u << 8 | 200);
  EXPECT_EQ(pixel(decode(dds_file(a8l8, la)), 2, 1), bgra(100, 100, 100, 128));
  // No red mask: opaque black.
  Layout none = l8;
  none.r = 0;
  EXPECT_EQ(pixel(decode(dds_file(none, data)), 3, 3), bgra(0, 0, 0, 255));
}

TEST(Dds, RecognisedMaskLayouts) {
  struct Case {
    const char* name;
    uint32_t flags, bits, r, g, b, a;
    Bytes pixel_bytes;
    std::array<uint8_t, 4> want;
  };
  // Masks apply to the little-endian value, so a red mask of 0xFF0000 means the third byte. For
  // R5G6B5 the bytes 0x20, 0xF8 form 0xF820: red 31 gives 255, and green 1 of 63 gives 4. For
  // A4R4G4B4 they form 0xF321, and a nibble widens by 17, so 3, 2, 1 become 51, 34, 17.
  const Case cases[] = {
      {"A8R8G8B8", kDdsRgb | kDdsAlphaPixels, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000, {10, 20, 30, 255},
       bgra(10, 20, 30, 255)},
      {"A8B8G8R8", kDdsRgb | kDdsAlphaPixels, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000, {10, 20, 30, 255},
       bgra(30, 20, 10, 255)},
      {"R8G8B8", kDdsRgb, 24, 0xFF0000, 0xFF00, 0xFF, 0, {10, 20, 30}, bgra(10, 20, 30, 255)},
      {"R5G6B5", kDdsRgb, 16, 0xF800, 0x7E0, 0x1F, 0, {0x20, 0xF8}, bgra(0, 4, 255, 255)},
      {"A4R4G4B4", kDdsRgb | kDdsAlphaPixels, 16, 0xF00, 0xF0, 0xF, 0xF000, {0x21, 0xF3}, bgra(17, 34, 51, 255)},
      {"A8", kDdsAlphaOnly, 8, 0, 0, 0, 0xFF, {77}, bgra(0, 0, 0, 77)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout s;
    s.pf_flags = c.flags;
    s.bits = c.bits, s.r = c.r, s.g = c.g, s.b = c.b, s.a = c.a;
    // The header alone is enough to recognise the masks. A format being set shows that the layout
    // was matched to a known one and does not go through the general mask path.
    const Bytes header_only = dds_file(s, {});
    auto file = read_dds(header_only);
    ASSERT_TRUE(file);
    EXPECT_TRUE(describe_dds(*file).format);
    Bytes data;
    for (int p = 0; p < 16; ++p) data.insert(data.end(), c.pixel_bytes.begin(), c.pixel_bytes.end());
    EXPECT_EQ(pixel(decode(dds_file(s, data)), 1, 2), c.want);
  }
}

TEST(Dds, HeaderErrorsAndShortData) {
  // Starting from a valid file, one size field is changed: 124 to 100 for the header, and 32 to 24
  // for the pixel format.
  Bytes header_100 = dds_file(four_cc_layout("DXT1"), bc1_solid(0));
  put_u32(header_100, 4, 100);
  Bytes pf_size = dds_file(four_cc_layout("DXT1"), bc1_solid(0));
  put_u32(pf_size, 76, 24);
  const Bytes full = dds_file(four_cc_layout("DXT1"), bc1_solid(0));
  // The data is 16 bytes of filler, enough for cases that must fail on a header field before the
  // pixels matter.
  const auto dx10 = [](uint32_t dxgi, uint32_t dimension, uint32_t alpha_mode) {
    Layout s = dx10_layout(dxgi);
    s.dx10->resource_dimension = dimension;
    s.dx10->misc_flags2 = alpha_mode;
    return dds_file(s, Bytes(16));
  };
  const Bytes dx10_file = dx10(10, 3, 0);
  Layout x1r5g5b5;
  x1r5g5b5.pf_flags = kDdsRgb;
  x1r5g5b5.bits = 16, x1r5g5b5.r = 0x7C00, x1r5g5b5.g = 0x3E0, x1r5g5b5.b = 0x1F;
  Layout argb;
  argb.pf_flags = kDdsRgb | kDdsAlphaPixels;
  argb.bits = 32, argb.r = 0xFF0000, argb.g = 0xFF00, argb.b = 0xFF, argb.a = 0xFF000000;
  Layout yuv;
  yuv.pf_flags = 0x200;
  yuv.bits = 16;

  struct Case {
    const char* name;
    Bytes file;
    std::string error;
  };
  // The two cuts fall inside structures: 90 lies in the pixel format, which spans 76 to 108, and
  // 140 in the DX10 header, which spans 128 to 148. Data one byte short is reported in two ways,
  // with byte counts for recognised formats and with the catalogue text for the general mask path.
  // A DXGI number outside the known range is an invalid field, while a known but undecodable one
  // is named as unsupported.
  const Case cases[] = {
      {"header size 100", header_100, "DDS: Invalid Field: Header struct size"},
      {"pixel format size 24", pf_size, "DDS: Invalid Field: Pixel format struct size"},
      {"ends inside the pixel format", Bytes(full.begin(), full.begin() + 90), "DDS: failed to fill whole buffer"},
      {"ends inside the DX10 header", Bytes(dx10_file.begin(), dx10_file.begin() + 140),
       "DDS: failed to fill whole buffer"},
      {"DXGI format 133", dx10(133, 3, 0), "DDS: Invalid Field: dxgi_format"},
      {"resource dimension 5", dx10(10, 5, 0), "DDS: Invalid Field: resource_dimension"},
      {"alpha mode 5", dx10(10, 3, 5), "DDS: Invalid Field: alpha mode (misc_flags2)"},
      {"own path one byte short", dds_file(x1r5g5b5, Bytes(31)), "DDS: " + text_of(ImageMsg::DecodeFileTruncated)},
      {"recognised layout one byte short", dds_file(argb, Bytes(63)),
       "DDS: expected surface to have at least 64 bytes but found 63"},
      {"BC1 one byte short", dds_file(four_cc_layout("DXT1"), Bytes(7)),
       "DDS: expected surface to have at least 8 bytes but found 7"},
      {"unknown FourCC", dds_file(four_cc_layout("ABCD"), Bytes(64)), "DDS: unsupported FourCC \"ABCD\""},
      {"unknown DXGI format", dds_file(dx10_layout(100), Bytes(64)), "DDS: unsupported DXGI format 100"},
      {"YUV", dds_file(yuv, Bytes(64)),
       "DDS: unsupported pixel format (flags 0x200, 16 bits, masks 0x0 0x0 0x0 0x0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(error_of(c.file), c.error) << c.name;
  // The own path's size in the wording of the picture's catalogue text.
  EXPECT_EQ(text_of(ImageMsg::DecodeFileTruncated), "The file is incomplete");
}

std::string dds_fixture_dir() {
  return fixtures::fixture_folder("VELK_FIXTURES_IMAGE_DDS");
}

// NAME.dds against NAME.rgba (straight R G B A), premultiplied here, within 1.
void expect_near_reference(const std::string& name, uint32_t width, uint32_t height) {
  SCOPED_TRACE(name);
  const auto file = os::read_file(dds_fixture_dir() + "/" + name + ".dds");
  const auto want = os::read_file(dds_fixture_dir() + "/" + name + ".rgba");
  // ASSERT leaves this function alone, so a missing pair does not keep the caller from checking
  // the next name.
  ASSERT_TRUE(file && want) << "fixtures missing";
  const DecodedImage img = decode(*file);
  ASSERT_EQ(img.stored_width, width);
  ASSERT_EQ(img.stored_height, height);
  // Equal sizes are required before the loop, which indexes both buffers with the same i.
  ASSERT_EQ(want->size(), img.pixels.size());
  size_t mismatches = 0;
  bool opaque = true;
  for (size_t i = 0; i < want->size(); i += 4) {
    uint8_t expect[4];
    const uint8_t* w = want->data() + i;
    // The reference is premultiplied and reordered by the same helper type of pixel store the
    // decoder's output format needs, B G R A, so the bytes line up.
    detail::store_rgba(expect, w[0], w[1], w[2], w[3]);
    opaque = opaque && w[3] == 255;
    // The counter goes up for each byte that is off by more than 1, but just the first five are
    // printed; the total is checked after the loop.
    for (int k = 0; k < 4; ++k)
      if (std::abs(int(img.pixels[i + size_t(k)]) - int(expect[k])) > 1 && mismatches++ < 5)
        ADD_FAILURE() << "pixel " << i / 4 << " byte " << k << ": " << int(img.pixels[i + size_t(k)]) << " want "
                      << int(expect[k]);
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(img.opaque, opaque);
}

TEST(Dds, ImageMagickFilesMatchItsOwnDecode) {
  // 37 x 21 is one pixel more than a multiple of 4 in both directions, so the last block column
  // and row lie mostly outside the picture and must be cropped. The 64 x 32 files fill whole
  // blocks and carry mip levels, of which the top one is compared.
  for (const char* name : {"dxt1", "dxt5", "none", "none-rgb"}) expect_near_reference(name, 37, 21);
  for (const char* name : {"dxt1-mip", "dxt5-mip", "none-mip"}) expect_near_reference(name, 64, 32);
}

TEST(Dds, AstcencOutputsInRgba8AndHalfFloats) {
  expect_near_reference("astc-ldr", 37, 21);
  expect_near_reference("astc-hdr", 37, 21);
}

}  // namespace dds_test
}  // namespace velk::image
