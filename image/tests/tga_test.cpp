// TGA: ImageMagick- and netpbm-written files against ImageMagick's decode,
// and hand-built headers, packets, origins and the alpha rule.
#include "image/decode/tga.h"

#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace tga_test {

using namespace testing;

// Header fields a test can vary. The defaults describe an uncompressed 1 x 1 true-colour image of
// 24 bits, so a test names just the fields that differ. Designated initialisers must follow
// declaration order, so moving a field breaks the callers below.
struct TgaSpec {
  uint8_t map_type = 0, type = 2;
  uint16_t first_entry = 0, map_length = 0;
  uint8_t entry_bits = 0;
  uint16_t width = 1, height = 1;
  // Bit 5 (0x20) puts the first stored row at the top and bit 4 (0x10) stores each row right to
  // left.
  uint8_t depth = 24, descriptor = 0x20;
};

// Writes the 18-byte header and appends `rest` as it is; nothing checks that `rest` fits the
// header, which is how the truncated files are made. The first byte, the ID length, is 0, so the
// colour map or the pixels follow at once. 16-bit fields go low byte first: a width of 300 becomes
// 0x2C, 0x01.
Bytes tga(const TgaSpec& s, std::initializer_list<uint8_t> rest) {
  Bytes b = {0, s.map_type, s.type, uint8_t(s.first_entry), uint8_t(s.first_entry >> 8), uint8_t(s.map_length),
             uint8_t(s.map_length >> 8), s.entry_bits, 0, 0, 0, 0, uint8_t(s.width), uint8_t(s.width >> 8),
             uint8_t(s.height), uint8_t(s.height >> 8), s.depth, s.descriptor};
  b.insert(b.end(), rest);
  return b;
}

TEST(Tga, ToolFilesMatchImageMagick) {
  // An unset fixture folder fails the test instead of skipping it.
  ASSERT_FALSE(raster_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_RASTER is not set";
  for (const char* name : {"tga24.tga", "tga24-rle.tga", "tga32.tga", "tga32-rle.tga", "tga-mapped.tga",
                           "tga-mapped-rle.tga", "tga-grey.tga", "tga-grey-rle.tga", "tga-netpbm.tga"})
    expect_same_as_imagemagick(decode_tga, name, 61, 37);
}

TEST(Tga, PixelValues) {
  // 0x7FFF holds 31 in all three 5-bit fields. At depth 15 the clear top bit is not read as alpha,
  // so the result is opaque.
  const uint8_t white15[] = {0xFF, 0x7F};
  EXPECT_EQ(tga_pixel_value(white15, 15, false), (TgaColor{255, 255, 255, 255}));
  // 16 * 255 / 31 is 131.6, hence 132. Alpha comes back as a raw 0 here: the rule for all-zero
  // alpha needs the whole image and is not applied to single values.
  const uint8_t red16[] = {0x00, 0x40};  // red 16 of 31, bit 15 clear
  EXPECT_EQ(tga_pixel_value(red16, 16, false), (TgaColor{132, 0, 0, 0}));
  // The last argument makes the two bytes grey and alpha rather than 5-bit colour fields.
  const uint8_t grey_alpha[] = {90, 40};
  EXPECT_EQ(tga_pixel_value(grey_alpha, 16, true), (TgaColor{90, 90, 90, 40}));
  // The file stores blue first, while TgaColor lists red first.
  const uint8_t bgra32[] = {1, 2, 3, 4};
  EXPECT_EQ(tga_pixel_value(bgra32, 32, false), (TgaColor{3, 2, 1, 4}));
}

TEST(Tga, AllZeroAlphaMeansOpaque) {
  // Both alpha bytes are 0, so alpha is ignored and the colours survive.
  const Bytes zero = tga({.width = 2, .depth = 32}, {10, 20, 30, 0, 40, 50, 60, 0});
  const DecodedImage img = decoded(decode_tga, zero);
  EXPECT_EQ(pixel(img, 0, 0), bgra(10, 20, 30, 255));
  EXPECT_TRUE(img.opaque);
  // One alpha of 1 makes alpha count for every pixel, and colours are premultiplied by it: 10 * 0
  // / 255 is 0, and 40 * 1 / 255 also ends at 0.
  const DecodedImage kept = decoded(decode_tga, tga({.width = 2, .depth = 32}, {10, 20, 30, 0, 40, 50, 60, 1}));
  EXPECT_EQ(pixel(kept, 0, 0), bgra(0, 0, 0, 0));
  EXPECT_EQ(pixel(kept, 1, 0), bgra(0, 0, 0, 1));
  EXPECT_FALSE(kept.opaque);
  // 16 bits: bit 15 clear everywhere is opaque; set on one pixel, the rest vanish.
  EXPECT_TRUE(decoded(decode_tga, tga({.width = 2, .depth = 16}, {0xFF, 0x7F, 0x1F, 0x00})).opaque);
  // The first pixel, 0xFFFF, has bit 15 set; the second, 0x001F, is pure blue with the bit clear
  // and so becomes fully transparent.
  const DecodedImage some = decoded(decode_tga, tga({.width = 2, .depth = 16}, {0xFF, 0xFF, 0x1F, 0x00}));
  EXPECT_EQ(pixel(some, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(some, 1, 0), bgra(0, 0, 0, 0));
}

TEST(Tga, Origins) {
  // Each pixel repeats one value in its three bytes, so channel 0 tells its place in the file: 1
  // and 2 are the first stored row, 3 and 4 the second.
  const std::initializer_list<uint8_t> px = {1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4};  // 2 x 2
  const DecodedImage top = decoded(decode_tga, tga({.width = 2, .height = 2, .descriptor = 0x20}, px));
  EXPECT_EQ(pixel(top, 0, 0)[0], 1);
  EXPECT_EQ(pixel(top, 1, 1)[0], 4);
  // With bit 5 clear the first stored row is the bottom one, so 1 lands at (0, 1) and 3 above it.
  const DecodedImage bottom = decoded(decode_tga, tga({.width = 2, .height = 2, .descriptor = 0x00}, px));
  EXPECT_EQ(pixel(bottom, 0, 1)[0], 1);
  EXPECT_EQ(pixel(bottom, 0, 0)[0], 3);
  // 0x30 keeps the top row first but reverses each row: 1 moves to the right column.
  const DecodedImage mirrored = decoded(decode_tga, tga({.width = 2, .height = 2, .descriptor = 0x30}, px));
  EXPECT_EQ(pixel(mirrored, 1, 0)[0], 1);
  EXPECT_EQ(pixel(mirrored, 0, 0)[0], 2);
}

TEST(Tga, ColourMap) {
  // Two 24-bit entries from index 16.
  const TgaSpec mapped{.map_type = 1, .type = 1, .first_entry = 16, .map_length = 2, .entry_bits = 24, .depth = 8};
  // Index 17 minus the first entry 16 selects the second entry, bytes 4, 5, 6.
  EXPECT_EQ(pixel(decoded(decode_tga, tga(mapped, {1, 2, 3, 4, 5, 6, 17})), 0, 0), bgra(4, 5, 6, 255));
  // Valid indices are 16 and 17: 10 lies below the first entry and 18 is one past the last.
  EXPECT_EQ(error_of(decode_tga, tga(mapped, {1, 2, 3, 4, 5, 6, 10})), text_of(ImageMsg::DecodeTgaColorOutsidePalette));
  EXPECT_EQ(error_of(decode_tga, tga(mapped, {1, 2, 3, 4, 5, 6, 18})), text_of(ImageMsg::DecodeTgaColorOutsidePalette));
  // The map needs 6 bytes and 5 are there, so the file ends before any pixel.
  EXPECT_EQ(error_of(decode_tga, tga(mapped, {1, 2, 3, 4, 5})), text_of(ImageMsg::DecodeTgaFileTruncated));
  // A true-colour image skips the map it carries.
  const TgaSpec skip{.map_type = 1, .map_length = 1, .entry_bits = 24};
  // The one 24-bit entry takes the three 9s; the pixel starts right after it.
  EXPECT_EQ(pixel(decoded(decode_tga, tga(skip, {9, 9, 9, 7, 8, 9})), 0, 0), bgra(7, 8, 9, 255));
}

TEST(Tga, RunLengthPacketsCrossRowsAndAreCut) {
  // 3 x 2 grey: a run of 4 (crosses into row 1), then a raw packet of 2.
  const DecodedImage img =
      decoded(decode_tga, tga({.type = 11, .width = 3, .height = 2, .depth = 8}, {0x83, 50, 0x01, 60, 70}));
  // Pixel (0, 1) is the fourth in file order and the last of the run: 0x83 has the run bit set and
  // a count of 3 + 1.
  EXPECT_EQ(pixel(img, 0, 1), bgra(50, 50, 50, 255));
  EXPECT_EQ(pixel(img, 1, 1), bgra(60, 60, 60, 255));
  EXPECT_EQ(pixel(img, 2, 1), bgra(70, 70, 70, 255));
  // A packet of 128 for the 2 pixels still missing is cut.
  EXPECT_TRUE(decode_tga(tga({.type = 11, .width = 2, .depth = 8}, {0xFF, 5}), {}));
  // A raw packet announcing 128 pixels needs data just for the 2 that the image still lacks.
  EXPECT_TRUE(decode_tga(tga({.type = 11, .width = 2, .depth = 8}, {0x7F, 5, 6}), {}));
  const std::string truncated = text_of(ImageMsg::DecodeTgaFileTruncated);
  // Four ways to run out of data: a raw packet of 3 with 2 values, a run of 2 with no packet for
  // the third pixel, a run whose 3-byte pixel has 2 bytes, and an uncompressed row one byte short.
  EXPECT_EQ(error_of(decode_tga, tga({.type = 11, .width = 3, .depth = 8}, {0x02, 5, 6})), truncated);
  EXPECT_EQ(error_of(decode_tga, tga({.type = 11, .width = 3, .depth = 8}, {0x81, 5})), truncated);
  EXPECT_EQ(error_of(decode_tga, tga({.type = 10, .width = 1, .depth = 24}, {0x80, 1, 2})), truncated);
  EXPECT_EQ(error_of(decode_tga, tga({.width = 2}, {1, 2, 3, 4, 5})), truncated);
}

TEST(Tga, InvalidHeaders) {
  const std::string invalid = text_of(ImageMsg::DecodeTgaInvalidHeader);
  // One byte less than the 18-byte header.
  EXPECT_EQ(error_of(decode_tga, Bytes(17, 0)), invalid);
  EXPECT_EQ(error_of(decode_tga, tga({.type = 2, .depth = 8}, {1})), invalid);
  EXPECT_EQ(error_of(decode_tga, tga({.type = 1, .depth = 8}, {1})), invalid);  // no colour map
  // The image is true colour and would skip its map, but 8-bit map entries are refused all the
  // same.
  EXPECT_EQ(error_of(decode_tga, tga({.map_type = 1, .entry_bits = 8}, {1, 2, 3})), invalid);
  // 64 sets bit 6. It also drops the default 0x20, but a bottom origin by itself is accepted, as
  // the Origins test shows.
  EXPECT_EQ(error_of(decode_tga, tga({.descriptor = 64}, {1, 2, 3})), invalid);
  EXPECT_EQ(error_of(decode_tga, tga({.width = 0}, {})), invalid);
  EXPECT_EQ(error_of(decode_tga, tga({.type = 4}, {1, 2, 3})), invalid);
  // The greyscale kind with 16 bits is grey and alpha.
  EXPECT_EQ(pixel(decoded(decode_tga, tga({.type = 3, .depth = 16}, {200, 128})), 0, 0), bgra(100, 100, 100, 128));
  // Probing needs no pixel data: the 18 header bytes are enough. A width of 300 does not fit in
  // one byte, so both width bytes must be read.
  auto size = probe_tga(tga({.width = 300, .height = 20}, {}), 0);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 300u);
}

}  // namespace tga_test
}  // namespace velk::image
