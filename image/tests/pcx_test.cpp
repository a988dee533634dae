// PCX: ImageMagick- and netpbm-written files against ImageMagick's decode,
// and hand-built headers and run-length streams.
#include "image/decode/pcx.h"

#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace pcx_test {

using namespace testing;

struct PcxSpec {
  uint8_t bits = 8;
  uint8_t planes = 1;
  uint16_t xmin = 0, ymin = 0, xmax = 0, ymax = 0;
  uint16_t bytes_per_line = 1;
};

Bytes pcx(const PcxSpec& s, std::initializer_list<uint8_t> data) {
  Bytes b(128, 0);
  b[0] = 10, b[1] = 5, b[2] = 1, b[3] = s.bits;
  const uint16_t f[] = {s.xmin, s.ymin, s.xmax, s.ymax};
  for (int i = 0; i < 4; ++i) b[4 + 2 * i] = uint8_t(f[i]), b[5 + 2 * i] = uint8_t(f[i] >> 8);
  for (int i = 0; i < 16; ++i) b[16 + 3 * i] = uint8_t(i * 16), b[17 + 3 * i] = uint8_t(i), b[18 + 3 * i] = 7;
  b[65] = s.planes;
  b[66] = uint8_t(s.bytes_per_line), b[67] = uint8_t(s.bytes_per_line >> 8);
  b.insert(b.end(), data);
  return b;
}

TEST(Pcx, ToolFilesMatchImageMagick) {
  ASSERT_FALSE(raster_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_RASTER is not set";
  for (const char* name :
       {"pcx24.pcx", "pcx32.pcx", "pcx8.pcx", "pcx8-netpbm.pcx", "pcx-planes4.pcx", "pcx4-packed.pcx", "pcx1.pcx"})
    expect_same_as_imagemagick(decode_pcx, name, 61, 37);
}

TEST(Pcx, HeaderSizesAndRefusals) {
  auto one = parse_pcx_header(pcx({.xmin = 10, .xmax = 10}, {}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->width, 1u);
  auto widest = parse_pcx_header(pcx({.bits = 1, .xmax = 65535, .bytes_per_line = 8192}, {}));
  ASSERT_TRUE(widest);
  EXPECT_EQ(widest->width, 65536u);
  EXPECT_EQ(error_of(decode_pcx, Bytes(127, 10)), text_of(ImageMsg::DecodePcxFileTruncated));
  EXPECT_EQ(error_of(decode_pcx, pcx({.ymin = 2, .ymax = 1}, {})), text_of(ImageMsg::DecodePcxInvalidSize));
  EXPECT_EQ(error_of(decode_pcx, pcx({.bits = 4, .planes = 2}, {})), "PCX: unsupported color layout (4-bit × 2 planes)");
  EXPECT_EQ(error_of(decode_pcx, pcx({.bits = 8, .planes = 2}, {})), "PCX: unsupported color layout (8-bit × 2 planes)");
  EXPECT_EQ(error_of(decode_pcx, pcx({.bits = 4, .xmax = 2, .bytes_per_line = 1}, {})),
            text_of(ImageMsg::DecodePcxInvalidLineLength));
}

TEST(Pcx, FourBitPlanesPickHeaderEntry13) {
  // Pixel 0's bits in planes 0..3 are 1, 0, 1, 1: index 0b1101 = 13.
  const DecodedImage img = decoded(decode_pcx, pcx({.bits = 1, .planes = 4}, {0x80, 0x00, 0x80, 0x80}));
  EXPECT_EQ(pixel(img, 0, 0), bgra(7, 13, 13 * 16, 255));
}

TEST(Pcx, TrailingPaletteOnlyWithItsMarker) {
  Bytes grey = pcx({}, {0xC1, 5});  // one pixel of index 5, as a run
  grey.resize(grey.size() + 769, 0);
  grey[grey.size() - 769] = 11;
  for (size_t i = 0; i < 768; ++i) grey[grey.size() - 768 + i] = uint8_t(i);
  EXPECT_EQ(pixel(decoded(decode_pcx, grey), 0, 0), bgra(5, 5, 5, 255));
  grey[grey.size() - 769] = 12;
  EXPECT_EQ(pixel(decoded(decode_pcx, grey), 0, 0), bgra(17, 16, 15, 255));
}

TEST(Pcx, RgbaPlanesArePremultiplied) {
  const DecodedImage img = decoded(decode_pcx, pcx({.planes = 4, .xmax = 1, .bytes_per_line = 2},
                                                   {0xC2, 200, 100, 100, 50, 50, 0, 128}));
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_EQ(pixel(img, 1, 0), bgra(25, 50, 100, 128));
  EXPECT_FALSE(img.opaque);
}

TEST(Pcx, RunsCrossScanlinesAndAreCutAtTheEnd) {
  // 2 x 2 grey: a run of 3 covers row 0 and the start of row 1; the last run
  // asks for 63 bytes and gets the one still needed.
  const DecodedImage img = decoded(decode_pcx, pcx({.xmax = 1, .ymax = 1, .bytes_per_line = 2}, {0xC3, 9, 0xFF, 4}));
  EXPECT_EQ(pixel(img, 0, 1), bgra(9, 9, 9, 255));
  EXPECT_EQ(pixel(img, 1, 1), bgra(4, 4, 4, 255));
  // A zero-length run writes nothing.
  EXPECT_EQ(pixel(decoded(decode_pcx, pcx({}, {0xC0, 1, 3})), 0, 0), bgra(3, 3, 3, 255));
}

TEST(Pcx, ShortStreamsAreTruncated) {
  const std::string truncated = text_of(ImageMsg::DecodePcxFileTruncated);
  EXPECT_EQ(error_of(decode_pcx, pcx({.xmax = 1, .bytes_per_line = 2}, {7})), truncated);
  EXPECT_EQ(error_of(decode_pcx, pcx({}, {0xC1})), truncated);  // a run without its value
  // A huge declared picture with a few bytes of data is refused at once.
  EXPECT_EQ(error_of(decode_pcx, pcx({.xmax = 16383, .ymax = 16383, .bytes_per_line = 16384}, {0xFF, 0})), truncated);
}

}  // namespace pcx_test
}  // namespace velk::image
