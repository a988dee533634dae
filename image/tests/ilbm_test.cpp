// IFF ILBM/PBM, MacPaint and PackBits: netpbm-written files against netpbm's
// own decode, and hand-built chunks for the modes tools don't write.
#include "image/decode/ilbm.h"

#include "image/decode/packbits.h"
#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace ilbm_test {

using namespace testing;

TEST(PackBits, Runs) {
  struct Case {
    Bytes in;
    size_t out_size;
    Bytes want;
  };
  const Case cases[] = {
      {{0x00, 7}, 4, {7}},                     // literal of one
      {{0xFF, 9}, 4, {9, 9}},                  // 255 repeats twice
      {{0x80, 0x00, 5}, 4, {5}},               // 128 is skipped
      {{0x03, 1, 2}, 8, {1, 2}},               // literal cut by the input
      {{0xFD, 4, 0x01, 8, 9}, 4, {4, 4, 4, 4}},  // run cut by the output
      {{0xFE}, 4, {}},                         // run without its byte
      {{}, 4, {}},
  };
  for (const Case& c : cases) {
    Bytes out(c.out_size, 0xAA);
    const size_t n = unpack_packbits(c.in, out);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + long(n)), c.want);
  }
}

TEST(Ilbm, ToolFilesMatchNetpbm) {
  ASSERT_FALSE(raster_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_RASTER is not set";
  for (const char* name : {"ilbm-4plane.iff", "ilbm-raw.iff", "ilbm-24.iff"})
    expect_same_as_imagemagick(decode_ilbm, name, 61, 37);
  expect_same_as_imagemagick(decode_macpaint, "macpaint.mac", 576, 720);
}

// netpbm's HAM decode keeps the previous colour's low bits under a modified
// component where we widen the value by repeating its top bits, so only the
// value bits themselves are compared.
TEST(Ilbm, HamFilesMatchNetpbmInTheirValueBits) {
  for (const auto& [name, bits] : {std::pair{"ilbm-ham6.iff", 4}, std::pair{"ilbm-ham8.iff", 6}}) {
    SCOPED_TRACE(name);
    const DecodedImage img = decoded(decode_ilbm, raster_fixture(name));
    const Bytes want = raster_fixture(std::string(name) + ".rgba");
    ASSERT_EQ(img.pixels.size(), want.size());
    const auto mask = uint8_t(0xFF << (8 - bits));
    size_t mismatches = 0;
    for (size_t i = 0; i < want.size(); i += 4)
      for (int k = 0; k < 3; ++k) mismatches += (img.pixels[i + k] & mask) != (want[i + 2 - k] & mask);
    EXPECT_EQ(mismatches, 0u);
  }
}

void put_be16(Bytes& b, size_t at, uint16_t v) { b[at] = uint8_t(v >> 8), b[at + 1] = uint8_t(v); }

void chunk(Bytes& file, std::string_view id, const Bytes& data) {
  append(file, id);
  const auto n = uint32_t(data.size());
  for (int s = 24; s >= 0; s -= 8) file.push_back(uint8_t(n >> s));
  file.insert(file.end(), data.begin(), data.end());
  if (n & 1) file.push_back(0);
}

struct Ilbm {
  uint16_t width = 1, height = 1;
  uint8_t planes = 1, masking = 0, compression = 0;
  uint16_t transparent = 0;
  std::string_view form = "ILBM";
};

Bytes bmhd(const Ilbm& s) {
  Bytes b(20, 0);
  put_be16(b, 0, s.width);
  put_be16(b, 2, s.height);
  b[8] = s.planes, b[9] = s.masking, b[10] = s.compression;
  put_be16(b, 12, s.transparent);
  return b;
}

Bytes ilbm(const Ilbm& s, const Bytes& cmap, std::optional<uint32_t> camg, const Bytes& body) {
  Bytes f;
  append(f, "FORM");
  f.insert(f.end(), {0, 0, 0, 0});
  append(f, s.form);
  chunk(f, "BMHD", bmhd(s));
  if (!cmap.empty()) chunk(f, "CMAP", cmap);
  if (camg) chunk(f, "CAMG", {uint8_t(*camg >> 24), uint8_t(*camg >> 16), uint8_t(*camg >> 8), uint8_t(*camg)});
  chunk(f, "BODY", body);
  return f;
}

Bytes palette(size_t count) {
  Bytes p;
  for (size_t i = 0; i < count; ++i) p.insert(p.end(), {uint8_t(i * 4 + 2), uint8_t(100), uint8_t(200 - i)});
  return p;
}

// One 1-pixel-wide row of `planes` planes whose bits spell `index`.
Bytes one_pixel_row(uint32_t index, int planes) {
  Bytes row;
  for (int p = 0; p < planes; ++p) row.insert(row.end(), {uint8_t((index >> p) & 1 ? 0x80 : 0), 0});
  return row;
}

TEST(Ilbm, ExtraHalfBriteFromBitOrFromA32ColourMap) {
  const Bytes body = one_pixel_row(33, 6);  // colour 33 = colour 1 halved
  const auto ehb = decoded(decode_ilbm, ilbm({.planes = 6}, palette(32), std::nullopt, body));
  EXPECT_EQ(pixel(ehb, 0, 0), bgra((200 - 1) / 2, 50, 6 / 2, 255));
  const auto by_bit = decoded(decode_ilbm, ilbm({.planes = 6}, palette(16), 0x80, body));
  EXPECT_EQ(pixel(by_bit, 0, 0), bgra((200 - 1) / 2, 50, 3, 255));
  // 16 colours and no mode bit: no half-brite, index 33 is outside: black.
  const auto plain = decoded(decode_ilbm, ilbm({.planes = 6}, palette(16), std::nullopt, body));
  EXPECT_EQ(pixel(plain, 0, 0), bgra(0, 0, 0, 255));
}

TEST(Ilbm, HamModifiesTheHeldColourFromEntryZero) {
  // HAM6 row of two pixels: control 1 (blue) value 15, then control 2 (red) value 3.
  Bytes body;
  const uint32_t a = 1 << 4 | 15, b = 2 << 4 | 3;
  for (int p = 0; p < 6; ++p) body.insert(body.end(), {uint8_t(((a >> p) & 1) << 7 | ((b >> p) & 1) << 6), 0});
  const auto img = decoded(decode_ilbm, ilbm({.width = 2, .planes = 6}, {0x12, 0x20, 0x30}, 0x800, body));
  EXPECT_EQ(pixel(img, 0, 0), bgra(255, 0x20, 0x12, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(255, 0x20, 0x33, 255));
}

TEST(Ilbm, FourBitPaletteWidenedMaskAndTransparentColour) {
  const Bytes cmap = {0x80, 0x40, 0x00, 0xF0, 0xF0, 0xF0};
  const auto wide = decoded(decode_ilbm, ilbm({}, cmap, std::nullopt, one_pixel_row(0, 1)));
  EXPECT_EQ(pixel(wide, 0, 0), bgra(0x00, 0x44, 0x88, 255));
  // Mask plane bit clear: transparent.
  Bytes masked = one_pixel_row(1, 1);
  masked.insert(masked.end(), {0x00, 0});
  EXPECT_EQ(pixel(decoded(decode_ilbm, ilbm({.masking = 1}, cmap, std::nullopt, masked)), 0, 0), bgra(0, 0, 0, 0));
  const auto keyed = decoded(decode_ilbm, ilbm({.masking = 2, .transparent = 1}, cmap, std::nullopt, one_pixel_row(1, 1)));
  EXPECT_EQ(pixel(keyed, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_FALSE(keyed.opaque);
}

TEST(Ilbm, PbmTrueColourAndGreyRamp) {
  const auto pbm = decoded(decode_ilbm, ilbm({.width = 3, .planes = 8, .form = "PBM "}, palette(3), std::nullopt,
                                             {2, 0, 1, 0}));
  EXPECT_EQ(pixel(pbm, 0, 0), bgra(198, 100, 10, 255));
  EXPECT_EQ(pixel(pbm, 2, 0), bgra(199, 100, 6, 255));
  const auto grey = decoded(decode_ilbm, ilbm({.planes = 2}, {}, std::nullopt, one_pixel_row(2, 2)));
  EXPECT_EQ(pixel(grey, 0, 0), bgra(170, 170, 170, 255));
  // 32 planes: red bits 0..7, green 8..15, blue 16..23, alpha 24..31.
  const auto deep = decoded(decode_ilbm, ilbm({.planes = 32}, {}, std::nullopt, one_pixel_row(0x80FF0001, 32)));
  EXPECT_EQ(pixel(deep, 0, 0), bgra(128, 0, 1, 128));  // red 1 stays 1 at alpha 128
}

TEST(Ilbm, OddChunksCompressionAndRefusals) {
  // An odd-length chunk is followed by its pad byte before BODY.
  Bytes f;
  append(f, "FORM");
  f.insert(f.end(), {0, 0, 0, 0});
  append(f, "ILBM");
  chunk(f, "BMHD", bmhd({.compression = 1}));
  chunk(f, "ANNO", {'x'});
  chunk(f, "CMAP", {0, 0, 0, 255, 255, 255});
  chunk(f, "BODY", {0xFF, 0x80});  // ByteRun1: 0x80 twice
  EXPECT_EQ(pixel(decoded(decode_ilbm, f), 0, 0), bgra(255, 255, 255, 255));

  const std::string truncated = text_of(ImageMsg::DecodeIlbmFileTruncated);
  EXPECT_EQ(error_of(decode_ilbm, ilbm({.height = 2}, {}, std::nullopt, one_pixel_row(0, 1))), truncated);
  EXPECT_EQ(error_of(decode_ilbm, ilbm({.height = 200, .compression = 1}, {}, std::nullopt, {0xFF, 0})), truncated);
  EXPECT_EQ(error_of(decode_ilbm, ilbm({.planes = 12}, {}, std::nullopt, {})),
            "IFF ILBM: unsupported number of planes (12)");
  EXPECT_EQ(error_of(decode_ilbm, ilbm({.planes = 4, .form = "PBM "}, {}, std::nullopt, {})),
            "IFF ILBM: unsupported number of planes (4)");
  EXPECT_EQ(error_of(decode_ilbm, ilbm({.compression = 2}, {}, std::nullopt, {})),
            "IFF ILBM: unknown compression method (2)");
  EXPECT_EQ(error_of(decode_ilbm, ilbm({.width = 0}, {}, std::nullopt, {})), text_of(ImageMsg::DecodeIlbmInvalidHeader));
  Bytes no_body;
  append(no_body, "FORM....ILBM");
  chunk(no_body, "BMHD", bmhd({}));
  EXPECT_EQ(error_of(decode_ilbm, no_body), truncated);
  EXPECT_EQ(error_of(decode_ilbm, bytes_of("FORM....ACBM........")), text_of(ImageMsg::DecodeIlbmInvalidHeader));
}

Bytes macpaint(bool macbinary, uint8_t byte82, size_t packed_bytes) {
  Bytes f;
  if (macbinary) {
    f.assign(128, 0);
    f[1] = 5;
    std::copy_n("PNTG", 4, f.begin() + 65);
    f[82] = byte82;
  }
  f.resize(f.size() + 512, 0);
  // Runs of 128 black bytes (0xFF) across row ends.
  for (size_t left = packed_bytes; left > 0;) {
    const size_t n = std::min<size_t>(left, 128);
    f.insert(f.end(), {uint8_t(257 - n), 0xFF});
    left -= n;
  }
  return f;
}

TEST(MacPaint, HeadersAndTruncation) {
  const auto plain = decoded(decode_macpaint, macpaint(false, 0, 51840));
  EXPECT_EQ(plain.stored_width, 576u);
  EXPECT_EQ(pixel(plain, 575, 719), bgra(0, 0, 0, 255));
  EXPECT_TRUE(decode_macpaint(macpaint(true, 0, 51840), {}));
  // Byte 82 set: not MacBinary, so the data is read 128 bytes early and
  // lands on zeros, which unpack to white literals.
  const auto early = decoded(decode_macpaint, macpaint(true, 1, 51840));
  EXPECT_EQ(pixel(early, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(error_of(decode_macpaint, macpaint(false, 0, 51839)), text_of(ImageMsg::DecodeMacpaintFileTruncated));
  EXPECT_EQ(probe_macpaint(Bytes(3, 0), 0)->height, 720u);
}

}  // namespace ilbm_test
}  // namespace velk::image
