// AVIF files written by avifenc decode as avifdec and libheif decode them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image/decode.h"
#include "image/decode/dispatch.h"
#include "image/decode/heif.h"
#include "image/icc.h"
#include "image/orientation.h"
#include "image/tests/fixtures.h"

namespace velk::image {
namespace avif_test {

constexpr const char* kDir = "VELK_FIXTURES_IMAGE_HEIF";

std::vector<uint8_t> fixture(const std::string& name) { return fixtures::read_fixture(kDir, name); }

struct Difference {
  int max = 0;
  double mean = 0;
};

// Our premultiplied B G R A against a straight R G B A reference; pixels
// within `seam` of an inner edge of `cell`-sized tiles count only in the mean.
Difference difference(const DecodedImage& image, const std::vector<uint8_t>& rgba, uint32_t cell_width = 0,
                      uint32_t cell_height = 0, uint32_t seam = 3) {
  auto near_seam = [&](size_t pixel) {
    if (cell_width == 0) return false;
    const uint32_t x = uint32_t(pixel % image.stored_width), y = uint32_t(pixel / image.stored_width);
    auto near = [&](uint32_t v, uint32_t cell, uint32_t size) {
      const uint32_t in = v % cell;
      return (in < seam && v >= cell) || (cell - in <= seam && v + seam < size);
    };
    return near(x, cell_width, image.stored_width) || near(y, cell_height, image.stored_height);
  };
  EXPECT_EQ(image.pixels.size(), rgba.size());
  if (image.pixels.size() != rgba.size() || rgba.empty()) return {256, 256};
  Difference out;
  uint64_t sum = 0;
  for (size_t i = 0; i < rgba.size(); i += 4) {
    const unsigned a = rgba[i + 3];
    auto pre = [&](unsigned c) { return a == 255 ? c : (c * a + 127) / 255; };
    const int d[4] = {int(image.pixels[i]) - int(pre(rgba[i + 2])), int(image.pixels[i + 1]) - int(pre(rgba[i + 1])),
                      int(image.pixels[i + 2]) - int(pre(rgba[i])), int(image.pixels[i + 3]) - int(a)};
    const bool seam_pixel = near_seam(i / 4);
    for (int v : d) {
      if (!seam_pixel) out.max = std::max(out.max, std::abs(v));
      sum += uint64_t(std::abs(v));
    }
  }
  out.mean = double(sum) / double(rgba.size());
  return out;
}
int max_difference(const DecodedImage& image, const std::vector<uint8_t>& rgba) {
  return difference(image, rgba).max;
}

// How close each reference must come. avifdec converts with its best
// bilinear upsampling, as we do; libheif 1.15 upsamples chroma by nearest
// neighbour and keeps premultiplied colour as stored, so against it files
// with subsampled chroma are held to their mean difference and premultiplied
// ones are not compared.
enum class Libheif : uint8_t { Exact, Mean, Skip };

struct Case {
  const char* name;
  uint32_t width, height;
  bool opaque;
  Libheif libheif = Libheif::Exact;
  int avifdec_max = 2;
  // avifdec upsamples the chroma of the assembled grid, we each tile's own:
  // next to the tiles' inner edges the two differ.
  uint32_t cell_width = 0, cell_height = 0;
};

class AvifReference : public ::testing::TestWithParam<Case> {};

TEST_P(AvifReference, MatchesAvifdecAndLibheif) {
  const Case& c = GetParam();
  auto decoded = decode_avif(fixture(std::string(c.name) + ".avif"));
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->stored_width, c.width);
  EXPECT_EQ(decoded->stored_height, c.height);
  EXPECT_EQ(decoded->pending_orientation, 1);
  EXPECT_EQ(decoded->opaque, c.opaque);
  const Difference avifdec =
      difference(*decoded, fixture(std::string(c.name) + ".avifdec.rgba"), c.cell_width, c.cell_height);
  EXPECT_LE(avifdec.max, c.avifdec_max);
  EXPECT_LE(avifdec.mean, 0.5);
  if (c.libheif == Libheif::Skip) return;
  const Difference libheif = difference(*decoded, fixture(std::string(c.name) + ".libheif.rgba"));
  if (c.libheif == Libheif::Exact) {
    EXPECT_LE(libheif.max, 2);
  }
  EXPECT_LE(libheif.mean, 1.5);
}

INSTANTIATE_TEST_SUITE_P(Files, AvifReference,
                         ::testing::Values(Case{"rgb8-420", 61, 37, true, Libheif::Mean},
                                           Case{"rgb10-422", 61, 37, true, Libheif::Mean},
                                           Case{"rgb12-444", 61, 37, true}, Case{"grey8-400", 61, 37, true},
                                           Case{"grey10-400", 61, 37, true},
                                           // Seven deep blues next to the clipping edge differ by 3.
                                           Case{"rgb8-420-limited", 61, 37, true, Libheif::Mean, 3},
                                           Case{"rgb10-444-limited", 61, 37, true},
                                           Case{"grid-2x2", 160, 128, true},
                                           Case{"grid-2x2-alpha", 160, 128, false},
                                           Case{"grid-2x2-420", 160, 128, true, Libheif::Mean, 2, 80, 64},
                                           Case{"alpha", 61, 37, false}, Case{"alpha-10", 61, 37, false, Libheif::Mean},
                                           Case{"alpha-prem", 61, 37, false, Libheif::Skip}),
                         [](const ::testing::TestParamInfo<Case>& p) {
                           std::string n = p.param.name;
                           for (char& ch : n)
                             if (ch == '-') ch = '_';
                           return n;
                         });

// Transforms: our crop and pending orientation, applied, give libheif's picture.
struct TransformCase {
  const char* name;
  Orientation orientation;
  uint32_t shown_width, shown_height;
};

class AvifTransforms : public ::testing::TestWithParam<TransformCase> {};

TEST_P(AvifTransforms, ShownAsLibheifShowsThem) {
  const TransformCase& c = GetParam();
  const auto bytes = fixture(std::string(c.name) + ".avif");
  auto decoded = decode_avif(bytes);
  ASSERT_TRUE(decoded) << decoded.error().text;
  EXPECT_EQ(decoded->pending_orientation, c.orientation);
  DecodedImage shown = apply_orientation(decoded->pending_orientation, std::move(decoded).value());
  EXPECT_EQ(shown.stored_width, c.shown_width);
  EXPECT_EQ(shown.stored_height, c.shown_height);
  EXPECT_LE(max_difference(shown, fixture(std::string(c.name) + ".libheif.rgba")), 2);

  // The probe reports the size as shown.
  auto probed = probe_by_format(bytes, ImageFormat::Avif, 0);
  ASSERT_TRUE(probed) << probed.error().text;
  EXPECT_EQ(probed->width, c.shown_width);
  EXPECT_EQ(probed->height, c.shown_height);
}

INSTANTIATE_TEST_SUITE_P(Files, AvifTransforms,
                         ::testing::Values(TransformCase{"clap", 1, 41, 27}, TransformCase{"irot", 8, 37, 61},
                                           TransformCase{"imir", 2, 61, 37}),
                         [](const ::testing::TestParamInfo<TransformCase>& p) { return std::string(p.param.name); });

TEST(AvifTransforms, RotationThenMirrorComposes) {
  // irot 3 then imir 0: three quarter turns anticlockwise, then top and bottom exchanged.
  const auto bytes = fixture("irot-imir.avif");
  auto decoded = decode_avif(bytes);
  ASSERT_TRUE(decoded) << decoded.error().text;
  const std::vector<HeifTransform> t{HeifRotation{3}, HeifMirror{0}};
  EXPECT_EQ(decoded->pending_orientation, heif_orientation_from_transforms(t));
  DecodedImage shown = apply_orientation(decoded->pending_orientation, std::move(decoded).value());
  EXPECT_LE(max_difference(shown, fixture("irot-imir.libheif.rgba")), 2);
}

TEST(AvifRow, DecodesThroughTheDispatchWithItsProfileAbsent) {
  const auto bytes = fixture("rgb8-420.avif");
  DecodeOptions options;
  auto image = decode_image(bytes, options, DecodeTarget{});
  ASSERT_TRUE(image) << image.error().text;
  EXPECT_EQ(image->stored_width, 61u);
  EXPECT_FALSE(extract_icc_profile(bytes, options).has_value());
}

TEST(AvifRow, TheDispatchTurnsARotatedFileUpright) {
  const auto bytes = fixture("irot.avif");
  DecodeOptions options;
  auto upright = decode_oriented(bytes, options, DecodeTarget{});
  ASSERT_TRUE(upright) << upright.error().text;
  EXPECT_EQ(upright->stored_width, 37u);
  EXPECT_EQ(upright->stored_height, 61u);
  EXPECT_EQ(upright->pending_orientation, 1);
  EXPECT_LE(max_difference(*upright, fixture("irot.libheif.rgba")), 2);
}

}  // namespace avif_test
}  // namespace velk::image
