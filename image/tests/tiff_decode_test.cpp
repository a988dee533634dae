// The TIFF decoder against libtiff's RGBA reading (what tiff2rgba writes) and
// ImageMagick's, on files written by tiffcp and convert; then pages assembled
// here around one shared chunk: pyramids, band-wise reduction, planar
// refusals, missing pages and undecodable chunks.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/tiff_decode.h"
#include "image/decode/tiff_decode.h"
#include "image/decode/tiff_decode_chunks.h"
#include "image/half_float.h"
#include "image/messages.h"
#include "image/page_region.h"
#include "image/tests/fixtures.h"
#include "image/tests/tiff_fixtures.h"
#include "image/tests/tiff_writer.h"

namespace velk::image {
namespace tiff_decode_test {

using Bytes = std::vector<uint8_t>;
using test::tiff_fixture;

std::string fixture_path(const std::string& name) {
  const std::string dir = fixtures::fixture_folder("VELK_FIXTURES_IMAGE_TIFF");
  return dir.empty() ? name : dir + "/" + name;
}

// libtiff's RGBA reading of a page as B G R A, premultiplied as it leaves it.
Bytes libtiff_bgra(const std::string& name, uint16_t page, uint32_t& w, uint32_t& h) {
  TIFF* tif = TIFFOpen(fixture_path(name).c_str(), "r");
  if (!tif) return {};
  Bytes out;
  if (TIFFSetDirectory(tif, page)) {
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
    std::vector<uint32_t> raster(size_t(w) * h);
    if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 0)) {
      out.resize(raster.size() * 4);
      for (size_t i = 0; i < raster.size(); ++i) {
        const uint32_t p = raster[i];
        out[i * 4] = uint8_t(TIFFGetB(p)), out[i * 4 + 1] = uint8_t(TIFFGetG(p));
        out[i * 4 + 2] = uint8_t(TIFFGetR(p)), out[i * 4 + 3] = uint8_t(TIFFGetA(p));
      }
    }
  }
  TIFFClose(tif);
  return out;
}

// The largest difference of two pixel buffers (256 when their sizes differ),
// with the pixel where it is when it is over `tolerance`.
::testing::AssertionResult within(std::span<const uint8_t> a, std::span<const uint8_t> b, int tolerance) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << "sizes " << a.size() << " and " << b.size();
  int worst = 0;
  size_t at = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const int d = std::abs(int(a[i]) - int(b[i]));
    if (d > worst) worst = d, at = i / 4 * 4;
  }
  if (worst <= tolerance) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "off by " << worst << " at pixel " << at / 4 << ": " << int(a[at]) << " "
                                       << int(a[at + 1]) << " " << int(a[at + 2]) << " " << int(a[at + 3])
                                       << " against " << int(b[at]) << " " << int(b[at + 1]) << " " << int(b[at + 2])
                                       << " " << int(b[at + 3]);
}

Result<DecodedImage, ImageError> decode_fixture(const std::string& name, uint64_t page = 0) {
  const auto bytes = tiff_fixture(name);
  if (!bytes) return Err(codec_error("fixture", name + " missing"));
  return decode_tiff(*bytes, page, DecodeTarget{});
}

TEST(TiffDecode, PagesMatchLibtiffRgba) {
  struct Case {
    const char* name;
    uint16_t page;
    int tolerance;
  };
  const Case cases[] = {
      {"s1_none.tif", 0, 0},        {"s7_lzw-2.tif", 0, 0},      {"s193_zip.tif", 0, 0},
      {"t64_zip-2.tif", 0, 0},      {"t64_lzma.tif", 0, 0},      {"planar_lzw.tif", 0, 0},
      {"planar_zstd.tif", 0, 0},    {"big_packbits.tif", 0, 0},  {"be_lzw-2.tif", 0, 0},
      {"rgb16_zip-2.tif", 0, 1},    {"fax7_g4.tif", 0, 0},       {"fax1_g3-2d-lsb2msb.tif", 0, 0},
      // libtiff cuts 16-bit colour-map entries to bytes; they are rounded here.
      {"faxt64_g4.tif", 0, 0},      {"bilevel.tif", 0, 0},       {"palette.tif", 0, 1},
      {"multi.tif", 0, 0},          {"multi.tif", 1, 1},         {"multi.tif", 2, 1},
      {"rgba8.tif", 0, 1},          {"rgba8_associated.tif", 0, 1}, {"wide_lzw-2.tif", 0, 0},
      {"lossy16_jpeg.tif", 0, 2},   {"lossyt64_jpeg-r.tif", 0, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " page " + std::to_string(c.page));
    uint32_t w = 0, h = 0;
    Bytes expected = libtiff_bgra(c.name, c.page, w, h);
    ASSERT_FALSE(expected.empty());
    // Colours marked premultiplied yet above their alpha are capped at it;
    // libtiff passes them on as they are.
    if (std::string(c.name) == "rgba8_associated.tif")
      for (size_t i = 0; i < expected.size(); i += 4)
        for (size_t j = 0; j < 3; ++j) expected[i + j] = std::min(expected[i + j], expected[i + 3]);
    auto image = decode_fixture(c.name, c.page);
    ASSERT_TRUE(image) << image.error().text;
    EXPECT_EQ(image->stored_width, w);
    EXPECT_EQ(image->stored_height, h);
    EXPECT_TRUE(within(image->pixels, expected, c.tolerance));
  }
}

TEST(TiffDecode, InterpretationsMatchImageMagickWithinOne) {
  for (const char* name : {"palette", "cmyk", "lab", "rgb12", "signed16"}) {
    SCOPED_TRACE(name);
    const auto rgba = tiff_fixture(std::string(name) + ".rgba");
    ASSERT_TRUE(rgba);
    auto image = decode_fixture(std::string(name) + ".tif");
    ASSERT_TRUE(image) << image.error().text;
    Bytes bgra = *rgba;
    for (size_t i = 0; i + 3 < bgra.size(); i += 4) std::swap(bgra[i], bgra[i + 2]);
    PixelBytes ours = image->pixels;
    if (std::string(name) == "lab") {
      // ImageMagick writes Lab relative to D65 and the page is read as D50
      // Lab: the smooth rows above the noise band stay near, the saturated
      // noise does not.
      const size_t smooth = size_t(257) * 120 * 4;
      ours.resize(smooth);
      bgra.resize(smooth);
    }
    EXPECT_TRUE(within(ours, bgra, std::string(name) == "lab" ? 20 : 1));
    EXPECT_TRUE(image->opaque);
  }
}

TEST(TiffDecode, LogLuvPagesKeepTheHalfPlane) {
  constexpr int kW = 8, kH = 2;
  // D65 white at luminance 0.5, 1 and 3 along the row.
  std::vector<float> xyz;
  for (int i = 0; i < kW * kH; ++i) {
    const float y = i % 3 == 0 ? 0.5f : i % 3 == 1 ? 1.0f : 3.0f;
    xyz.insert(xyz.end(), {0.95047f * y, y, 1.08883f * y});
  }
  const Bytes file = test::libtiff_file("logluv-page", [&](TIFF* tif) {
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, kW);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, kH);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 32);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_SGILOG);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_LOGLUV);
    TIFFSetField(tif, TIFFTAG_SGILOGDATAFMT, SGILOGDATAFMT_FLOAT);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, kH);
    TIFFWriteEncodedStrip(tif, 0, xyz.data(), tmsize_t(xyz.size() * sizeof(float)));
  });
  auto image = decode_tiff(file, 0, DecodeTarget{});
  ASSERT_TRUE(image) << image.error().text;
  ASSERT_TRUE(image->half_plane);
  ASSERT_EQ(image->half_plane->size(), size_t(kW) * kH * 4);
  EXPECT_TRUE(image->opaque);
  for (int i = 0; i < kW * kH; ++i) {
    const float y = xyz[size_t(i) * 3 + 1];
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(half_to_float((*image->half_plane)[size_t(i) * 4 + c]), y, y * 0.02f) << i;
    EXPECT_EQ(half_to_float((*image->half_plane)[size_t(i) * 4 + 3]), 1.0f);
    // The 8-bit plane is the clamped sRGB of the same light.
    EXPECT_NEAR(image->pixels[size_t(i) * 4 + 1], y >= 1.0f ? 255 : 188, 1) << i;
  }
}

TEST(TiffDecode, RegistryAndPageErrors) {
  auto missing = decode_fixture("multi.tif", 5);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().text, image_message_text(ImageMsg::DecodeTiffPageDoesNot));
  const auto bytes = tiff_fixture("s7_lzw.tif");
  ASSERT_TRUE(bytes);
  auto through_row = run_format_decoder(ImageFormat::Tiff, *bytes, DecodeCall{0, DecodeTarget{}, 0});
  ASSERT_TRUE(through_row) << through_row.error().text;
  EXPECT_EQ(through_row->full_width, 257u);
}

TEST(TiffDecode, StripWiderThanATileIsReducedBandByBand) {
  const auto bytes = tiff_fixture("wider_packbits.tif");
  ASSERT_TRUE(bytes) << "fixture missing";
  const auto info = tiff_read_page_info(*bytes, 0);
  ASSERT_TRUE(info) << info.error().text;
  EXPECT_EQ(info->chunk_width, 70000u);
  EXPECT_EQ(info->compression, 32773u);
  // Covering 700 x 1 takes 1/16 of the page: 4375 x 1.
  auto image = decode_tiff(*bytes, 0, DecodeTarget{true, 700, 1});
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->full_width, 70000u);
  EXPECT_EQ(image->full_height, 16u);
  ASSERT_EQ(image->stored_width, 4375u);
  ASSERT_EQ(image->stored_height, 1u);
  // Left half white, right half grey 0x40.
  for (uint32_t x : {0u, 100u, 2180u}) EXPECT_EQ(image->pixels[x * 4], 255) << x;
  for (uint32_t x : {2195u, 3000u, 4374u}) EXPECT_EQ(image->pixels[x * 4], 0x40) << x;
  EXPECT_TRUE(image->opaque);
}

// 16 float samples on 16384 x 16384 pixels, every strip naming one small
// blob: 2^32 samples to unpack, refused before any of them is.
TEST(TiffDecode, SixteenFloatSamplesOnTwoToTheTwentyEightPixelsAreTooComplex) {
  test::TiffWriter w;
  const uint64_t at = w.add_blob(Bytes(1024, 0x3F));
  constexpr uint64_t kSide = 16384;
  const std::vector<uint64_t> offsets(kSide / 64, at), counts(kSide / 64, 1024);
  w.add_ifd({test::long_tag(256, {kSide}), test::long_tag(257, {kSide}),
             test::short_tag(258, std::vector<uint64_t>(16, 32)), test::short_tag(259, {1}),
             test::short_tag(262, {1}), test::long_tag(273, offsets), test::short_tag(277, {16}),
             test::long_tag(278, {64}), test::long_tag(279, counts), test::short_tag(339, {3})});
  for (const DecodeTarget target : {DecodeTarget{true, 256, 256}, DecodeTarget{}}) {
    auto image = decode_tiff(w.bytes(), 0, target);
    ASSERT_FALSE(image);
    EXPECT_EQ(image.error().id, ImageMsg::DecodeImageTooComplex) << image.error().text;
  }
  // The same layout on 1024 x 4 pixels (2^16 samples) decodes.
  test::TiffWriter small_page;
  const uint64_t rows = small_page.add_blob(Bytes(1024 * 4 * 64, 0));
  small_page.add_ifd({test::long_tag(256, {1024}), test::long_tag(257, {4}),
                      test::short_tag(258, std::vector<uint64_t>(16, 32)), test::short_tag(259, {1}),
                      test::short_tag(262, {1}), test::long_tag(273, {rows}), test::short_tag(277, {16}),
                      test::long_tag(278, {4}), test::long_tag(279, {1024 * 4 * 64}), test::short_tag(339, {3})});
  auto small = decode_tiff(small_page.bytes(), 0, DecodeTarget{true, 256, 256});
  ASSERT_TRUE(small) << small.error().text;
  EXPECT_EQ(small->full_width, 1024u);
}

}  // namespace tiff_decode_test
}  // namespace velk::image
