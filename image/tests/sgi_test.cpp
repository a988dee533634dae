// SGI: ImageMagick- and netpbm-written files against ImageMagick's decode,
// and hand-built headers, run-length rows and 16-bit samples.
#include "image/decode/sgi.h"

#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace sgi_test {

using namespace testing;

struct SgiSpec {
  uint8_t storage = 0, bpc = 1;
  uint16_t dimension = 3, xsize = 1, ysize = 1, zsize = 1;
  uint32_t colormap = 0;
};

Bytes sgi(const SgiSpec& s, std::initializer_list<uint8_t> data) {
  Bytes b(512, 0);
  b[0] = 0x01, b[1] = 0xDA, b[2] = s.storage, b[3] = s.bpc;
  const uint16_t f[] = {s.dimension, s.xsize, s.ysize, s.zsize};
  for (int i = 0; i < 4; ++i) b[4 + 2 * i] = uint8_t(f[i] >> 8), b[5 + 2 * i] = uint8_t(f[i]);
  for (int i = 0; i < 4; ++i) b[104 + i] = uint8_t(s.colormap >> (24 - 8 * i));
  b.insert(b.end(), data);
  return b;
}

void put_u32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (24 - 8 * i));
}

TEST(Sgi, ToolFilesMatchImageMagick) {
  ASSERT_FALSE(raster_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_RASTER is not set";
  for (const char* name : {"sgi-rgb.sgi", "sgi-rgba.sgi", "sgi-grey.sgi", "sgi-rgb16.sgi", "sgi-verbatim.sgi",
                           "sgi-netpbm-rle.sgi"})
    expect_same_as_imagemagick(decode_sgi, name, 61, 37);
}

TEST(Sgi, DimensionDecidesWhatIsRead) {
  // Dimension 1: one row of one grey channel, whatever ysize and zsize say.
  auto one = parse_sgi_header(sgi({.dimension = 1, .xsize = 2, .ysize = 9, .zsize = 3}, {}));
  ASSERT_TRUE(one);
  EXPECT_EQ(one->ysize, 1u);
  EXPECT_EQ(one->channels, 1u);
  auto two = parse_sgi_header(sgi({.dimension = 2, .xsize = 2, .ysize = 9, .zsize = 3}, {}));
  EXPECT_EQ(two->ysize, 9u);
  EXPECT_EQ(two->channels, 1u);
}

TEST(Sgi, HeaderRefusals) {
  const std::string invalid = text_of(ImageMsg::DecodeSgiInvalidHeader);
  EXPECT_EQ(error_of(decode_sgi, Bytes(511, 0)), invalid);
  EXPECT_EQ(error_of(decode_sgi, sgi({.bpc = 3}, {1})), invalid);
  EXPECT_EQ(error_of(decode_sgi, sgi({.storage = 2}, {1})), invalid);
  EXPECT_EQ(error_of(decode_sgi, sgi({.dimension = 4}, {1})), invalid);
  EXPECT_EQ(error_of(decode_sgi, sgi({.zsize = 5}, {1, 2, 3, 4, 5})), invalid);
  EXPECT_EQ(error_of(decode_sgi, sgi({.xsize = 0}, {})), invalid);
  EXPECT_EQ(error_of(decode_sgi, sgi({.colormap = 1}, {1})), "SGI: unsupported colormap mode (1)");
}

TEST(Sgi, VerbatimRowsRunBottomUpWith16BitScaling) {
  // 1 x 3 grey, 16-bit: file rows 65535, 32768, 128 from the bottom.
  const DecodedImage img = decoded(decode_sgi, sgi({.bpc = 2, .ysize = 3}, {0xFF, 0xFF, 0x80, 0x00, 0x00, 0x80}));
  EXPECT_EQ(pixel(img, 0, 2), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(img, 0, 1), bgra(128, 128, 128, 255));
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(error_of(decode_sgi, sgi({.bpc = 2, .ysize = 3}, {0xFF, 0xFF, 0x80, 0x00, 0x00})),
            text_of(ImageMsg::DecodeSgiFileTruncated));
}

TEST(Sgi, GreyAlphaIsPremultiplied) {
  const DecodedImage img = decoded(decode_sgi, sgi({.zsize = 2}, {200, 128}));
  EXPECT_EQ(pixel(img, 0, 0), bgra(100, 100, 100, 128));
  EXPECT_FALSE(img.opaque);
}

// A run-length file of one channel: tables for `rows` rows, then the row data.
Bytes rle_grey(uint16_t width, std::vector<Bytes> rows, size_t cut_start_of = SIZE_MAX) {
  Bytes b = sgi({.storage = 1, .dimension = 2, .xsize = width, .ysize = uint16_t(rows.size())}, {});
  b.resize(512 + rows.size() * 8, 0);
  for (size_t r = 0; r < rows.size(); ++r) {
    put_u32(b, 512 + r * 4, r == cut_start_of ? 100000 : uint32_t(b.size()));
    put_u32(b, 512 + (rows.size() + r) * 4, uint32_t(rows[r].size()));
    b.insert(b.end(), rows[r].begin(), rows[r].end());
  }
  return b;
}

TEST(Sgi, RunLengthRows) {
  // Row 0 fills exactly 4 samples (a repeat of 3 and one literal) without a
  // 0 code; row 1 ends early with a 0 code and leaves the rest 0.
  const DecodedImage img = decoded(decode_sgi, rle_grey(4, {{0x03, 50, 0x81, 60}, {0x81, 70, 0x00}}));
  EXPECT_EQ(pixel(img, 0, 1), bgra(50, 50, 50, 255));
  EXPECT_EQ(pixel(img, 3, 1), bgra(60, 60, 60, 255));
  EXPECT_EQ(pixel(img, 0, 0), bgra(70, 70, 70, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 0, 0, 255));
  // A count longer than the room left is cut.
  EXPECT_TRUE(decode_sgi(rle_grey(2, {{0x7F, 9}}), {}));
  const std::string truncated = text_of(ImageMsg::DecodeSgiFileTruncated);
  EXPECT_EQ(error_of(decode_sgi, rle_grey(4, {{0x03, 50}})), truncated);        // data ends before a code
  EXPECT_EQ(error_of(decode_sgi, rle_grey(4, {{0x84, 1, 2, 3}})), truncated);   // inside a literal run
  EXPECT_EQ(error_of(decode_sgi, rle_grey(2, {{0x02, 1}, {0x02, 1}}, 1)), truncated);  // start past the end
}

}  // namespace sgi_test
}  // namespace velk::image
