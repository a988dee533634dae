// Pairing, shifting with its undo, turning past the ends and along the
// shuffled order, over a fake viewer.
#include "app/core/book/turning.h"

#include <gtest/gtest.h>

#include "app/core/tests/fake_turning_viewer.h"

#include <algorithm>
#include <map>

namespace velk::app {

// Spreads compared and printed in the tests of this file.
inline bool operator==(const Spread& a, const Spread& b) { return a.first == b.first && a.end == b.end; }
// Spreads are half-open: [2,4) holds pages 2 and 3, and a lone page 2 prints as [2,3).
inline std::ostream& operator<<(std::ostream& os, const Spread& s) {
  return os << "[" << s.first << "," << s.end << ")";
}

namespace turning_test {

using testing::FakeViewer;
using Spreads = std::vector<Spread>;

TEST(Pairing, CoverWideAndSoloPages) {
  struct Case {
    const char* what;
    bool cover;
    std::set<uint64_t> wide;
    Spreads want;
  };
  // A wide page stands alone, and a page whose next neighbour is wide cannot pair with it. With
  // page 3 wide, page 2 is left alone as [2,3), page 3 follows as [3,4), and pairing starts afresh
  // at page 4.
  const Case cases[] = {
      {"cover on", true, {}, {{0, 1}, {1, 3}, {3, 5}, {5, 6}}},
      {"cover off", false, {}, {{0, 2}, {2, 4}, {4, 6}}},
      {"page 2 wide", false, {2}, {{0, 2}, {2, 3}, {3, 5}, {5, 6}}},
      {"page 3 wide", false, {3}, {{0, 2}, {2, 3}, {3, 4}, {4, 6}}},
      {"cover and page 1 wide", true, {1}, {{0, 1}, {1, 2}, {2, 4}, {4, 6}}},
  };
  for (const Case& c : cases) {
    FakeViewer v(6);
    v.cover_on = c.cover;
    v.wide = c.wide;
    EXPECT_EQ(v.spreads(), c.want) << c.what;
  }
}

TEST(Pairing, OnePagePerSpreadOutsideTheTwoPageLayoutsAndTheEmptyBook) {
  // The value 3 is there to show that a layout without a name here also gives one page per spread.
  for (const uint8_t layout : {kLayoutSingle, kLayoutWebtoon, uint8_t(3)}) {
    const SpreadList list = pair_pages(3, layout, true, 2, [](uint64_t) { return false; });
    EXPECT_EQ(list.spreads, (Spreads{{0, 1}, {1, 2}, {2, 3}})) << int(layout);
    EXPECT_EQ(list.current, 2u);
  }
  // An empty book still gets one spread, [0,0), so index 0 is valid even though page 5 was asked
  // for.
  const SpreadList empty = pair_pages(0, 0, true, 5, [](uint64_t) { return false; });
  EXPECT_EQ(empty.spreads, (Spreads{{0, 0}}));
  EXPECT_EQ(empty.current, 0u);
}

TEST(Pairing, CurrentSpreadIsTheFirstEndingAboveThePageLimitedToTheLast) {
  const Spreads s = {{0, 1}, {1, 3}, {3, 5}, {5, 6}};
  EXPECT_EQ(spread_index_of(s, 0), 0u);
  EXPECT_EQ(spread_index_of(s, 2), 1u);
  // The spread [1,3) ends at 3, which is not above page 3, so the search goes on to [3,5).
  EXPECT_EQ(spread_index_of(s, 3), 2u);
  EXPECT_EQ(spread_index_of(s, 5), 3u);
  EXPECT_EQ(spread_index_of(s, 99), 3u);
}

TEST(Shift, ForwardOnAPairMarksItsFirstPageAndBackUndoesIt) {
  FakeViewer v(6);
  // The view starts on the pair [2,4). Marking page 2 as solo splits that pair into [2,3) and
  // [3,5), and the view moves on to page 3.
  v.current = 2;
  shift_pairing(v, +1);
  EXPECT_EQ(v.solo, (SoloSet{"p2.jpg"}));
  EXPECT_EQ(v.spreads(), (Spreads{{0, 2}, {2, 3}, {3, 5}, {5, 6}}));
  EXPECT_EQ(v.shown(), (Spread{3, 5}));
  EXPECT_TRUE(v.forward);
  EXPECT_EQ(v.saves, 1);
  ASSERT_EQ(v.history.size(), 1u);
  EXPECT_EQ(v.history[0], (PairingShift{"p2.jpg", kMarkSolo, 1, 2, 3}));

  // This shift reverses the last record: the mark is taken off, page_before becomes current again
  // and the record is dropped. Removing a mark is saved like adding one, hence the second save.
  shift_pairing(v, -1);
  EXPECT_TRUE(v.solo.empty());
  EXPECT_TRUE(v.history.empty());
  EXPECT_EQ(v.current, 2u);
  EXPECT_EQ(v.shown(), (Spread{2, 4}));
  EXPECT_FALSE(v.forward);
  EXPECT_EQ(v.saves, 2);
}

TEST(Shift, RemovesTheMarkOfTheLonePageBeforeInsteadOfAddingOne) {
  FakeViewer v(6);
  v.current = 2;
  shift_pairing(v, +1);  // [2,3) alone, view [3,5)
  // The lone [2,3) before the view carries a mark, so removing it moves the pairing on by one
  // page. Marking page 3 as well would also lead to [4,6), but marks would pile up with repeated
  // shifts.
  shift_pairing(v, +1);
  EXPECT_TRUE(v.solo.empty());
  EXPECT_EQ(v.spreads(), (Spreads{{0, 2}, {2, 4}, {4, 6}}));
  EXPECT_EQ(v.current, 4u);
  ASSERT_EQ(v.history.size(), 2u);
  EXPECT_EQ(v.history[1], (PairingShift{"p2.jpg", kUnmarkSolo, 1, 3, 4}));
  // Two backs undo both, the last first.
  shift_pairing(v, -1);
  EXPECT_EQ(v.solo, (SoloSet{"p2.jpg"}));
  EXPECT_EQ(v.current, 3u);
  shift_pairing(v, -1);
  EXPECT_TRUE(v.solo.empty());
  EXPECT_EQ(v.current, 2u);
  EXPECT_TRUE(v.history.empty());
}

TEST(Shift, ATurnInBetweenClearsTheHistory) {
  FakeViewer v(8);
  v.current = 2;
  shift_pairing(v, +1);  // view [3,5)
  turn_page(v, +1);      // view [5,7)
  EXPECT_EQ(v.current, 5u);
  shift_pairing(v, -1);  // a new shift back: the history is cleared first
  // An undo of the first shift would have left no record and gone back to page 2. The single
  // record starting at page 5 shows that the turn made this a shift of its own.
  ASSERT_EQ(v.history.size(), 1u);
  EXPECT_EQ(v.history[0].page_before, 5u);
  EXPECT_EQ(v.history[0].direction, -1);
  // The spread before [5,7) is the pair [3,5), split by removing the lone page 2's mark.
  EXPECT_EQ(v.history[0], (PairingShift{"p2.jpg", kUnmarkSolo, -1, 5, 4}));
  EXPECT_TRUE(v.solo.empty());
  EXPECT_EQ(v.shown(), (Spread{4, 6}));
}

TEST(Shift, NothingHappensAtTheEnds) {
  // Page 0 has no spread before it and the lone page 4 has none after it, so neither shift moves,
  // records or saves.
  FakeViewer v(5);  // [0,2) [2,4) [4,5)
  shift_pairing(v, -1);
  EXPECT_TRUE(v.history.empty());
  EXPECT_EQ(v.current, 0u);
  v.current = 4;
  shift_pairing(v, +1);
  EXPECT_TRUE(v.history.empty());
  EXPECT_EQ(v.current, 4u);
  EXPECT_EQ(v.saves, 0);
}

TEST(Shift, MovesWithoutAMarkAndBackOverALonePage) {
  FakeViewer v(6);
  v.wide = {2};  // [0,2) [2,3) [3,5) [5,6)
  v.current = 2;
  shift_pairing(v, +1);  // a lone page that is not last: an ordinary move
  EXPECT_EQ(v.current, 3u);
  ASSERT_EQ(v.history.size(), 1u);
  EXPECT_EQ(v.history[0].page_name, std::nullopt);
  // The pairing did not change, so there is nothing to save, although the move itself is recorded.
  EXPECT_EQ(v.saves, 0);
  // Without this the next shift back would undo the recorded move instead of taking the path for a
  // lone page before the view.
  v.history.clear();
  shift_pairing(v, -1);  // the spread before is [2,3), wide and unmarked: go to its page
  EXPECT_EQ(v.current, 2u);
  EXPECT_EQ(v.history[0].page_name, std::nullopt);
  // A page without a file name records a shift with no name.
  FakeViewer u(4);
  // Marks are kept by file name, so a page without one cannot be marked. The shift still moves to
  // page 1 and is recorded.
  u.unnamed = {0};
  shift_pairing(u, +1);
  EXPECT_EQ(u.history[0].page_name, std::nullopt);
  EXPECT_EQ(u.current, 1u);
}

TEST(Shift, SinglePageLayoutMovesOnePage) {
  FakeViewer v(3);
  v.layout = kLayoutSingle;
  // With one page per spread there is no pairing to change, so a shift is a plain move that stops
  // at page 0 and leaves no history.
  shift_pairing(v, -1);
  EXPECT_EQ(v.current, 0u);
  shift_pairing(v, +1);
  EXPECT_EQ(v.current, 1u);
  EXPECT_TRUE(v.history.empty());
}

TEST(Turn, SpreadBySpreadAndPastEitherEnd) {
  FakeViewer v(6);
  v.cover_on = true;  // [0,1) [1,3) [3,5) [5,6)
  turn_page(v, +1);
  EXPECT_EQ(v.current, 1u);
  turn_page(v, +1);
  EXPECT_EQ(v.current, 3u);
  turn_page(v, -1);
  EXPECT_EQ(v.current, 1u);
  v.current = 5;
  turn_page(v, +1);
  // The entry is true for running past the end and false for running before the start, and the
  // current page stays where it was.
  EXPECT_EQ(v.past_end, (std::vector<bool>{true}));
  EXPECT_EQ(v.current, 5u);
  v.current = 0;
  turn_page(v, -1);
  EXPECT_EQ(v.past_end, (std::vector<bool>{true, false}));
  // The extreme steps must count as leaving the book. Adding them to a spread index without care
  // could overflow, and the smallest int64_t has no positive counterpart.
  turn_page(v, std::numeric_limits<int64_t>::max());
  turn_page(v, std::numeric_limits<int64_t>::min());
  EXPECT_EQ(v.past_end, (std::vector<bool>{true, false, true, false}));

  // With no pages a turn neither moves nor reports an end.
  FakeViewer empty(0);
  turn_page(empty, +1);
  EXPECT_TRUE(empty.past_end.empty());
}

TEST(Turn, ShuffledOrderSkipsBothPagesOfTheSpread) {
  FakeViewer v(8);
  v.random_on = true;
  // The index is the place in the walk and the value is the page. Forward starts from the later
  // place of the two shown pages and backward from the earlier one, so the walk does not stop on
  // the other page of the same spread.
  v.shuffle = ShuffleOrder{{0, 5, 2, 4, 1, 3, 6, 7}};
  v.current = 4;  // [4,6): positions 3 (page 4) and 1 (page 5)
  turn_page(v, +1);
  EXPECT_EQ(v.current, 0u);  // page 1 is at position 4; its spread [0,2) becomes current
  // The given order has eight entries for eight pages, so it is used as it is and not built again.
  EXPECT_EQ(v.builds, 0);
  v.current = 4;
  turn_page(v, -1);  // earliest position 1, back to position 0: page 0
  EXPECT_EQ(v.current, 0u);
  v.shuffle = ShuffleOrder{{4, 5, 0, 1, 2, 3, 6, 7}};
  v.current = 4;
  turn_page(v, -1);  // earliest position 0: the walk leaves the order
  EXPECT_EQ(v.past_end, (std::vector<bool>{false}));
  // Pages 5 and 4 now hold the last two places, so a forward step leaves the order. The failed
  // turn before this left page 4 current.
  v.shuffle = ShuffleOrder{{0, 1, 2, 3, 6, 7, 5, 4}};
  turn_page(v, +1);
  EXPECT_EQ(v.past_end, (std::vector<bool>{false, true}));
  turn_page(v, std::numeric_limits<int64_t>::min());
  turn_page(v, std::numeric_limits<int64_t>::max());
  EXPECT_EQ(v.past_end, (std::vector<bool>{false, true, false, true}));
}

TEST(Turn, ShuffleIsKeptAcrossTurnsAndRebuiltForANewPageCount) {
  FakeViewer v(10);
  v.layout = kLayoutSingle;
  v.random_on = true;
  turn_page(v, +1);
  const std::vector<uint64_t> first = v.shuffle->order;
  turn_page(v, +1);
  turn_page(v, -1);
  EXPECT_EQ(v.builds, 1);
  EXPECT_EQ(v.shuffle->order, first);
  // The order is random, so the test cannot name its values. Sorting a copy and comparing it with
  // 0 to 9 shows that each page occurs exactly once.
  std::vector<uint64_t> sorted = first;
  std::sort(sorted.begin(), sorted.end());
  for (uint64_t i = 0; i < 10; ++i) EXPECT_EQ(sorted[i], i);
  // An order for ten pages has no place for the eleventh, so the changed count forces a second
  // build.
  v.count = 11;  // a page was added
  turn_page(v, +1);
  EXPECT_EQ(v.builds, 2);
  EXPECT_EQ(v.shuffle->order.size(), 11u);
}

TEST(Shuffle, SeedAndGenerator) {
  // Inputs one apart give seeds 100 apart, 1 and 101, and the small input 5 gets a fixed seed.
  // None of these is zero, which matters because a xorshift generator started at zero yields
  // nothing but zeros.
  EXPECT_EQ(shuffle_seed(116444736000000000ULL), 1u);
  EXPECT_EQ(shuffle_seed(116444736000000001ULL), 101u);
  EXPECT_EQ(shuffle_seed(5), 0x9E3779B9u);
  Xorshift64 g{1};
  // 1 ^ 1<<13 = 8193; ^ >>7 = 8193 ^ 64 = 8257; ^ <<17 = 8257 ^ 1082261504.
  EXPECT_EQ(g.next(), 1082269761u);
  EXPECT_NE(shuffle_draw(), shuffle_draw());
}

TEST(Shuffle, FisherYatesFromTheEnd) {
  // Draws 7, 0, 4 over 4 pages: i=4 swaps 3 with 7%4=3; i=3 swaps 2 with 0; i=2 swaps 1 with 4%2=0.
  std::vector<uint64_t> draws = {7, 0, 4};
  // Counts the draws: four pages need three, and at() would throw on a fourth. The list goes from
  // 0,1,2,3 to 2,1,0,3 on the second draw and to 1,2,0,3 on the third.
  size_t k = 0;
  const ShuffleOrder order = build_shuffle_order(4, [&] { return draws.at(k++); });
  EXPECT_EQ(order.order, (std::vector<uint64_t>{1, 2, 0, 3}));
  EXPECT_EQ(k, 3u);
  // Lists of one or zero pages have nothing to swap, so the generator must not be called.
  size_t none = 0;
  EXPECT_EQ(build_shuffle_order(1, [&] { return ++none; }).order, (std::vector<uint64_t>{0}));
  EXPECT_EQ(none, 0u);
  EXPECT_TRUE(build_shuffle_order(0, [&] { return ++none; }).order.empty());
}

}  // namespace turning_test
}  // namespace velk::app

namespace velk::app {
namespace turning_test {

TEST(StartSpread, TheSpreadOfTheStartPageBeforeTheViewerExists) {
  struct Case {
    const char* what;
    uint64_t pages;
    std::vector<IndexedPageSize> known;
    bool cover;
    uint8_t layout;
    uint64_t start;
    Spread want;
  };
  // Each entry is a page index with its width and height. Page 2 is wider than it is high and
  // stands alone; pages without an entry pair like upright ones, and so does a square page.
  const std::vector<IndexedPageSize> page2_wide = {{2, 1600, 1000}, {3, 800, 1200}};
  const Case cases[] = {
      {"cover on, pages 1-2", 5, {}, true, 0, 2, {1, 3}},
      {"cover off, page 4", 5, {}, false, 0, 4, {4, 5}},
      {"cover off, right to left pairs alike", 5, {}, false, 1, 1, {0, 2}},
      {"page 2 wide stands alone", 5, page2_wide, true, 0, 2, {2, 3}},
      {"page 1 before the wide page 2", 5, page2_wide, true, 0, 1, {1, 2}},
      {"a square page pairs", 5, {{1, 900, 900}}, false, 0, 1, {0, 2}},
      {"one page, cover on", 1, {}, true, 0, 0, {0, 1}},
      {"single-page view", 5, {}, false, 2, 3, {3, 4}},
      {"start past the end", 5, {}, false, 0, 9, {4, 5}},
  };
  // Despite its plural name the function returns one spread, the one holding the start page. A
  // start of 9 in five pages is limited to the last spread, [4,5).
  for (const Case& c : cases)
    EXPECT_EQ(spreads_of_pages(c.pages, c.known, c.cover, c.layout, c.start), c.want) << c.what;
}

}  // namespace turning_test
}  // namespace velk::app
