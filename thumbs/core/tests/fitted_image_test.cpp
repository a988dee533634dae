// Fitted images: pictures of each encoder's making fitted into the box,
// against ImageMagick's box-filter scaling of the same file; orientation,
// the size rules and refused sizes.
#include <gtest/gtest.h>

#include "image/messages.h"
#include "image/switches.h"
#include "image/tests/jpeg_builders.h"
#include "thumbs/core/tests/thumb_test_support.h"
#include "thumbs/core/thumbnail.h"

namespace velk::thumbs {
namespace fitted_image_test {

using test::fixture;
using test::fixture_bytes;
using test::max_difference;
using test::pixel;
using test::reference;

struct FitCase {
  const char* file;
  uint32_t edge;
  uint32_t width, height;
  const char* reference;  // nullptr: size only
  int tolerance;
};

TEST(FittedImage, MatchesImageMagickScaling) {
  const FitCase cases[] = {
      // JPEG decodes at a reduced scale first, hence the wider tolerance.
      {"smooth.jpg", 256, 256, 192, "smooth-jpg-256.pam", 4},
      {"smooth.jpg", 4000, 2560, 1920, "smooth-jpg-2560.pam", 4},
      {"big-alpha.png", 256, 256, 192, "big-alpha-256.pam", 1},
      {"big.png", 0, 16, 12, "big-16.pam", 1},
      {"big.png", 16, 16, 12, "big-16.pam", 1},
      {"mid.gif", 256, 256, 192, "mid-gif-256.pam", 1},
      {"mid.webp", 256, 256, 192, "mid-256.pam", 1},
      {"mid.jxl", 256, 256, 192, "mid-jxl-256.pam", 1},
      // JPEG 2000 decodes a reduced resolution level first.
      {"smooth-mid.jp2", 256, 256, 192, "smooth-mid-jp2-256.pam", 2},
      {"mid.bmp", 256, 256, 192, "mid-256.pam", 1},
      {"small.bmp", 256, 100, 50, "small.pam", 0},
      {"small.png", 2560, 100, 50, "small.pam", 0},
      {"right-top.jpg", 256, 192, 256, "right-top-256.pam", 4},
  };
  for (const FitCase& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " at " + std::to_string(c.edge));
    auto fitted = decode_image_fitted(fixture_bytes(c.file), c.edge);
    ASSERT_TRUE(fitted) << fitted.error().text;
    EXPECT_EQ(fitted->stored_width, c.width);
    EXPECT_EQ(fitted->stored_height, c.height);
    EXPECT_EQ(fitted->pixels.size(), size_t(c.width) * c.height * 4);
    EXPECT_EQ(fitted->pending_orientation, 1);
    EXPECT_FALSE(fitted->half_plane);
    if (c.reference) EXPECT_LE(max_difference(*fitted, reference(c.reference)), c.tolerance);
  }
}

// Hard edges that cross the 8 x 8 blocks of a JPEG decoded at 1/8 scale
// are smeared by a few pixels' worth; the picture as a whole stays close.
TEST(FittedImage, ReducedJpegDecodeStaysCloseAtHardEdges) {
  auto fitted = decode_image_fitted(fixture_bytes("big.jpg"), 256);
  ASSERT_TRUE(fitted) << fitted.error().text;
  const image::DecodedImage want = reference("big-jpg-256.pam");
  ASSERT_EQ(fitted->pixels.size(), want.pixels.size());
  uint64_t total = 0;
  for (size_t i = 0; i < want.pixels.size(); ++i) total += uint64_t(std::abs(int(fitted->pixels[i]) - int(want.pixels[i])));
  EXPECT_LE(double(total) / double(want.pixels.size()), 0.5);
  EXPECT_LE(max_difference(*fitted, want), 32);
}

// The image tests' gain-map JPEG: whatever the switch said before, the
// thumbnail is its standard-range picture and no half-float plane.
TEST(FittedImage, GainMapJpegGivesItsSdrPicture) {
  const image::jpeg_builders::GainFile gain;
  auto plain = image::decode_image(gain.primary, image::DecodeOptions{}, image::DecodeTarget{});
  ASSERT_TRUE(plain);
  image::image_switches().hdr_decode_mode = image::HdrDecodeMode::Hdr;
  auto hdr = image::decode_image(gain.file, image::DecodeOptions{}, image::DecodeTarget{});
  ASSERT_TRUE(hdr);
  ASSERT_TRUE(hdr->half_plane);  // the gain map is applied in this mode

  auto fitted = decode_image_fitted(gain.file, 256);
  ASSERT_TRUE(fitted) << fitted.error().text;
  EXPECT_EQ(image::image_switches().hdr_decode_mode.load(), image::HdrDecodeMode::Sdr);
  EXPECT_FALSE(fitted->half_plane);
  EXPECT_EQ(fitted->stored_width, 48u);
  EXPECT_EQ(fitted->pixels, plain->pixels);
  image::image_switches().hdr_decode_mode = image::HdrDecodeMode::Hdr;
}

TEST(FittedImage, ClampsTheEdge) {
  EXPECT_EQ(clamp_edge(0), 16u);
  EXPECT_EQ(clamp_edge(16), 16u);
  EXPECT_EQ(clamp_edge(17), 17u);
  EXPECT_EQ(clamp_edge(2560), 2560u);
  EXPECT_EQ(clamp_edge(4000), 2560u);
  EXPECT_EQ(clamp_edge(UINT32_MAX), 2560u);
}

TEST(FittedImage, SvgIsRenderedIntoTheBox) {
  auto fitted = decode_image_fitted(fixture_bytes("blocks.svg"), 256);
  ASSERT_TRUE(fitted) << fitted.error().text;
  ASSERT_EQ(fitted->stored_width, 256u);
  ASSERT_EQ(fitted->stored_height, 192u);
  const std::vector<uint8_t> red = {0, 0, 255, 255}, blue = {255, 0, 0, 255}, green = {0, 255, 0, 255};
  EXPECT_EQ(pixel(*fitted, 10, 10), red);
  EXPECT_EQ(pixel(*fitted, 120, 140), red);
  EXPECT_EQ(pixel(*fitted, 136, 10), blue);
  EXPECT_EQ(pixel(*fitted, 250, 140), blue);
  EXPECT_EQ(pixel(*fitted, 5, 180), green);
  EXPECT_EQ(pixel(*fitted, 250, 190), green);
}

TEST(FittedImage, RefusesADeclaredSizeTooLarge) {
  auto fitted = decode_image_fitted(fixture_bytes("claim.png"), 256);
  ASSERT_FALSE(fitted);
  EXPECT_EQ(fitted.error().kind, ThumbnailError::Kind::Image);
  EXPECT_TRUE(fitted.error().image.is(image::ImageMsg::DecodeImageTooLargeX)) << fitted.error().text;
}

TEST(FittedImage, NotAnImage) {
  const std::vector<uint8_t> text = {'h', 'e', 'l', 'l', 'o'};
  auto fitted = decode_image_fitted(text, 256);
  ASSERT_FALSE(fitted);
  EXPECT_EQ(fitted.error().kind, ThumbnailError::Kind::Image);
  EXPECT_FALSE(decode_image_fitted({}, 256));
}

}  // namespace fitted_image_test
}  // namespace velk::thumbs
