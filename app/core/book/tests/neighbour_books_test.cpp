/*
 * Checks the search for the book before or after the current one and the two slots that keep its
 * answers. A search looks in the book folder and, where that folder is the opened archive itself,
 * in the shelf around it. Its answer comes back as a message that names the container it was asked
 * for, and a slot accepts it only if that matches its open request. The accepted answer then
 * decides what a move does and which pages can be previewed near either end of the book.
 */
#include "app/core/book/neighbour_books.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"
#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace neighbour_books_test {

std::string neighbour_fixture(const std::string& name) {
  return testing::fixture_in("VELK_FIXTURES_APP_NEIGHBOURS", name);
}

// The neighbour's path, or "" for none.
std::string found(const BookListingMessage& m) { return m.neighbour ? m.neighbour->path : ""; }

TEST(NeighbourLocation, AVolumeOpenedDirectlyReachesItsSiblingsAndNothingWraps) {
  const std::string shelf = neighbour_fixture("shelf");
  const std::string v1 = shelf + "/Vol1.cbz", v2 = shelf + "/Vol2.cbz", v3 = shelf + "/Vol3.cbz";
  // Opened on the command line, an archive's book folder is its shelf.
  auto opened = open_book_path(v1);
  ASSERT_TRUE(opened);
  ASSERT_TRUE(same_path(opened->container, shelf));
  // The shelf lists itself first and then its volumes, so one step from Vol1 is Vol2.
  EXPECT_EQ(found(find_neighbour_book(shelf, v1, 1)), v2);

  // A book folder that is the archive itself lists the shelf instead.
  BookListingMessage next = find_neighbour_book(v1, v1, 1);
  EXPECT_EQ(found(next), v2);
  ASSERT_TRUE(next.neighbour && next.neighbour->pages);
  EXPECT_EQ(testing::page_names(*next.neighbour->pages), (std::vector<std::string>{"p1.png", "p2.png", "p3.png"}));
  EXPECT_EQ(next.listed_in, shelf) << "the book folder becomes the shelf once Vol2 is installed";
  // The answer repeats the container it was asked for, even though the shelf was listed. This is
  // what lets a slot match the answer to its request.
  EXPECT_EQ(next.container, v1);

  // From there on the shelf is the book folder.
  EXPECT_EQ(found(find_neighbour_book(shelf, v2, 1)), v3);
  EXPECT_EQ(found(find_neighbour_book(shelf, v3, 1)), "") << "no wrap past the last volume";
  EXPECT_EQ(found(find_neighbour_book(shelf, v3, -1)), v2);
  EXPECT_EQ(found(find_neighbour_book(shelf, v1, -1)), "") << "the shelf itself holds no pages";
  // The fallback to the shelf works backwards too, and the two calls after it show that it stops
  // at the first and last volume.
  EXPECT_EQ(found(find_neighbour_book(v3, v3, -1)), v2);
  EXPECT_EQ(found(find_neighbour_book(v1, v1, -1)), "");
  EXPECT_EQ(found(find_neighbour_book(v3, v3, 1)), "");
}

TEST(NeighbourLocation, AFolderOfChaptersWalksIntoItsChaptersBothWays) {
  const std::string series = neighbour_fixture("walk/series");
  const std::string c1 = series + "/Chapter 1", c2 = series + "/Chapter 2", c3 = series + "/Chapter 3";
  // The series is both the book folder and the current book. It is the first entry of its own
  // listing, so one step forward enters Chapter 1.
  const BookListingMessage first = find_neighbour_book(series, series, 1);
  EXPECT_EQ(found(first), c1);
  EXPECT_EQ(first.listed_in, series) << "found in the book folder itself: it stays";
  EXPECT_EQ(found(find_neighbour_book(series, c1, 1)), c2);
  EXPECT_EQ(found(find_neighbour_book(series, c2, 1)), c3);
  EXPECT_EQ(found(find_neighbour_book(series, c3, 1)), "") << "the last chapter does not leave the series";
  EXPECT_EQ(found(find_neighbour_book(series, c3, -1)), c2);
  // The series has pages of its own, so the walk back can land on it. The shelf in the test above
  // has none, which is why stepping back from Vol1 finds nothing.
  EXPECT_EQ(found(find_neighbour_book(series, c1, -1)), series) << "back to the series' own cover";
  EXPECT_EQ(found(find_neighbour_book(series, series, -1)), "") << "the parent holds nothing before it";
}

// Makes a neighbour with pages named 0.png, 1.png and so on below its path. A count of 0 gives a
// list that is present but empty, which is not the same as the missing list of a locked book.
NeighbourBook book(std::string path, size_t pages) {
  std::vector<PageSource> list;
  for (size_t i = 0; i < pages; ++i) list.push_back(FilePage{path + "/" + std::to_string(i) + ".png"});
  return NeighbourBook{std::move(path), std::move(list)};
}

TEST(NeighbourSlots, AnswersAreMatchedToTheRequestedContainer) {
  NeighbourListing listing;
  // Slot 1 serves direction 1 and slot 0 serves direction -1.
  NeighbourSlot& next = listing.slots[1];
  // True tells the caller to start a search, and the container is noted as requested, so repeating
  // the call does not start a second one.
  EXPECT_TRUE(request_listing(next, "/b/one"));
  EXPECT_FALSE(request_listing(next, "/b//one/")) << "on its way (paths compared by component)";
  // The waiting move is an optional, so false is a value that is present. It has to come back as
  // false below, not as empty.
  next.pending_move = false;

  // An answer for another container is dropped and keeps the request.
  EXPECT_FALSE(take_listing_message(listing, {"/b/old", 1, book("/b/x", 1), "/b"}).taken);
  EXPECT_EQ(next.requested, "/b/one");
  // The previous slot asked for nothing: its answer is dropped too.
  EXPECT_FALSE(take_listing_message(listing, {"/b/one", -1, book("/b/zero", 1), "/b"}).taken);

  // Container and direction both match, so the answer is stored and the request is cleared. The
  // waiting move is handed out with the result and removed from the slot, so it cannot be carried
  // out twice.
  const ListingTake take = take_listing_message(listing, {"/b/one", 1, book("/b/two", 2), "/b"});
  EXPECT_TRUE(take.taken);
  EXPECT_EQ(take.pending_move, false);
  EXPECT_FALSE(next.requested);
  EXPECT_FALSE(next.pending_move);
  EXPECT_FALSE(request_listing(next, "/b/one")) << "known";
  EXPECT_EQ(lookup_neighbour(listing, "/b/one", 1).path, "/b/two");
  EXPECT_EQ(lookup_neighbour(listing, "/b/one", -1).state, NeighbourLookup::State::Unknown);
  EXPECT_EQ(lookup_neighbour(listing, "/b/two", 1).state, NeighbourLookup::State::Unknown) << "another container";
  EXPECT_TRUE(request_listing(next, "/b/two")) << "a new container asks again";
}

TEST(NeighbourSlots, AClosedJobLetsTheNextPlanAskAgain) {
  NeighbourListing listing;
  ASSERT_TRUE(request_listing(listing.slots[0], "/b/one"));
  // Only the end of the job that was asked for may clear the request. Otherwise a late end of an
  // older job would allow a second search while the first is still running.
  forget_listing_request(listing, "/b/other", -1);
  EXPECT_FALSE(request_listing(listing.slots[0], "/b/one")) << "another job's end changes nothing";
  forget_listing_request(listing, "/b/one", -1);
  // With the request forgotten and no answer stored, the same container may be asked for again.
  EXPECT_TRUE(request_listing(listing.slots[0], "/b/one"));
}

TEST(NeighbourSlots, MoveKinds) {
  NeighbourSlot slot;
  EXPECT_EQ(neighbour_move_kind(slot, "/b/one"), NeighbourMoveKind::Wait);
  // Once for_path names the container, the answer is known, and an empty neighbour means that
  // there is no book. Before that, the same empty neighbour only means waiting.
  slot.for_path = "/b/one";
  EXPECT_EQ(neighbour_move_kind(slot, "/b/one"), NeighbourMoveKind::Nothing) << "no book this way";
  EXPECT_EQ(neighbour_move_kind(slot, "/b/two"), NeighbourMoveKind::Wait) << "an answer for another container";
  slot.neighbour = NeighbourBook{"/b/locked.cbz", std::nullopt};
  EXPECT_EQ(neighbour_move_kind(slot, "/b/one"), NeighbourMoveKind::Password);
  slot.neighbour = book("/b/empty", 0);
  // An empty page list gives nothing to show, so the move does nothing. A missing list, as in the
  // locked book above, asks for the password instead.
  EXPECT_EQ(neighbour_move_kind(slot, "/b/one"), NeighbourMoveKind::Nothing);
  slot.neighbour = book("/b/two", 3);
  EXPECT_EQ(neighbour_move_kind(slot, "/b/one"), NeighbourMoveKind::Install);
}

TEST(NeighbourSlots, PreviewPagesNearEitherEnd) {
  NeighbourListing listing;
  listing.slots[1] = {"/b/one", book("/b/two", 3), "/b", std::nullopt, std::nullopt};
  listing.slots[0] = {"/b/one", book("/b/zero", 3), "/b", std::nullopt, std::nullopt};
  const auto names = [](const std::vector<PageSource>& pages) {
    std::vector<std::string> out;
    for (const PageSource& p : pages) out.push_back(std::get<FilePage>(p).path);
    return out;
  };
  struct Case {
    uint64_t index, count;
    bool forward;
    std::vector<std::string> want;
  };
  // Forward previews start when index + 3 reaches the last index: with 10 pages, 6 gives 9 and
  // counts, 5 gives 8 and does not. Backward previews start at index 3 or below and take the
  // neighbour's pages from its end, last page first. A book with no pages has no last index and
  // gives none.
  const Case cases[] = {
      {6, 10, true, {"/b/two/0.png", "/b/two/1.png"}},  // 6 + 3 = the last index 9
      {5, 10, true, {}},
      {3, 10, false, {"/b/zero/2.png", "/b/zero/1.png"}},
      {4, 10, false, {}},
      {0, 1, true, {"/b/two/0.png", "/b/two/1.png"}},
      {0, 0, true, {}},
  };
  for (const Case& c : cases) {
    // The trace number identifies the row: index 6 of 10 pages prints 610.
    SCOPED_TRACE(c.index * 100 + c.count);
    EXPECT_EQ(names(neighbour_preview_pages(listing, "/b/one", c.index, c.count, c.forward)), c.want);
  }
  EXPECT_TRUE(neighbour_preview_pages(listing, "/b/other", 9, 10, true).empty()) << "an answer for another book";
  listing.slots[1].neighbour = book("/b/two", 1);
  // At most two pages are offered, and a neighbour with a single page gives just that one.
  EXPECT_EQ(names(neighbour_preview_pages(listing, "/b/one", 9, 10, true)), std::vector<std::string>{"/b/two/0.png"});
  listing.slots[1].neighbour = NeighbourBook{"/b/locked.cbz", std::nullopt};
  EXPECT_TRUE(neighbour_preview_pages(listing, "/b/one", 9, 10, true).empty());
}

}  // namespace neighbour_books_test
}  // namespace velk::app
