/*
 * Checks how the viewer area is split into page and background rectangles, and which pixels a page
 * needs before it is drawn. The planning tests call plan_gdi_pages and either compare exact
 * rectangles or paint the result into a counter per pixel. The preparation tests go from
 * gdi_preparation, which names the work, to GdiCopies, which does it and holds the result for
 * later paints.
 */
#include <gtest/gtest.h>

#include <random>

#include "app/ui/viewer/pages/gdi_plan.h"
#include "app/ui/viewer/tests/fake_viewer_host.h"

namespace velk::app {
namespace gdi_plan_test {

using testing::solid_page;

// How often each pixel of the area is painted by the plan.
std::vector<int> paint_counts(const GdiPlan& plan, int32_t w, int32_t h) {
  std::vector<int> counts(size_t(w) * h, 0);
  const auto add = [&](const PixelRect& r) {
    // Rectangles are half open, so right and bottom are excluded. Clipping to the area keeps a
    // page panned partly outside from indexing past the vector.
    for (int32_t y = std::max(r.top, 0); y < std::min(r.bottom, h); ++y)
      for (int32_t x = std::max(r.left, 0); x < std::min(r.right, w); ++x) ++counts[size_t(y) * w + x];
  };
  for (const PixelRect& r : plan.background) add(r);
  // A page marked as background is already covered by the background rectangles, so adding it here
  // would count its pixels twice.
  for (const GdiPage& p : plan.pages)
    if (!p.background) add(p.rect);
  return counts;
}

TEST(GdiPlan, BackgroundAndPagesCoverTheAreaExactlyOnce) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    const uint32_t w = 40 + random() % 200, h = 40 + random() % 200;
    std::vector<std::shared_ptr<const image::DecodedImage>> images;
    const int n = 1 + int(random() % 2);
    for (int i = 0; i < n; ++i) images.push_back(solid_page(1 + random() % 300, 1 + random() % 300));
    ViewFit fit;
    fit.fit = FitMode(random() % 4);
    fit.zoom = 0.2f + float(random() % 30) / 10.0f;
    // The cast to int comes before the subtraction because the generator's values are unsigned: 30
    // - 100 would wrap round instead of giving -70.
    fit.pan_x = float(int(random() % 200) - 100);
    fit.pan_y = float(int(random() % 200) - 100);
    fit.gap = float(random() % 30);
    const GdiPlan plan = plan_gdi_pages(images, w, h, random() % 2, fit, Orientation(1 + random() % 8));
    const std::vector<int> counts = paint_counts(plan, int32_t(w), int32_t(h));
    for (size_t i = 0; i < counts.size(); ++i)
      ASSERT_EQ(counts[i], 1) << "round " << round << " pixel " << i % w << "," << i / w;
  }
}

TEST(GdiPlan, TheGapBetweenTwoPagesIsBackground) {
  const std::vector<std::shared_ptr<const image::DecodedImage>> images{solid_page(100, 200), solid_page(100, 200)};
  ViewFit fit;
  fit.gap = 20;
  const GdiPlan plan = plan_gdi_pages(images, 420, 200, true, fit, 1);
  ASSERT_EQ(plan.pages.size(), 2u);
  // The spread is 100 + 20 + 100 = 220 wide, which leaves (420 - 220) / 2 = 100 on each side:
  // pages at 100-200 and 220-320, gap at 200-220.
  EXPECT_EQ(plan.pages[0].rect, (PixelRect{220, 0, 320, 200})) << "right to left: the first page on the right";
  EXPECT_EQ(plan.pages[1].rect, (PixelRect{100, 0, 200, 200}));
  const std::vector<int> counts = paint_counts(plan, 420, 200);
  EXPECT_EQ(counts[100 * 420 + 205], 1);
  bool gap_is_background = false;
  for (const PixelRect& r : plan.background) gap_is_background |= r.left <= 200 && r.right >= 220 && r.top == 0;
  EXPECT_TRUE(gap_is_background);
}

TEST(GdiPlan, WhatAPageNeedsBeforeItIsBlitted) {
  struct Case {
    image::Orientation own, view;
    uint32_t w, h;
    uint8_t alpha;
    int32_t rect_w, rect_h;
    bool orient, reduce, composite;
  };
  const Case cases[] = {
      {6, 8, 30, 20, 255, 30, 20, false, false, false},  // the turns cancel: the decoded pixels as they are
      {6, 1, 30, 20, 255, 20, 30, true, false, false},
      {1, 1, 300, 200, 255, 150, 100, false, true, false},
      {1, 1, 30, 20, 255, 60, 40, false, false, false},  // enlarging stretches
      {1, 1, 30, 20, 128, 30, 20, false, false, true},
  };
  for (const Case& c : cases) {
    const auto image = solid_page(c.w, c.h, c.alpha, c.own);
    GdiPage page;
    page.rect = PixelRect{0, 0, c.rect_w, c.rect_h};
    const std::vector<std::shared_ptr<const image::DecodedImage>> one{image};
    // The orientation comes from a real plan, so the table also tests how the image's own turn and
    // the view's turn combine. The rectangle stays the table's.
    page.orientation = plan_gdi_pages(one, 1000, 1000, false, {}, c.view).pages.at(0).orientation;
    const GdiPreparation need = gdi_preparation(*image, page);
    EXPECT_EQ(need.orient, c.orient) << int(c.own) << "/" << int(c.view);
    EXPECT_EQ(need.reduce, c.reduce) << c.rect_w;
    EXPECT_EQ(need.composite, c.composite);
    GdiCopies copies;
    const image::DecodedImage& pixels = copies.pixels_for(image, page, 0x204060);
    // Pages that need no work get the decoded image itself, not a copy, so the addresses are equal
    // exactly then.
    EXPECT_EQ(&pixels == image.get(), !need.any());
  }
}

TEST(GdiPlan, TransparentPartsShowTheBackgroundAndCopiesAreKept) {
  const auto image = solid_page(4, 2, 0);  // fully transparent
  GdiPage page;
  page.rect = PixelRect{0, 0, 4, 2};
  GdiCopies copies;
  const image::DecodedImage& copy = copies.pixels_for(image, page, 0x102030);
  ASSERT_EQ(copy.pixels.size(), 32u);
  // The lowest byte of 0x102030 comes first, then full alpha, because nothing of a fully
  // transparent pixel is left to see.
  EXPECT_EQ(copy.pixels[0], 0x30);
  EXPECT_EQ(copy.pixels[1], 0x20);
  EXPECT_EQ(copy.pixels[2], 0x10);
  EXPECT_EQ(copy.pixels[3], 255);
  copies.pixels_for(image, page, 0x102030);
  EXPECT_EQ(copies.made(), 1u);
  // made() goes on counting copies ever created, while size() below counts those still held.
  copies.pixels_for(image, page, 0x000000);
  EXPECT_EQ(copies.made(), 2u) << "a new background makes a new copy";
  copies.keep_only({});
  EXPECT_EQ(copies.size(), 0u);
}

TEST(GdiPlan, AReducedCopyIsTheRectanglesSize) {
  const auto image = solid_page(300, 200);
  GdiPage page;
  page.rect = PixelRect{10, 10, 160, 110};
  const image::DecodedImage copy = prepare_gdi_copy(*image, page, 0);
  // 160 - 10 and 110 - 10: the copy is half the page's 300 x 200.
  EXPECT_EQ(copy.stored_width, 150u);
  EXPECT_EQ(copy.stored_height, 100u);
}

TEST(GdiPlan, AnAllZeroPlaceholderIsPaintedAsBackground) {
  auto placeholder = std::make_shared<image::DecodedImage>();
  placeholder->full_width = 100;
  placeholder->full_height = 100;
  placeholder->stored_width = placeholder->stored_height = 1;
  placeholder->pixels.resize(4);
  const std::vector<std::shared_ptr<const image::DecodedImage>> images{placeholder};
  const GdiPlan plan = plan_gdi_pages(images, 300, 200, false, {}, 1);
  ASSERT_EQ(plan.pages.size(), 1u);
  EXPECT_TRUE(plan.pages[0].background);
  // The page stays in the plan, but one rectangle covers the whole area, with no hole left for the
  // page.
  ASSERT_EQ(plan.background.size(), 1u);
  EXPECT_EQ(plan.background[0], (PixelRect{0, 0, 300, 200}));
}

}  // namespace gdi_plan_test
}  // namespace velk::app
