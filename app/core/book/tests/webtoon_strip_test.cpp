// The strip's end, advancing, distances and visible pages, with known and
// missing page sizes.
#include "app/core/book/webtoon_strip.h"

#include <gtest/gtest.h>

namespace velk::app {

inline std::ostream& operator<<(std::ostream& os, const StripPosition& p) {
  return os << "(" << p.page << ", " << p.offset << ")";
}

namespace webtoon_strip_test {

StripLayout natural(std::vector<StripPageSize> sizes, uint32_t viewport, float gap, uint32_t width = 1200) {
  StripLayout layout;
  layout.fit = FitMode::Window;
  layout.page_sizes = std::move(sizes);
  layout.strip_width = width;
  layout.viewport_height = viewport;
  layout.gap = gap;
  return layout;
}

StripPageSize known(uint32_t w, uint32_t h) { return StripPageSize{1, w, h}; }

TEST(WebtoonStrip, EndOfThreePages) {
  const StripLayout layout = natural({known(800, 1000), known(800, 1000), known(800, 1000)}, 1500, 10);
  EXPECT_EQ(strip_end_position(layout), (StripPosition{1, 510}));
  EXPECT_EQ(strip_advance(layout, {0, 0}, 5000), (StripPosition{1, 510}));
  EXPECT_EQ(strip_advance(layout, {0, 0}, 300), (StripPosition{0, 300}));
  EXPECT_EQ(strip_advance(layout, {1, 100}, -2000), (StripPosition{0, 0}));
}

TEST(WebtoonStrip, ShorterThanTheViewport) {
  const StripLayout layout = natural({known(800, 300), known(800, 400)}, 1500, 10);
  EXPECT_EQ(strip_end_position(layout), (StripPosition{0, 0}));
  for (const float d : {-100.0f, 0.0f, 250.0f, 5000.0f}) {
    EXPECT_EQ(strip_advance(layout, {0, 0}, d), (StripPosition{0, 0})) << d;
  }
}

TEST(WebtoonStrip, BackwardIntoThePageAbove) {
  const StripLayout layout = natural(std::vector<StripPageSize>(6, known(800, 1000)), 1500, 10);
  EXPECT_EQ(strip_advance(layout, {2, 10}, -30), (StripPosition{1, 990}));
  EXPECT_EQ(strip_advance(layout, {2, 10}, -1530), (StripPosition{0, 500}));
  EXPECT_EQ(strip_advance(layout, {3, 0}, 1010), (StripPosition{4, 0}));
}

TEST(WebtoonStrip, LessThanAPixelLeftSnapsToTheNextPage) {
  const StripLayout layout = natural(std::vector<StripPageSize>(6, known(800, 1000)), 1500, 10);
  EXPECT_EQ(strip_advance(layout, {0, 0}, 1009.5f), (StripPosition{1, 0}));
  EXPECT_EQ(strip_advance(layout, {0, 0}, 1009.0f), (StripPosition{0, 1009}));
}

TEST(WebtoonStrip, EndPositionOnAShortPageOrTheLastPage) {
  // The last page takes 1490 of 1500; the 10 left come from page 1's 5 pixels and its gap.
  const StripLayout layout = natural({known(800, 1000), known(800, 5), known(800, 1490)}, 1500, 10);
  EXPECT_EQ(strip_end_position(layout), (StripPosition{1, 5}));
  // A last page exactly as high as the viewport is the end at its top.
  const StripLayout exact = natural({known(800, 1000), known(800, 5), known(800, 1500)}, 1500, 10);
  EXPECT_EQ(strip_end_position(exact), (StripPosition{2, 0}));
}

TEST(WebtoonStrip, Distances) {
  const StripLayout layout = natural({known(800, 1000), known(800, 700), known(800, 300), known(800, 900)}, 800, 10);
  EXPECT_EQ(strip_distance(layout, {3, 0}, {1, 0}), -(700.0f + 10 + 300 + 10));
  EXPECT_EQ(strip_distance(layout, {1, 0}, {3, 0}), 1020.0f);
  EXPECT_EQ(strip_distance(layout, {0, 50}, {0, 20}), -30.0f);
  EXPECT_EQ(strip_distance(layout, {0, 100}, {1, 5}), 1010.0f - 95);
}

TEST(WebtoonStrip, PageSizesByFitMode) {
  StripLayout layout = natural({known(2400, 1000), known(600, 900)}, 5000, 0, 1200);
  auto sizes = [&] {
    std::vector<std::pair<float, float>> out;
    for (const StripPage& p : strip_visible_pages(layout, {0, 0}, 0)) out.emplace_back(p.width, p.height);
    return out;
  };
  using Sizes = std::vector<std::pair<float, float>>;
  EXPECT_EQ(sizes(), (Sizes{{1200, 500}, {600, 900}}));
  layout.fit = FitMode::Height;
  EXPECT_EQ(sizes(), (Sizes{{1200, 500}, {600, 900}}));
  layout.fit = FitMode::Width;
  EXPECT_EQ(sizes(), (Sizes{{1200, 500}, {1200, 1800}}));
  layout.fit = FitMode::Zoom;
  layout.zoom = 0.5f;
  EXPECT_EQ(sizes(), (Sizes{{1200, 500}, {300, 450}}));
  // A side of 0 counts as 1; a tiny zoom keeps 1 pixel.
  layout.page_sizes = {known(0, 0)};
  layout.zoom = 0.01f;
  EXPECT_EQ(sizes(), (Sizes{{1, 1}}));
}

TEST(WebtoonStrip, VisiblePagesArePlacedAndPanned) {
  StripLayout layout = natural({known(600, 1000), known(800, 1000), known(1000, 1000)}, 1500, 10, 1000);
  const std::vector<StripPage> pages = strip_visible_pages(layout, {0, 700}, 50);
  ASSERT_EQ(pages.size(), 3u);  // page 0 from -700, page 1 from 310, page 2 from 1320
  EXPECT_EQ(pages[0].page, 0u);
  EXPECT_EQ(pages[0].y, -700);
  EXPECT_EQ(pages[0].x, 200);  // no pan: no page is wider than the strip
  EXPECT_EQ(pages[1].y, 310);
  EXPECT_EQ(pages[1].x, 100);
  EXPECT_EQ(pages[2].y, 1320);
  EXPECT_EQ(pages[2].x, 0);
  // In Zoom mode a page wider than the strip may pan by half its excess.
  layout.fit = FitMode::Zoom;
  layout.zoom = 1.4f;  // widths 840, 1120, 1400; page 0 is 1400 high
  const std::vector<StripPage> zoomed = strip_visible_pages(layout, {0, 0}, -500);
  ASSERT_EQ(zoomed.size(), 2u);
  EXPECT_EQ(zoomed[1].width, 1120);
  EXPECT_EQ(zoomed[1].x, -120);  // (1000 - 1120) / 2 less the pan, clamped to 60
  EXPECT_EQ(zoomed[0].x, 20);
  // Nothing from a page beyond the book or a top below the viewport.
  EXPECT_TRUE(strip_visible_pages(layout, {3, 0}, 0).empty());
  EXPECT_TRUE(strip_visible_pages(layout, {0, -1500}, 0).empty());
}

TEST(WebtoonStrip, MissingSizesAndPositionsThatKeepTheirPage) {
  StripLayout layout = natural({StripPageSize{}, StripPageSize{}, StripPageSize{}, StripPageSize{}}, 900, 10, 700);
  const std::vector<StripPage> pages = strip_visible_pages(layout, {1, 0}, 0);
  ASSERT_EQ(pages.size(), 1u);  // 900 high, plus the gap, reaches the bottom
  EXPECT_EQ(pages[0].width, 700);
  EXPECT_EQ(pages[0].height, 900);
  const StripPosition at{2, 40};
  const float before = strip_distance(layout, {0, 0}, at);
  EXPECT_EQ(before, 2 * 910.0f + 40);
  layout.page_sizes[0] = known(700, 3000);  // the first page's size arrives
  EXPECT_EQ(strip_visible_pages(layout, at, 0).front().page, 2u);
  EXPECT_EQ(strip_distance(layout, {0, 0}, at), 3010.0f + 910 + 40);
}

}  // namespace webtoon_strip_test
}  // namespace velk::app
