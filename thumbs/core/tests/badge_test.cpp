#include "thumbs/core/badge.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace velk::thumbs {
namespace badge_test {

image::DecodedImage solid(uint32_t w, uint32_t h, uint8_t b, uint8_t g, uint8_t r) {
  image::DecodedImage im;
  im.stored_width = im.full_width = w;
  im.stored_height = im.full_height = h;
  im.opaque = true;
  for (uint32_t i = 0; i < w * h; ++i) im.pixels.insert(im.pixels.end(), {b, g, r, 255});
  return im;
}

std::vector<int> at(const image::DecodedImage& im, uint32_t x, uint32_t y) {
  const size_t i = (size_t(y) * im.stored_width + x) * 4;
  return {im.pixels[i], im.pixels[i + 1], im.pixels[i + 2], im.pixels[i + 3]};
}

// Each byte within one of the expected (the blend rounds at .5).
testing::AssertionResult near(const std::vector<int>& got, const std::vector<int>& want) {
  for (size_t k = 0; k < 4; ++k)
    if (std::abs(got[k] - want[k]) > 1)
      return testing::AssertionFailure() << "byte " << k << ": " << got[k] << " for " << want[k];
  return testing::AssertionSuccess();
}

TEST(BadgeMetrics, SizesFollowTheSmallerSide) {
  struct Case {
    uint32_t w, h;
    uint32_t side, f, m, px, py;
  };
  const Case cases[] = {
      {256, 192, 192, 21, 8, 10, 4},   // 0.11 x 192 = 21.12
      {192, 256, 192, 21, 8, 10, 4},
      {48, 300, 48, 10, 3, 5, 2},      // the font's floor, the margin's floor
      {2560, 2560, 2560, 28, 106, 14, 5},  // the font's ceiling
      {500, 500, 500, 28, 20, 14, 5},  // 55 clamps to 28
      {100, 100, 100, 11, 4, 5, 2},    // 11.0
      {50, 50, 50, 10, 3, 5, 2},       // 5.5 clamps to 10
  };
  for (const Case& c : cases) {
    const auto m = badge_metrics(c.w, c.h);
    ASSERT_TRUE(m) << c.w << "x" << c.h;
    EXPECT_EQ(m->side, c.side);
    EXPECT_EQ(m->font_height, c.f) << c.w << "x" << c.h;
    EXPECT_EQ(m->margin, c.m) << c.w << "x" << c.h;
    EXPECT_EQ(m->inset_x, c.px);
    EXPECT_EQ(m->inset_y, c.py);
  }
}

TEST(BadgeMetrics, HalfRoundsAwayFromZero) {
  // 0.11 x 150 = 16.5 gives 17.
  EXPECT_EQ(badge_metrics(150, 150)->font_height, 17u);
}

TEST(BadgeMetrics, NoneBelowFortyEight) {
  EXPECT_FALSE(badge_metrics(256, 47));
  EXPECT_FALSE(badge_metrics(47, 47));
  EXPECT_FALSE(badge_metrics(0, 0));
  EXPECT_TRUE(badge_metrics(48, 48));
}

class CompositeBadge : public testing::Test {
 protected:
  // A text box of 20 x 28 with full coverage in its left half.
  void SetUp() override {
    mask_.assign(20 * 28, 0);
    for (uint32_t y = 0; y < 28; ++y)
      for (uint32_t x = 0; x < 10; ++x) mask_[y * 20 + x] = 255;
  }
  BadgeTextMask text() const { return {20, 28, mask_}; }
  std::vector<uint8_t> mask_;
};

TEST_F(CompositeBadge, PlateAndTextOverRed) {
  auto im = solid(256, 192, 0, 0, 255);
  const BadgeMetrics m = *badge_metrics(256, 192);
  composite_badge(im, m, text());
  // Plate 40 x 36 at (208, 148); (W - m - 5, H - m - 14) is plate only.
  EXPECT_TRUE(near(at(im, 256 - 8 - 5, 192 - 8 - 14), {25, 25, 71, 255}));
  // Inside the covered half of the text: the text shade over the plate.
  EXPECT_EQ(at(im, 208 + 10 + 2, 148 + 4 + 10), (std::vector<int>{242, 242, 242, 255}));
  // The uncovered half of the text box shows the plate.
  EXPECT_TRUE(near(at(im, 208 + 10 + 15, 148 + 4 + 10), {25, 25, 71, 255}));
  // Outside the plate, and the plate's outermost corner pixel, are untouched.
  EXPECT_EQ(at(im, 207, 170), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(im, 208 + 39, 148 + 35), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(im, 208, 148), (std::vector<int>{0, 0, 255, 255}));
  EXPECT_EQ(at(im, 255, 191), (std::vector<int>{0, 0, 255, 255}));
}

TEST_F(CompositeBadge, EdgesAreSmoothed) {
  auto im = solid(256, 192, 0, 0, 255);
  composite_badge(im, *badge_metrics(256, 192), text());
  // Along the plate's straight top edge the coverage is 0.5 + r - r = full:
  // the row is plate; the corner's pixels are partly covered.
  const auto edge = at(im, 208 + 20, 148);
  EXPECT_TRUE(near(edge, {25, 25, 71, 255}));
  bool partial = false;
  for (uint32_t i = 0; i < 6; ++i) {
    const auto p = at(im, 208 + i, 148 + 1);
    if (p[2] > 71 && p[2] < 255) partial = true;
  }
  EXPECT_TRUE(partial);
}

TEST_F(CompositeBadge, TransparentPixelsGainPlateAlpha) {
  image::DecodedImage im = solid(256, 192, 0, 0, 0);
  for (size_t i = 3; i < im.pixels.size(); i += 4) im.pixels[i] = 0;
  composite_badge(im, *badge_metrics(256, 192), text());
  EXPECT_EQ(at(im, 256 - 8 - 5, 192 - 8 - 14), (std::vector<int>{25, 25, 25, 209}));
}

TEST_F(CompositeBadge, NothingWhenThePlateDoesNotFit) {
  auto im = solid(60, 48, 0, 0, 255);
  const auto before = im.pixels;
  std::vector<uint8_t> wide(60 * 20, 255);
  composite_badge(im, *badge_metrics(60, 48), BadgeTextMask{60, 20, wide});
  EXPECT_EQ(im.pixels, before);
}

TEST_F(CompositeBadge, NothingWhenTheMaskDisagreesWithItsSize) {
  auto im = solid(256, 192, 0, 0, 255);
  const auto before = im.pixels;
  composite_badge(im, *badge_metrics(256, 192), BadgeTextMask{21, 28, mask_});
  EXPECT_EQ(im.pixels, before);
}

TEST_F(CompositeBadge, TinyPlateDoesNotFail) {
  // A 1 x 1 text with no insets: the plate is smaller than two radii.
  auto im = solid(64, 64, 0, 0, 255);
  const uint8_t one = 255;
  BadgeMetrics m{64, 10, 3, 0, 0};
  composite_badge(im, m, BadgeTextMask{1, 1, {&one, 1}});
  const auto p = at(im, 64 - 3 - 1, 64 - 3 - 1);
  EXPECT_EQ(p, (std::vector<int>{242, 242, 242, 255}));
}

}  // namespace badge_test
}  // namespace velk::thumbs
