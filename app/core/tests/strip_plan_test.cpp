/*
 * Checks which pages the strip asks for, and in what order, and the sizes it lays out with.
 * strip_wanted_pages is compared as a whole list, since the order matters as much as the pages,
 * and strip_page_sizes is run on the same pages upright and turned.
 */
#include "app/core/strip_plan.h"

#include <gtest/gtest.h>

namespace velk::app {
namespace {

std::vector<StripPage> shown(uint64_t first, uint64_t last) {
  std::vector<StripPage> v;
  for (uint64_t p = first; p <= last; ++p) v.push_back(StripPage{p, 0, 0, 100, 100});
  return v;
}

TEST(StripPlan, WantedOrderAroundTheVisiblePages) {
  struct Case {
    uint64_t first, last, count;
    std::vector<uint64_t> want;
  };
  // The visible pages come first, then up to four after them, then up to two before them, nearest
  // first. Both ends of the book cut the list short.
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
  EXPECT_TRUE(strip_wanted_pages({}, 0, 0).empty());
}

TEST(StripPlan, KnownSizesTurnWithTheView) {
  const std::vector<PageSource> pages{FilePage{"/a.png"}, FilePage{"/b.png"}, FilePage{"/c.png"}};
  PageMap<PageSize> known;
  // The second page is left out on purpose: its entry must still be there, marked as not known.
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

}  // namespace
}  // namespace velk::app
