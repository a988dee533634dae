// Radiance HDR: the header, the resolution line's axes, flat and run-length
// scanlines, on hand-built files and one written by ImageMagick.
#include "image/decode/radiance_hdr.h"

#include "image/half_float.h"
#include "image/tests/raster_fixtures.h"

namespace velk::image {
namespace radiance_hdr_test {

using namespace testing;

Bytes hdr(std::string_view resolution, std::initializer_list<uint8_t> data, std::string_view header = "") {
  Bytes b = bytes_of("#?RADIANCE\n");
  append(b, header);
  append(b, "\n");
  append(b, resolution);
  append(b, "\n");
  b.insert(b.end(), data);
  return b;
}

// The red mantissa of the flat pixels p, in exponent 136 (factor 1).
std::initializer_list<uint8_t> k6 = {1, 0, 0, 136, 2, 0, 0, 136, 3, 0, 0, 136,
                                     4, 0, 0, 136, 5, 0, 0, 136, 6, 0, 0, 136};

float red(const DecodedImage& img, uint32_t x, uint32_t y) {
  return half_to_float((*img.half_plane)[(size_t(y) * img.stored_width + x) * 4]);
}

TEST(RadianceHdr, AxesOfTheResolutionLine) {
  // -Y 2 +X 3: rows top down, left to right.
  DecodedImage img = decoded(decode_radiance, hdr("-Y 2 +X 3", k6));
  EXPECT_EQ(red(img, 0, 0), 1.0f);
  EXPECT_EQ(red(img, 2, 1), 6.0f);
  // +Y 2 +X 3: the first scanline is the bottom row.
  img = decoded(decode_radiance, hdr("+Y 2 +X 3", k6));
  EXPECT_EQ(red(img, 0, 1), 1.0f);
  EXPECT_EQ(red(img, 0, 0), 4.0f);
  // -Y 2 -X 3: each row fills from the right.
  img = decoded(decode_radiance, hdr("-Y 2 -X 3", k6));
  EXPECT_EQ(red(img, 2, 0), 1.0f);
  EXPECT_EQ(red(img, 0, 0), 3.0f);
  // +X 3 -Y 2: three scanlines of two pixels, each a column.
  img = decoded(decode_radiance, hdr("+X 3 -Y 2", k6));
  ASSERT_EQ(img.stored_width, 3u);
  ASSERT_EQ(img.stored_height, 2u);
  EXPECT_EQ(red(img, 0, 0), 1.0f);
  EXPECT_EQ(red(img, 0, 1), 2.0f);
  EXPECT_EQ(red(img, 1, 0), 3.0f);
  EXPECT_EQ(red(img, 2, 1), 6.0f);
}

TEST(RadianceHdr, PixelValues) {
  const DecodedImage img = decoded(decode_radiance, hdr("-Y 1 +X 2", {128, 64, 0, 129, 9, 9, 9, 0}));
  const auto& p = *img.half_plane;
  EXPECT_EQ(half_to_float(p[0]), 1.0f);
  EXPECT_EQ(half_to_float(p[1]), 0.5f);
  EXPECT_EQ(half_to_float(p[2]), 0.0f);
  EXPECT_EQ(half_to_float(p[3]), 1.0f);
  EXPECT_EQ(pixel(img, 0, 0), bgra(0, 188, 255, 255));
  EXPECT_EQ(pixel(img, 1, 0), bgra(0, 0, 0, 255));  // exponent 0 is black
  EXPECT_TRUE(img.opaque);
}

TEST(RadianceHdr, HeaderLines) {
  EXPECT_EQ(error_of(decode_radiance, hdr("-Y 1 +X 1", {1, 1, 1, 128}, "FORMAT=  32-bit_rle_xyze \n")),
            "HDR: unsupported format (32-bit_rle_xyze)");
  EXPECT_TRUE(decode_radiance(hdr("-Y 1 +X 1", {1, 1, 1, 128}, "FORMAT=32-bit_rle_rgbe\nEXPOSURE=2\n"), {}));
  // CR LF line ends never give the empty line.
  EXPECT_EQ(error_of(decode_radiance, bytes_of("#?RADIANCE\r\n\r\n-Y 1 +X 1\r\n\1\1\1\1")),
            text_of(ImageMsg::DecodeHdrFileTruncated));
  EXPECT_EQ(error_of(decode_radiance, bytes_of("#?RADIANCE\n\n-Y 1 +X 1")), text_of(ImageMsg::DecodeHdrFileTruncated));
  const std::string corrupt = text_of(ImageMsg::DecodeHdrResolutionLineCorrupt);
  for (const char* line : {"-Y 2 +Y 3", "-Y 2 +X 3 4", "-Y 2", "Y 2 +X 3", "-Y -2 +X 3", "-y 2 +X 3",
                           "-Y 2 +X 99999999999999999999"})
    EXPECT_EQ(error_of(decode_radiance, hdr(line, {})), corrupt) << line;
  EXPECT_EQ(error_of(decode_radiance, hdr("-Y 1 +X 4294967296", {})), "Invalid image size (0 × 1)");
}

TEST(RadianceHdr, RunLengthScanlines) {
  // Width 8: red a run of 8, green 8 literals, blue a run, exponents a run of 129.
  Bytes file = hdr("-Y 1 +X 8", {2, 2, 0, 8, 136, 128, 8, 1, 2, 3, 4, 5, 6, 7, 8, 136, 0, 136, 129});
  const DecodedImage img = decoded(decode_radiance, file);
  EXPECT_EQ(red(img, 7, 0), 1.0f);
  EXPECT_EQ(half_to_float((*img.half_plane)[7 * 4 + 1]), 0.0625f);
  // A width below 8 reads 2, 2, 0, 4 as a flat pixel.
  const DecodedImage narrow = decoded(decode_radiance, hdr("-Y 1 +X 4", {2, 2, 0, 4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(red(narrow, 0, 0), 0.0f);  // exponent 4: 2 x 2^-132 underflows the half
  Bytes mismatch = hdr("-Y 1 +X 99", {2, 2, 0, 100});
  mismatch.resize(mismatch.size() + 400, 0);
  EXPECT_EQ(error_of(decode_radiance, mismatch), text_of(ImageMsg::DecodeHdrScanlineLengthMismatch));
  EXPECT_EQ(error_of(decode_radiance, hdr("-Y 1 +X 8", {2, 2, 0, 8, 0, 1, 1, 1})),
            text_of(ImageMsg::DecodeHdrScanlineCorrupt));
  EXPECT_EQ(error_of(decode_radiance, hdr("-Y 1 +X 8", {2, 2, 0, 8, 137, 1, 1, 1})),
            text_of(ImageMsg::DecodeHdrScanlineOverflows));
  EXPECT_EQ(error_of(decode_radiance, hdr("-Y 1 +X 8", {2, 2, 0, 8, 8, 1, 1, 1})),
            text_of(ImageMsg::DecodeHdrFileTruncated));
  EXPECT_EQ(error_of(decode_radiance, hdr("-Y 2 +X 1", {1, 1, 1, 128})), text_of(ImageMsg::DecodeHdrFileTruncated));
}

TEST(RadianceHdr, ImageMagickFileDecodes) {
  const DecodedImage img = decoded(decode_radiance, raster_fixture("image.hdr"));
  EXPECT_EQ(img.stored_width, 61u);
  EXPECT_EQ(img.stored_height, 37u);
  ASSERT_TRUE(img.half_plane);
  auto size = probe_radiance(raster_fixture("image.hdr"), 0);
  ASSERT_TRUE(size);
  EXPECT_EQ(size->width, 61u);
}

}  // namespace radiance_hdr_test
}  // namespace velk::image
