/*
 * Checks the geometry of a spread with worked numbers: where its pages land on the screen, how
 * large they should be decoded, and which stored pixels are visible. Pages are scaled together to
 * share one row, separated by whole-pixel gaps and centred in the area, and pan moves the row
 * within its overflow. Orientation swaps the sides for quarter turns, so screen sizes and stored
 * sizes have to be kept apart. The functions are called directly with sizes and a ViewFit, and no
 * state passes between the tests.
 */
#include "app/core/book/spread_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace velk::app {
namespace spread_layout_test {

// EXPECT_FLOAT_EQ allows a few units in the last place, so a result may carry float rounding but
// not a wrong pixel.
void expect_rect(const PageRect& r, float x, float y, float w, float h) {
  EXPECT_FLOAT_EQ(r.x, x);
  EXPECT_FLOAT_EQ(r.y, y);
  EXPECT_FLOAT_EQ(r.width, w);
  EXPECT_FLOAT_EQ(r.height, h);
}

ViewFit fit(FitMode mode, float gap = 0, float zoom = 1) { return ViewFit{mode, zoom, 0, 0, gap}; }

TEST(SpreadLayout, TwoPagesHeightBoundInBothReadingDirections) {
  // Both pages have the ratio 2:3, so a height of 1080 makes each 720 wide. The row is 720 + 8 +
  // 720 = 1448, its left edge (1920 - 1448) / 2 = 236, and the second page starts at 236 + 728 =
  // 964. Right to left swaps the places, while the results stay in page order.
  const std::vector<PageSize> pages = {{1000, 1500}, {800, 1200}};
  auto ltr = layout_spread(pages, 1920, 1080, false, fit(FitMode::Window, 8), 1);
  ASSERT_EQ(ltr.size(), 2u);
  expect_rect(ltr[0], 236, 0, 720, 1080);
  expect_rect(ltr[1], 964, 0, 720, 1080);
  auto rtl = layout_spread(pages, 1920, 1080, true, fit(FitMode::Window, 8), 1);
  expect_rect(rtl[0], 964, 0, 720, 1080);
  expect_rect(rtl[1], 236, 0, 720, 1080);
}

TEST(SpreadLayout, UnevenWidthsEndExactlyAtTheRowsEdge) {
  // The widths add up to 1002 and must shrink into 1001 - 2 * 5 = 991. Rounding each width by
  // itself could leave the row a pixel short or long, so the sum and the right edge are both
  // checked.
  const std::vector<PageSize> pages = {{333, 1000}, {334, 1000}, {335, 1000}};
  auto rects = layout_spread(pages, 1001, 700, false, fit(FitMode::Width, 5), 1);
  ASSERT_EQ(rects.size(), 3u);
  const float P = 1001 - 10;  // the available width
  const float x0 = rects[0].x;
  EXPECT_FLOAT_EQ(rects[2].x + rects[2].width, x0 + P + 2 * 5);
  EXPECT_FLOAT_EQ(rects[0].width + rects[1].width + rects[2].width, P);
  EXPECT_FLOAT_EQ(rects[1].x, rects[0].x + rects[0].width + 5);
}

TEST(SpreadLayout, GapsRoundHalfAwayAndNeverGoNegative) {
  const std::vector<PageSize> pages = {{100, 100}, {100, 100}};
  struct Case {
    float gap;
    float second_x_minus_first_right;
  } cases[] = {{-3, 0}, {2.5f, 3}, {2.4f, 2}, {0, 0}};
  for (const Case& c : cases) {
    auto r = layout_spread(pages, 1000, 1000, false, fit(FitMode::Window, c.gap), 1);
    EXPECT_FLOAT_EQ(r[1].x - (r[0].x + r[0].width), c.second_x_minus_first_right) << "gap " << c.gap;
  }
}

TEST(SpreadLayout, SmallSpreadKeepsNaturalSizeAndZoomOneMatches) {
  const std::vector<PageSize> page = {{400, 300}};
  auto window = layout_spread(page, 1920, 1080, false, fit(FitMode::Window), 1);
  expect_rect(window[0], 760, 390, 400, 300);
  auto zoom = layout_spread(page, 1920, 1080, false, fit(FitMode::Zoom, 0, 1.0f), 1);
  expect_rect(zoom[0], 760, 390, 400, 300);
  EXPECT_FLOAT_EQ(spread_zoom_factor(page, 1920, 1080, fit(FitMode::Window), 1), 1.0f);
}

TEST(SpreadLayout, QuarterTurnLaysOutInTheTurnedFrame) {
  // Orientation 6 swaps the sides to 1500 x 1000. That fits without scaling, so the page is
  // centred at (1920 - 1500) / 2 = 210 and (1080 - 1000) / 2 = 40.
  const std::vector<PageSize> page = {{1000, 1500}};
  auto r = layout_spread(page, 1920, 1080, false, fit(FitMode::Window), 6);
  expect_rect(r[0], 210, 40, 1500, 1000);
}

TEST(SpreadLayout, TurnedPagesFillTheScreenWidthInFitWidth) {
  const std::vector<PageSize> page = {{1000, 1500}};
  for (Orientation o = 5; o <= 8; ++o) {
    auto r = layout_spread(page, 1920, 1080, false, fit(FitMode::Width), o);
    EXPECT_FLOAT_EQ(r[0].width, 1920) << int(o);
    const DisplaySize d = spread_display_size(page, 1920, 1080, fit(FitMode::Width), o);
    EXPECT_FLOAT_EQ(d.width, 1920) << int(o);
    EXPECT_FLOAT_EQ(d.height, 1280) << int(o);  // 1000 x 1920 / 1500
  }
}

TEST(SpreadLayout, PanIsClampedToHalfTheOverflow) {
  const std::vector<PageSize> page = {{1000, 3000}};
  ViewFit view = fit(FitMode::Width);  // 1000 wide frame: row 1000 x 3000 in a 1000 x 1000 area
  // Centred, the row starts at (1000 - 3000) / 2 = -1000. The clamped pan adds at most 1000 either
  // way, which puts y between 0 and -2000, so the page's edge cannot be dragged into the area.
  view.pan_y = 5000;
  view.pan_x = 300;
  auto r = layout_spread(page, 1000, 1000, false, view, 1);
  expect_rect(r[0], 0, 0, 1000, 3000);  // pan y clamped to (3000 - 1000) / 2; x has no overflow
  view.pan_y = -5000;
  r = layout_spread(page, 1000, 1000, false, view, 1);
  EXPECT_FLOAT_EQ(r[0].y, -2000);
}

TEST(SpreadDecodeTargets, WindowModeAndHugePagesGetThePageArea) {
  const std::vector<std::optional<PageSize>> known = {PageSize{1500, 2000}, PageSize{70000, 1000}};
  SpreadView view{known, 1280, 720, fit(FitMode::Window), 1};
  // Window mode asks for the whole area for both pages, not for the size each would have when
  // fitted.
  EXPECT_EQ(spread_decode_targets(view, 0, 2), (std::vector<PageSize>{{1280, 720}, {1280, 720}}));
  view.fit = fit(FitMode::Zoom, 0, 1.0f);
  auto targets = spread_decode_targets(view, 1, 2);
  EXPECT_EQ(targets, (std::vector<PageSize>{{1280, 720}}));
  // Targets are given in the stored frame, so for a quarter turn the 1280 x 720 area becomes 720 x
  // 1280.
  view.orientation = 6;
  EXPECT_EQ(spread_decode_targets(view, 1, 2), (std::vector<PageSize>{{720, 1280}}));
}

TEST(SpreadDecodeTargets, NeverAboveTheStoredSize) {
  const std::vector<std::optional<PageSize>> known = {PageSize{1500, 2000}};
  SpreadView view{known, 1920, 1080, fit(FitMode::Zoom, 0, 2.0f), 1};  // shown at 3000 x 4000
  EXPECT_EQ(spread_decode_targets(view, 0, 1), (std::vector<PageSize>{{1500, 2000}}));
  view.fit = fit(FitMode::Zoom, 0, 0.5f);
  EXPECT_EQ(spread_decode_targets(view, 0, 1), (std::vector<PageSize>{{750, 1000}}));
}

TEST(SpreadDecodeTargets, UnknownSizeFallsBackAndEmptyRangeIsEmpty) {
  const std::vector<std::optional<PageSize>> known = {PageSize{100, 100}, std::nullopt};
  SpreadView view{known, 800, 600, fit(FitMode::Height), 1};
  // Page 0 has a known size but falls back too: one missing size in the range gives both pages the
  // whole area.
  EXPECT_EQ(spread_decode_targets(view, 0, 2), (std::vector<PageSize>{{800, 600}, {800, 600}}));
  EXPECT_TRUE(spread_decode_targets(view, 1, 1).empty());
}

TEST(SpreadDecodeTargetsDeathTest, RangeBeyondTheBookIsABrokenInvariant) {
  const std::vector<std::optional<PageSize>> known = {PageSize{100, 100}};
  SpreadView view{known, 800, 600, fit(FitMode::Height), 1};
  // The statement runs in a child process, which must die with this text in its error output. The
  // end 2 is past a list of one page.
  EXPECT_DEATH(spread_decode_targets(view, 0, 2), "outside the book");
}

TEST(FirstPageTargetSize, FitsTheViewportWithoutEnlarging) {
  EXPECT_EQ(first_page_target_size(2000, 1500, 1000, 1000), (PageSize{1000, 750}));
  EXPECT_EQ(first_page_target_size(300, 200, 1000, 1000), (PageSize{300, 200}));
  // The scale 1000 / 100000 would leave a height of 0.01, so the side is kept at 1 pixel.
  EXPECT_EQ(first_page_target_size(100000, 1, 1000, 1000), (PageSize{1000, 1}));
}

TEST(VisibleImageRect, MapsTheVisiblePartIntoStoredPixels) {
  // The page covers x 100 to 600 and y 100 to 1100. A view ending at y 600 shows 500 of 1000 rows,
  // which is 1000 of 2000 stored rows. In the turned case a view ending at y 350 shows 250 of 1000
  // rows, a quarter, and so 500 of 2000 stored columns.
  const PageRect page{100, 100, 500, 1000};
  // The top half of the page is visible.
  EXPECT_EQ(visible_image_rect(page, PageRect{0, 0, 2000, 600}, 1, 1000, 2000), (ImageRect{0, 0, 1000, 1000}));
  // Mirrored: the right half of the visible area is the left of the stored image.
  EXPECT_EQ(visible_image_rect(page, PageRect{350, 0, 2000, 2000}, 2, 1000, 2000), (ImageRect{0, 0, 500, 2000}));
  // A quarter turn clockwise: the screen's top rows come from the stored left columns.
  EXPECT_EQ(visible_image_rect(page, PageRect{0, 0, 2000, 350}, 6, 2000, 1000), (ImageRect{0, 0, 500, 1000}));
}

TEST(VisibleImageRect, OutsideOrTouchingOnlyAnEdgeIsNone) {
  // The page ends at x 600 and starts at y 100. A view that meets it just there overlaps by zero
  // pixels, and that counts as no visible part.
  const PageRect page{100, 100, 500, 1000};
  EXPECT_FALSE(visible_image_rect(page, PageRect{700, 0, 100, 100}, 1, 10, 10));
  EXPECT_FALSE(visible_image_rect(page, PageRect{600, 100, 100, 100}, 1, 10, 10));  // shares the right edge
  EXPECT_FALSE(visible_image_rect(page, PageRect{100, 0, 500, 100}, 1, 10, 10));    // shares the top edge
}

}  // namespace spread_layout_test
}  // namespace velk::app
