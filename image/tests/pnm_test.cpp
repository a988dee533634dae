// PNM (P1 to P7) and PFM: files written by ImageMagick and netpbm compared
// with ImageMagick's decode, and hand-built headers and rasters.
#include "image/decode/pnm.h"

#include <cmath>
#include <cstring>

#include "image/half_float.h"
#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace pnm_test {

using namespace testing;

// Every listed file goes through the same comparison with the same 61 and 37, so a fixture of
// another size does not fit in this list.
TEST(Pnm, ToolFilesMatchImageMagick) {
  // An ASSERT, because a missing fixture directory should end the test here instead of adding a
  // failure for each file name.
  ASSERT_FALSE(raster_fixture_dir().empty()) << "VELK_FIXTURES_IMAGE_RASTER is not set";
  for (const char* name : {"p1.pbm", "p4.pbm", "p2.pgm", "p5.pgm", "p5-from-pam.pgm", "p3.ppm", "p6.ppm",
                           "p6-16.ppm", "p7-rgba.pam", "p7-grey.pam"})
    expect_same_as_imagemagick(decode_pnm, name, 61, 37);
}

TEST(Pnm, PlainGreyWithCommentsAndClamping) {
  // Comments appear both after the magic and on a line of their own. The raster is 3 x 1 with
  // maximum 255, so the sample 300 is over range and is clamped to 255 instead of being an error.
  const DecodedImage img = decoded(decode_pnm, bytes_of("P2 # made by hand\n3 1\n# max\n255\n0 128 300\n"));
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(128, 128, 128, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(255, 255, 255, 255));
  EXPECT_TRUE(img.opaque);
}

TEST(Pnm, HeaderNumberErrors) {
  const std::string invalid = text_of(ImageMsg::DecodePnmInvalidNumberHeader);
  // A comment sign straight after a number belongs to its token.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P2 1 1 255# c\n0\n")), invalid);
  // A minus sign makes a bad number, while the plus sign in the P5 header below is accepted.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P2 -1 1 255 0")), invalid);
  // 4294967296 is 2^32, one more than 32 bits hold, so it must fail and not wrap to 0.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P2 4294967296 1 255 0")), invalid);
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P2 1 1 255 x")), invalid);  // a bad sample
  // The largest 32-bit width passes, because the header parser checks the number and not whether
  // such an image could be decoded.
  EXPECT_TRUE(parse_pnm_header(bytes_of("P5 +4294967295 1 255 ")));
  // The maximum must lie in 1..65535; the next two lines try the value just outside each end, and
  // the message quotes it.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P5 1 1 0 \0")), "PNM: invalid maximum value (0)");
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P5 1 1 65536 ")), "PNM: invalid maximum value (65536)");
  // The comment runs to the end of the file, so the height is missing. That counts as truncation,
  // not as an invalid number.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P5 1 # runs out")), text_of(ImageMsg::DecodePnmFileTruncated));
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P5 1 ")), text_of(ImageMsg::DecodePnmFileTruncated));
}

TEST(Pnm, PlainBitmapNeedsNoSeparators) {
  // In a plain bitmap each digit is one sample, so "0101" is four pixels. 0 is white and 1 is
  // black, the opposite sense to a grey sample.
  const DecodedImage img = decoded(decode_pnm, bytes_of("P1\n4 1\n0101"));
  EXPECT_EQ(pixel(img, 0, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(img, 3, 0), bgra(0, 0, 0, 255));
  // A digit other than 0 or 1 is a bad pixel value, while running out of digits, as in the next
  // line, is truncation.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P1\n2 1\n02")), text_of(ImageMsg::DecodePnmInvalidPixelValue));
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P1\n2 1\n0")), text_of(ImageMsg::DecodePnmFileTruncated));
}

TEST(Pnm, SixteenBitSamplesOfMaximum1000) {
  Bytes file = bytes_of("P5 3 1 1000\n");
  file.insert(file.end(), {0x03, 0xE8, 0x01, 0xF4, 0x07, 0xD0});  // 1000, 500, 2000 (clamped)
  const DecodedImage img = decoded(decode_pnm, file);
  EXPECT_EQ(pixel(img, 0, 0), bgra(255, 255, 255, 255));
  // Samples are two bytes, high byte first, when the maximum is over 255. 500 of 1000 scales to
  // 127.5, which rounds up to 128.
  EXPECT_EQ(pixel(img, 1, 0), bgra(128, 128, 128, 255));
  EXPECT_EQ(pixel(img, 2, 0), bgra(255, 255, 255, 255));
}

TEST(Pnm, BinaryRasterStartsOneByteAfterTheHeader) {
  // CR LF after the maximum value: the raster starts at the LF.
  Bytes file = bytes_of("P5 2 1 255\r\n");
  // Only this one byte is added for two pixels. The LF, value 10, has to be the first pixel;
  // skipping CR LF as a pair would leave the raster one byte short.
  file.push_back(7);
  const DecodedImage img = decoded(decode_pnm, file);
  EXPECT_EQ(pixel(img, 0, 0), bgra(10, 10, 10, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(7, 7, 7, 255));
}

TEST(Pnm, ShortBinaryRastersAreTruncated) {
  Bytes p6 = bytes_of("P6 2 2 255\n");
  p6.resize(p6.size() + 11, 9);  // one byte short of 12
  EXPECT_EQ(error_of(decode_pnm, p6), text_of(ImageMsg::DecodePnmFileTruncated));
  // The twelfth byte completes 2 x 2 pixels of 3 samples, and a raster of exactly the needed
  // length decodes.
  p6.push_back(9);
  EXPECT_TRUE(decode_pnm(p6, {}));
  Bytes p4 = bytes_of("P4 9 2\n");
  // Nine pixels round up to 2 bytes a row, so two rows need 4 bytes and these 3 are too few.
  p4.insert(p4.end(), {0x80, 0x80, 0x00});  // needs 2 bytes a row
  EXPECT_EQ(error_of(decode_pnm, p4), text_of(ImageMsg::DecodePnmFileTruncated));
  p4.push_back(0x80);
  const DecodedImage img = decoded(decode_pnm, p4);
  // Bits are taken from the highest down: 0x80 blackens only the first pixel of its byte, so
  // columns 0 and 8 are black and column 7 is white.
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(img, 8, 0), bgra(0, 0, 0, 255));
  EXPECT_EQ(pixel(img, 7, 0), bgra(255, 255, 255, 255));
  EXPECT_EQ(pixel(img, 8, 1), bgra(0, 0, 0, 255));
  // A declared size whose raster would overflow 64 bits is refused, not wrapped.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P7 WIDTH 4294967295 HEIGHT 4294967295 DEPTH 4 MAXVAL 65535 ENDHDR\n")),
            "Invalid image size (4294967295 × 4294967295)");
}

TEST(Pnm, PamTupleTypeDoesNotMatter) {
  Bytes a = bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n");
  Bytes b = bytes_of("P7\nWIDTH 1\nHEIGHT 1\nDEPTH 4\nMAXVAL 255\nTUPLTYPE GRAYSCALE\nENDHDR\n");
  // Both files get the same four samples, so the tuple type is the only difference between them.
  for (Bytes* f : {&a, &b}) f->insert(f->end(), {200, 100, 50, 128});
  const DecodedImage img = decoded(decode_pnm, a);
  // The stored colours are multiplied by alpha: 200 * 128 / 255 gives 100 for red, 100 gives 50
  // for green and 50 gives 25 for blue.
  EXPECT_EQ(pixel(img, 0, 0), bgra(25, 50, 100, 128));
  EXPECT_EQ(decoded(decode_pnm, b).pixels, img.pixels);
  // Grey and alpha.
  Bytes ga = bytes_of("P7 WIDTH 1 HEIGHT 1 DEPTH 2 MAXVAL 255 ENDHDR\n");
  ga.insert(ga.end(), {200, 0});
  // With alpha 0 the premultiplied grey is 0, whatever the stored 200.
  EXPECT_EQ(pixel(decoded(decode_pnm, ga), 0, 0), bgra(0, 0, 0, 0));
}

TEST(Pnm, PamHeaderErrors) {
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P7 WIDTH 1 HEIGHT 1 DEPTH 5 MAXVAL 255 ENDHDR\n")),
            "PNM: unsupported PAM (DEPTH 5, MAXVAL 255)");
  // Keywords that were left out show up as 0 in the message.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P7 WIDTH 1 HEIGHT 1 ENDHDR\n")), "PNM: unsupported PAM (DEPTH 0, MAXVAL 0)");
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P7 WIDTH 1 COLOURS 3 ENDHDR\n")), text_of(ImageMsg::DecodePnmCannotReadPam));
  // Keywords are case-sensitive, so "width" is as unknown as COLOURS above.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P7 width 1 ENDHDR\n")), text_of(ImageMsg::DecodePnmCannotReadPam));
  // Here the file ends before the tuple type's value, and in the next line before ENDHDR; both are
  // truncation.
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P7 WIDTH 1 TUPLTYPE")), text_of(ImageMsg::DecodePnmFileTruncated));
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P7 WIDTH 1 ")), text_of(ImageMsg::DecodePnmFileTruncated));
  // The last value of a repeated keyword counts.
  auto h = parse_pnm_header(bytes_of("P7 WIDTH 1 WIDTH 3 HEIGHT 2 DEPTH 1 MAXVAL 9 ENDHDR\n"));
  ASSERT_TRUE(h);
  EXPECT_EQ(h->width, 3u);
  EXPECT_EQ(h->channels, 1u);
  EXPECT_EQ(h->max_value, 9u);
}

TEST(Pnm, ProbeReportsTheHeaderSize) {
  // No raster follows the header, so a probe must succeed on the header alone.
  auto size = probe_pnm(bytes_of("P6 640 480 255\n"), 0);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 640u);
  EXPECT_EQ(size->height, 480u);
  // A zero dimension yields no size from the probe, and an image size error from the decoder.
  EXPECT_FALSE(probe_pnm(bytes_of("P6 0 480 255\n"), 0));
  EXPECT_EQ(error_of(decode_pnm, bytes_of("P1\n9 0\n0")), "Invalid image size (9 × 0)");
}

// Appends the values to the header in the byte order asked for, whatever the order of the machine
// running the test.
Bytes pfm(std::string_view header, std::initializer_list<float> values, bool little) {
  Bytes b = bytes_of(header);
  for (float v : values) {
    uint8_t raw[4];
    std::memcpy(raw, &v, 4);
    // The comma keeps both swaps under the one condition; together they reverse the four bytes.
    if (little != (std::endian::native == std::endian::little)) std::swap(raw[0], raw[3]), std::swap(raw[1], raw[2]);
    b.insert(b.end(), raw, raw + 4);
  }
  return b;
}

TEST(Pfm, GreyLittleEndianKeepsHighValues) {
  const DecodedImage img = decoded(decode_pfm, pfm("Pf\n2 1\n-1.0\n", {0.5f, 4.0f}, true));
  ASSERT_TRUE(img.half_plane);
  const auto& h = *img.half_plane;
  // Two pixels of four half floats. Grey fills the first three, the fourth is alpha 1.0, and 4.0
  // survives here although the 8-bit pixel clamps it.
  ASSERT_EQ(h.size(), 8u);
  EXPECT_EQ(h[0], float_to_half(0.5f));
  EXPECT_EQ(h[2], float_to_half(0.5f));
  EXPECT_EQ(h[3], float_to_half(1.0f));
  EXPECT_EQ(h[4], float_to_half(4.0f));
  EXPECT_EQ(pixel(img, 1, 0), bgra(255, 255, 255, 255));  // clamped before the sRGB table
  EXPECT_EQ(pixel(img, 0, 0), bgra(188, 188, 188, 255));  // sRGB of linear 0.5
  EXPECT_TRUE(img.opaque);
  // Scale 1.0: the same bytes read big-endian.
  const DecodedImage be = decoded(decode_pfm, pfm("Pf\n2 1\n1.0\n", {0.5f, 4.0f}, false));
  EXPECT_EQ(*be.half_plane, h);
}

TEST(Pfm, RowsRunBottomUpAndNegativesAreZero) {
  // Here both CR and LF have to be skipped before the raster, or each float would be read one byte
  // off. The first stored triple is the bottom row.
  const DecodedImage img = decoded(decode_pfm, pfm("PF 1 2 -1\r\n", {1, 0, 0, -3, 0.25f, NAN}, true));
  const auto& h = *img.half_plane;
  EXPECT_EQ(h[0], float_to_half(0.0f));   // top row: the file's second row
  EXPECT_EQ(h[1], float_to_half(0.25f));
  EXPECT_EQ(h[2], float_to_half(0.0f));   // NaN
  EXPECT_EQ(h[4], float_to_half(1.0f));   // bottom row: red
  EXPECT_EQ(pixel(img, 0, 1), bgra(0, 0, 255, 255));
}

TEST(Pfm, HeaderErrors) {
  const std::string corrupt = text_of(ImageMsg::DecodePfmHeaderCorrupt);
  // "nan" and "inf" can be read as floats, but a scale must be finite.
  EXPECT_EQ(error_of(decode_pfm, pfm("Pf 1 1 nan\n", {1}, false)), corrupt);
  EXPECT_EQ(error_of(decode_pfm, pfm("Pf 1 1 inf\n", {1}, false)), corrupt);
  // Unlike the PNM headers above, a PFM header takes no comments.
  EXPECT_EQ(error_of(decode_pfm, pfm("Pf\n# comment\n1 1 1\n", {1}, false)), corrupt);
  EXPECT_EQ(error_of(decode_pfm, pfm("Pf 1 1 1x\n", {1}, false)), corrupt);
  EXPECT_EQ(error_of(decode_pfm, bytes_of("Pf 1 1")), text_of(ImageMsg::DecodePfmFileTruncated));
  // Two grey pixels need 8 bytes and only 4 follow.
  EXPECT_EQ(error_of(decode_pfm, bytes_of("Pf 2 1 -1\n\1\2\3\4")), text_of(ImageMsg::DecodePfmFileTruncated));
  // No raster follows, yet the error names the size, so the size is checked before the data
  // length.
  EXPECT_EQ(error_of(decode_pfm, bytes_of("Pf 70000 1 -1\n")), "Invalid image size (70000 × 1)");
  // Negative zero is big-endian.
  EXPECT_FALSE(parse_pfm_header(bytes_of("Pf 1 1 -0.0\n"))->little_endian);
  // Only a scale below zero selects little-endian, and -0.0 is not below zero.
  EXPECT_TRUE(parse_pfm_header(bytes_of("Pf 1 1 -0.5\n"))->little_endian);
}

TEST(Pfm, ImageMagickFileDecodes) {
  const Bytes file = raster_fixture("image.pfm");
  const DecodedImage img = decoded(decode_pfm, file);
  EXPECT_EQ(img.stored_width, 61u);
  EXPECT_EQ(img.stored_height, 37u);
  ASSERT_TRUE(img.half_plane);
  // This checks the size alone, 61 * 37 * 4 half floats; the pixel values are not compared.
  EXPECT_EQ(img.half_plane->size(), 61u * 37 * 4);
}

}  // namespace pnm_test
}  // namespace velk::image
