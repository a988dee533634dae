// Flattening, first-page fitting and the deletion dialog's preview.
#include "image/fit.h"

#include <gtest/gtest.h>

#include "image/switches.h"

namespace velk::image {
namespace fit_test {

// The colour is given as stored, in BGRA order with the channels already multiplied by alpha.
// `opaque` follows from the alpha byte, and full and stored sizes are equal, as for an image
// decoded without reduction.
DecodedImage solid(uint32_t w, uint32_t h, std::array<uint8_t, 4> bgra, Orientation o = 1) {
  DecodedImage img;
  img.pixels.resize(size_t(w) * h * 4);
  for (size_t i = 0; i < img.pixels.size(); i += 4) std::copy(bgra.begin(), bgra.end(), img.pixels.begin() + long(i));
  img.full_width = img.stored_width = w;
  img.full_height = img.stored_height = h;
  img.opaque = bgra[3] == 255;
  img.pending_orientation = o;
  return img;
}

std::array<uint8_t, 4> first_pixel(const DecodedImage& img) {
  return {img.pixels[0], img.pixels[1], img.pixels[2], img.pixels[3]};
}

// The switches are shared by the whole program, so the destructor resets them even when an ASSERT
// leaves the test early. It writes fixed values, not those found at the start.
struct ModeGuard {
  ~ModeGuard() {
    image_switches().transparency = 0;
    image_switches().background = 0x1E1E1E;
  }
};

TEST(Flatten, CompositesPremultipliedPixels) {
  EXPECT_EQ(first_pixel(flatten_onto_color(solid(1, 1, {0, 0, 0, 0}), 0x1E1E1E)),
            (std::array<uint8_t, 4>{30, 30, 30, 255}));
  // Premultiplied colour is added as it is: 128 + 255 * (255 - 128) / 255 is 255.
  EXPECT_EQ(first_pixel(flatten_onto_color(solid(1, 1, {128, 128, 128, 128}), 0xFFFFFF)),
            (std::array<uint8_t, 4>{255, 255, 255, 255}));
  // Blue of the colour goes to byte 0, red to byte 2.
  EXPECT_EQ(first_pixel(flatten_onto_color(solid(1, 1, {0, 0, 0, 0}), 0x102030)),
            (std::array<uint8_t, 4>{0x30, 0x20, 0x10, 255}));
  // Flattening yields a plain 8-bit image, so the half plane and `other_flags` must both be gone.
  DecodedImage hdr = solid(2, 1, {0, 0, 0, 0});
  hdr.half_plane = std::vector<uint16_t>(8, 0);
  hdr.other_flags = 1;
  const DecodedImage flat = flatten_onto_color(hdr, 0);
  EXPECT_FALSE(flat.half_plane);
  EXPECT_TRUE(flat.opaque);
  EXPECT_EQ(flat.other_flags, 0);
}

TEST(Flatten, TransparencyModesPickTheirColour) {
  ModeGuard guard;
  // Mode 0 takes the configured background, set to 0x424242 below; the unknown mode 9 ends up
  // black like 3.
  const std::pair<uint8_t, uint8_t> cases[] = {{1, 0xB3}, {2, 0xFF}, {3, 0x00}, {9, 0x00}, {0, 0x42}};
  image_switches().background = 0x424242;
  for (const auto& [mode, grey] : cases) {
    image_switches().transparency = mode;
    const auto out = fit_flatten_orient(solid(4, 4, {0, 0, 0, 0}), 4, 4);
    ASSERT_TRUE(out);
    EXPECT_EQ(first_pixel(*out), (std::array<uint8_t, 4>{grey, grey, grey, 255})) << int(mode);
  }
}

TEST(FitFlattenOrient, SizesAndOrientation) {
  const DecodedImage opaque = solid(6, 4, {1, 2, 3, 255});
  // An opaque, upright image of the right size needs no work, and the empty result says so.
  EXPECT_FALSE(fit_flatten_orient(opaque, 6, 4));
  // Orientation 6 is a quarter turn, so 6 x 4 becomes 4 x 6. It must be reset to 1, or the picture
  // would be turned twice.
  const auto turned = fit_flatten_orient(solid(6, 4, {1, 2, 3, 255}, 6), 4, 6);
  ASSERT_TRUE(turned);
  EXPECT_EQ(turned->stored_width, 4u);
  EXPECT_EQ(turned->stored_height, 6u);
  EXPECT_EQ(turned->pending_orientation, 1);

  // The image is never enlarged to 20 x 8, but a result comes back because the transparency has to
  // be flattened.
  const auto bigger = fit_flatten_orient(solid(10, 5, {0, 0, 0, 0}), 20, 8);
  ASSERT_TRUE(bigger);
  EXPECT_EQ(bigger->stored_width, 10u);
  EXPECT_EQ(bigger->stored_height, 5u);
  EXPECT_TRUE(bigger->opaque);

  // Width and height are limited separately, so the proportions aren't kept: 1000 stays and 500
  // drops to 100.
  const auto narrow = fit_flatten_orient(solid(1000, 500, {1, 2, 3, 255}), 2000, 100);
  ASSERT_TRUE(narrow);
  EXPECT_EQ(narrow->stored_width, 1000u);
  EXPECT_EQ(narrow->stored_height, 100u);

  DecodedImage hdr = solid(8, 8, {1, 2, 3, 255});
  hdr.half_plane = std::vector<uint16_t>(8 * 8 * 4, 0x3C00);
  const auto scaled = fit_flatten_orient(hdr, 4, 4);
  ASSERT_TRUE(scaled);
  EXPECT_FALSE(scaled->half_plane);
}

TEST(FitPreview, FitsIntoTheDpiBox) {
  struct Case {
    uint32_t w, h;
    int32_t dpi;
    uint32_t want_w, want_h;
  };
  // The box is 88 pixels at 96 dpi and 88 * 144 / 96 = 132 at 144. Sizes round down, 1080 * 88 /
  // 1920 = 49.5 giving 49, but never below 1. The 50 x 20 image already fits and stays.
  const Case cases[] = {{1000, 500, 96, 88, 44}, {1920, 1080, 96, 88, 49}, {50, 20, 96, 50, 20},
                        {1, 10000, 96, 1, 88},  {3000, 2000, 144, 132, 88}};
  for (const Case& c : cases) {
    const SharedImage out = fit_preview_thumbnail(std::make_shared<const DecodedImage>(solid(c.w, c.h, {9, 9, 9, 255})), c.dpi);
    ASSERT_TRUE(out);
    EXPECT_EQ(out->stored_width, c.want_w) << c.w << "x" << c.h;
    EXPECT_EQ(out->stored_height, c.want_h) << c.w << "x" << c.h;
  }
  // Orientation 8 swaps the sides, so 1000 x 500 fits as 44 x 88.
  const SharedImage rotated = fit_preview_thumbnail(std::make_shared<const DecodedImage>(solid(1000, 500, {9, 9, 9, 255}, 8)), 96);
  EXPECT_EQ(rotated->stored_width, 44u);
  EXPECT_EQ(rotated->pending_orientation, 1);
  EXPECT_FALSE(fit_preview_thumbnail(nullptr, 96));
}

}  // namespace fit_test
}  // namespace velk::image
