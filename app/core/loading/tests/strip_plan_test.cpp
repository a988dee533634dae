/*
 * Checks the strip's planning functions as plain input and output: which pages to fetch and in
 * what order, how known page sizes appear in a turned view, and how large each page should be
 * decoded. The expected values fix the order, the rounding and the upper bounds, so a change to
 * any of these shows up here.
 */
#include "app/core/loading/strip_plan.h"

#include <gtest/gtest.h>

namespace velk::app {
namespace strip_plan_test {

// Both ends are included, so shown(1, 1) holds one page.
std::vector<StripPage> shown(uint64_t first, uint64_t last) {
  std::vector<StripPage> v;
  for (uint64_t p = first; p <= last; ++p) v.push_back(StripPage{p, 0, 0, 100, 100});
  return v;
}

// Visible pages come first, then up to four after the last one, then up to two before the first,
// nearest first. Both runs stop at the book's ends: with 97 to 99 visible of 100, only 96 and 95
// follow.
TEST(StripPlan, WantedOrderAroundTheVisiblePages) {
  struct Case {
    uint64_t first, last, count;
    std::vector<uint64_t> want;
  };
  const Case cases[] = {
      {10, 12, 100, {10, 11, 12, 13, 14, 15, 16, 9, 8}},
      {0, 1, 100, {0, 1, 2, 3, 4, 5}},
      {1, 1, 100, {1, 2, 3, 4, 5, 0}},
      {97, 99, 100, {97, 98, 99, 96, 95}},
      {0, 0, 1, {0}},
  };
  for (const Case& c : cases) EXPECT_EQ(strip_wanted_pages(shown(c.first, c.last), c.first, c.count), c.want) << c.first;
  // Nothing visible: the current page stands for both ends.
  EXPECT_EQ(strip_wanted_pages({}, 3, 5), (std::vector<uint64_t>{3, 4, 2, 1}));
  // A book of no pages wants nothing, not even the current page 0.
  EXPECT_TRUE(strip_wanted_pages({}, 0, 0).empty());
}

// Orientation 6 swaps the sides, so 600 x 2000 becomes 2000 x 600. The page without a known size
// keeps its place with known at 0, so results still line up with the pages by index.
TEST(StripPlan, KnownSizesTurnWithTheView) {
  const std::vector<PageSource> pages{FilePage{"/a.png"}, FilePage{"/b.png"}, FilePage{"/c.png"}};
  PageMap<PageSize> known;
  known[pages[0]] = {600, 2000};
  known[pages[2]] = {800, 300};
  const auto upright = strip_page_sizes(pages, known, 1);
  const auto turned = strip_page_sizes(pages, known, 6);
  ASSERT_EQ(turned.size(), 3u);
  EXPECT_EQ(upright[0].width, 600u);
  EXPECT_EQ(turned[0].width, 2000u);
  EXPECT_EQ(turned[0].height, 600u);
  EXPECT_EQ(turned[1].known, 0);
  EXPECT_EQ(turned[2].width, 300u);
  EXPECT_EQ(turned[2].height, 800u);
}

}  // namespace strip_plan_test
}  // namespace velk::app

namespace velk::app {
namespace strip_plan_test {

TEST(StripDecodeSize, FittedZoomedNaturalUnknownTurnedAndNeverAboveTheFullSize) {
  struct Case {
    const char* what;
    StripPageSize shown;
    uint32_t area_width;
    FitMode fit;
    float zoom;
    Orientation orientation;
    std::optional<PageSize> full;
    PageSize want;
  };
  // Fitting 1600 x 2400 into a width of 1000 gives a height of 1000 * 2400 / 1600 = 1500. An
  // unknown page gets the full area width and a height of 65535; at width 5000 both sides shrink
  // by about 0.905 instead. In the turned case 1500 x 1000 fits as 1000 x 667, and the result is
  // given in the image's own orientation, 667 x 1000.
  const Case cases[] = {
      {"800 x 1200, fit whole", {1, 800, 1200}, 1000, FitMode::Window, 1, 1, PageSize{800, 1200}, {800, 1200}},
      {"1600 x 2400, fit whole", {1, 1600, 2400}, 1000, FitMode::Window, 1, 1, PageSize{1600, 2400}, {1000, 1500}},
      // A decode larger than the image adds nothing.
      {"800 x 1200, fit width", {1, 800, 1200}, 1000, FitMode::Width, 1, 1, PageSize{800, 1200}, {800, 1200}},
      {"800 x 1200, fit width, size not yet in the map", {1, 800, 1200}, 1000, FitMode::Width, 1, 1, std::nullopt,
       {1000, 1500}},
      {"800 x 1200 at zoom 0.5", {1, 800, 1200}, 1000, FitMode::Zoom, 0.5f, 1, PageSize{800, 1200}, {400, 600}},
      {"500 x 700 on a wider view", {1, 500, 700}, 2000, FitMode::Width, 1, 1, PageSize{500, 700}, {500, 700}},
      {"unknown", {0, 0, 0}, 1000, FitMode::Width, 1, 1, std::nullopt, {1000, 65535}},
      {"unknown on a 5000-pixel view", {0, 0, 0}, 5000, FitMode::Width, 1, 1, std::nullopt, {4525, 59315}},
      // Sizes as the turned view shows them: 1500 x 1000 for a 1000 x 1500 image.
      {"view orientation 6", {1, 1500, 1000}, 1000, FitMode::Window, 1, 6, PageSize{1000, 1500}, {667, 1000}},
  };
  for (const Case& c : cases) {
    const PageSize got = strip_decode_size(c.shown, c.area_width, c.fit, c.zoom, c.orientation, c.full);
    EXPECT_EQ(got.width, c.want.width) << c.what;
    EXPECT_EQ(got.height, c.want.height) << c.what;
  }
}

}  // namespace strip_plan_test
}  // namespace velk::app
