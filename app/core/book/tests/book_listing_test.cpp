/*
 * Checks how a folder, or an archive that holds archives, becomes an ordered list of books, and
 * how a step of -1 or 1 moves from one book in that list to the next that can be shown. The tests
 * compare whole paths built from a fixture root, so order counts as much as content. Listings and
 * passwords outlive a single call: one answer can come from a cache, and another changes once a
 * password has been accepted. The last test uses a book's key to find the page where reading
 * resumes.
 */
#include "app/core/book/book_listing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "app/core/book/password_store.h"
#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace book_listing_test {

using testing::book_fixture;
using testing::page_names;
using testing::ScratchFolder;

// Passwords live in a store shared by the whole process. Emptying it before each test keeps an
// earlier password from opening c.cbz or locked-series.zip unasked, and emptying it afterwards
// keeps this suite from doing the same to others.
class BookListing : public ::testing::Test {
 protected:
  void SetUp() override { clear_password_store(); }
  void TearDown() override { clear_password_store(); }
};

TEST_F(BookListing, AFolderListsItselfThenItsBooks) {
  const std::string shelf = book_fixture("shelf");
  auto listing = list_folder_books(shelf);
  ASSERT_TRUE(listing.ok());
  // The folder, A, b.cbz in natural order (C is empty, c.cbz encrypted);
  // loose images and notes.txt are no books.
  EXPECT_EQ(*listing, (std::vector<std::string>{shelf, shelf + "/A", shelf + "/b.cbz", shelf + "/C",
                                                shelf + "/c.cbz"}));
  // A missing folder is an error, not an empty list; a locked container, further down, gives the
  // empty list instead.
  EXPECT_FALSE(list_folder_books(book_fixture("no such folder")).ok());
}

TEST_F(BookListing, SiblingsStepThroughTheListing) {
  const std::string shelf = book_fixture("shelf");
  // A is at index 1, so one step back reaches index 0, the shelf itself, whose only page is its
  // loose cover.png.
  auto previous = list_sibling_books(shelf, shelf + "/A", -1);
  ASSERT_TRUE(previous);
  EXPECT_EQ(previous->path, shelf);
  ASSERT_FALSE(previous->needs_password());
  EXPECT_EQ(page_names(*previous->pages), std::vector<std::string>{"cover.png"});

  EXPECT_FALSE(list_sibling_books(shelf, shelf, -1));  // no wrapping around
  EXPECT_FALSE(list_sibling_books(shelf, shelf + "/c.cbz", 1));
  // A path that is not in the listing has no position to step from, so the answer is none rather
  // than the first or last book.
  EXPECT_FALSE(list_sibling_books(shelf, shelf + "/elsewhere", 1));

  // The result is spelled as in the listing, with a slash, even though the current book was given
  // with a backslash.
  auto next = list_sibling_books(shelf, shelf + "\\A", 1);  // found as a path
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, shelf + "/b.cbz");
  EXPECT_EQ(next->pages->size(), 5u);
}

TEST_F(BookListing, AnEncryptedNeighbourStopsTheWalk) {
  const std::string shelf = book_fixture("shelf");
  // C has no images and is passed over; c.cbz asks for its password.
  auto next = list_sibling_books(shelf, shelf + "/b.cbz", 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(next->path, shelf + "/c.cbz");
  EXPECT_TRUE(next->needs_password());
}

TEST_F(BookListing, AnArchiveOfArchivesListsItsNestedBooks) {
  const std::string zip = book_fixture("series.zip");
  auto listing = list_folder_books(zip);
  ASSERT_TRUE(listing.ok());
  // No pages of its own: only the nested books.
  EXPECT_EQ(*listing, (std::vector<std::string>{zip + "/v1.cbz", zip + "/v2.cbz", zip + "/v10.cbz"}));
  // Natural order puts v10 after v2, where plain text order would put it between v1 and v2. The
  // page name page10.png shows that v10 was really opened.
  auto next = list_sibling_books(zip, zip + "/v2.cbz", 1);
  ASSERT_TRUE(next);
  EXPECT_EQ(page_names(*next->pages), std::vector<std::string>{"page10.png"});

  // An archive with pages of its own comes first in its listing, as a folder does. A nested book
  // keeps its inner folder in the path.
  const std::string mixed = book_fixture("mixed.zip");
  listing = list_folder_books(mixed);
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(*listing, (std::vector<std::string>{mixed, mixed + "/series/v1.cbz"}));
}

TEST_F(BookListing, AContainerThatNeedsAPasswordIsListedAgainOnceItOpens) {
  const std::string zip = book_fixture("locked-series.zip");
  auto before = list_folder_books(zip);
  ASSERT_TRUE(before.ok());
  // Needing a password is not a failure here: the call succeeds with nothing in the list. The same
  // call must give two books once the password is known, so this empty answer must not stick.
  EXPECT_TRUE(before->empty());
  const PasswordOutcome opened = open_book_with_password(zip, archive::Secret("fixture-pass"));
  ASSERT_EQ(opened.kind, PasswordOutcome::Kind::Opened) << opened.message;
  EXPECT_EQ(page_names(opened.book.pages), std::vector<std::string>{"page1.png"});  // v1.cbz
  auto after = list_folder_books(zip);
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after, (std::vector<std::string>{zip + "/v1.cbz", zip + "/v2.cbz"}));
}

TEST_F(BookListing, TheListingIsCachedUntilTheFolderChanges) {
  ScratchFolder dir("book-listing-cache");
  // The folder's time is set after mkdir, because creating B changes it. The two entries are the
  // folder itself and B.
  ASSERT_TRUE(dir.run_here("mkdir B && touch -d '2020-01-01' ."));
  auto first = list_folder_books(dir.path());
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(first->size(), 2u);
  // A change that leaves the folder's time alone is not seen...
  ASSERT_TRUE(dir.run_here("mkdir D && touch -d '2020-01-01' ."));
  // Three entries are on disk by now, so a 2 can only be the remembered answer.
  EXPECT_EQ(list_folder_books(dir.path())->size(), 2u);
  // ...a new time is.
  ASSERT_TRUE(dir.run_here("touch ."));
  EXPECT_EQ(list_folder_books(dir.path())->size(), 3u);
}

TEST_F(BookListing, ResumePosition) {
  auto book = open_book_path(book_fixture("folder"));
  ASSERT_TRUE(book.ok());
  // The history is keyed by book, not by page: any page of the folder gives the same key, so the
  // first one will do.
  const std::string key = book_key(book->pages[0]);
  struct Case {
    const char* what;
    BookHistory history;
    uint64_t want;
  } cases[] = {
      {"remembered page", {{key, {"page2.png", false}}}, 2},
      {"finished book", {{key, {"page2.png", true}}}, 0},
      {"page gone", {{key, {"page3.png", false}}}, 0},
      {"name differs in case", {{key, {"PAGE2.png", false}}}, 0},
      {"unknown book", {{"dir:0000000000000000", {"page2.png", false}}}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(resume_page_index(book->pages, c.history), c.want);
  }
  // With no pages there is no first page to take a key from, and the answer must still be index 0.
  EXPECT_EQ(resume_page_index({}, cases[0].history), 0u);
}

}  // namespace book_listing_test
}  // namespace velk::app
