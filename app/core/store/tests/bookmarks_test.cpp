/*
 * Checks the bookmark list as tab-separated text and as a stored file: parsing and writing rows,
 * adding and removing a page, and moving the file to another folder. The text tests build rows in
 * memory and pin down order, duplicates and the limit of 500. The file tests work in a scratch
 * folder and read the disk directly, since a toggle or a move has written its result by the time
 * it returns.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/core/store/bookmarks.h"
#include "app/core/store/stored_files.h"
#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace bookmarks_test {

using testing::ScratchFolder;

constexpr char kHeader[] = "# key\tpage\tnumber\ttime\tpath\r\n";

// The number is fixed at 1 and the path at "p", so rows differ just in what the tests sort and
// match by: key, page and time.
std::string row(std::string_view key, std::string_view page, uint64_t time) {
  return std::string(key) + "\t" + std::string(page) + "\t1\t" + std::to_string(time) + "\tp\r\n";
}

std::vector<uint64_t> times_of(const std::vector<Bookmark>& list) {
  std::vector<uint64_t> t;
  for (const Bookmark& b : list) t.push_back(b.time);
  return t;
}

// A missing file reads as an empty text, not as "<unreadable>", so tests for absence use
// `os::file_exists` instead.
std::string file_text(const std::string& path) {
  auto text = read_text_file(path);
  return text ? text->text : "<unreadable>";
}

TEST(Bookmarks, Header) {
  // 27 visible characters and tabs plus CR and LF; an empty list is still written with this line.
  EXPECT_EQ(std::string_view(kHeader).size(), 27u + 2u);
  EXPECT_EQ(serialize_bookmarks({}), kHeader);
}

TEST(Bookmarks, NewestFirstStableAndDeduplicated) {
  EXPECT_EQ(times_of(parse_bookmark_lines(row("k", "a", 3) + row("k", "b", 9) + row("k", "c", 5))),
            (std::vector<uint64_t>{9, 5, 3}));
  // Key and page together identify a bookmark; of two rows for the same page the newer time, 9, is
  // kept.
  const auto dup = parse_bookmark_lines(row("k", "a", 3) + row("k", "a", 9));
  ASSERT_EQ(dup.size(), 1u);
  EXPECT_EQ(dup[0].time, 9u);
  // Rows with equal times keep the order they have in the text.
  const auto equal = parse_bookmark_lines(row("k", "first", 4) + row("k", "second", 4) + row("j", "first", 4));
  ASSERT_EQ(equal.size(), 3u);
  EXPECT_EQ(equal[0].page, "first");
  EXPECT_EQ(equal[1].page, "second");
  EXPECT_EQ(equal[2].key, "j");  // same page name, another book
}

TEST(Bookmarks, Rows) {
  struct Case {
    const char* text;
    bool read;
  };
  // An empty page name, an empty path and a surplus sixth column are accepted. A row is left out
  // when it has fewer than five columns, an empty key, a number or time that is not plain digits,
  // or a leading "#", which marks the header.
  const Case cases[] = {
      {"k\tp\t3\t9\tC:\\b", true},    {"k\t\t3\t9\t", true},       {"k\tp\t3\t9\tC\textra", true},
      {"k\tp\t\t9\tC", false},        {"k\tp\t-3\t9\tC", false},   {"k\tp\t3\t9", false},
      {"\tp\t3\t9\tC", false},        {"k\tp\t3\tx\tC", false},    {"#k\tp\t3\t9\tC", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_bookmark_lines(c.text).size(), c.read ? 1u : 0u) << c.text;
  // The line ending must not become part of the last column, the path.
  const auto read = parse_bookmark_lines("k\tp\t3\t9\tC:\\b\r\n");
  EXPECT_EQ(read[0], (Bookmark{"k", "p", 3, 9, "C:\\b"}));
  EXPECT_EQ(parse_bookmark_lines(serialize_bookmarks(read)), read);
}

// The times run from 1000 to 1599. Sorting comes before the cut, so the 100 oldest go although
// they stand first in the text, and 1100 is the last one kept.
TEST(Bookmarks, SixHundredReadAsTheNewest500) {
  std::string text;
  for (uint64_t i = 0; i < 600; ++i) text += row("k", "p" + std::to_string(i), 1000 + i);
  const auto list = parse_bookmark_lines(text);
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.front().time, 1599u);
  EXPECT_EQ(list.back().time, 1100u);
}

TEST(Bookmarks, Location) {
  // An empty bookmarks folder setting means the configuration folder.
  EXPECT_EQ(bookmarks_file_path("", "/cfg"), "/cfg/bookmarks.tsv");
  EXPECT_EQ(bookmarks_file_path("/marks", "/cfg"), "/marks/bookmarks.tsv");
}

TEST(Bookmarks, ToggleAddsThenRemoves) {
  ScratchFolder dir("bookmarks-toggle");
  const std::string file = dir.path("sub/bookmarks.tsv");
  // The index counts from 0 and the stored number from 1, so index 6 becomes page 7.
  const BookmarkTarget page{FilePage{"C:\\B\\07.jpg"}, 6};
  auto added = toggle_bookmarks(file, {&page, 1}, 50);
  ASSERT_TRUE(added.ok());
  ASSERT_EQ(added->size(), 1u);
  EXPECT_EQ((*added)[0].message, kBookmarkAdded);
  EXPECT_EQ((*added)[0].number, 7u);
  // The file's path is split: its name becomes the page and its folder the path column.
  EXPECT_EQ(read_bookmarks(file), (std::vector<Bookmark>{{book_key(page.page), "07.jpg", 7, 50, "C:\\B"}}));
  auto removed = toggle_bookmarks(file, {&page, 1}, 60);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ((*removed)[0].message, kBookmarkRemoved);
  // Removing the last bookmark leaves a file with just the header; the file itself is not deleted.
  EXPECT_EQ(file_text(file), kHeader);
  EXPECT_FALSE(os::file_exists(dir.path("sub/bookmarks.tmp")));
}

TEST(Bookmarks, ToggleOnAFullListKeeps500) {
  ScratchFolder dir("bookmarks-full");
  std::string text = kHeader;
  for (uint64_t i = 0; i < 600; ++i) text += row("k", "p" + std::to_string(i), 1000 + i);
  // The file holds more rows than the limit, so the toggle starts from the newest 500, times 1100
  // to 1599.
  ASSERT_TRUE(save_file_atomically(dir.path("bookmarks.tsv"), std::vector<uint8_t>(text.begin(), text.end())));
  const BookmarkTarget page{FilePage{"C:\\B\\new.jpg"}, 0};
  ASSERT_TRUE(toggle_bookmarks(dir.path("bookmarks.tsv"), {&page, 1}, 5000).ok());
  const auto list = read_bookmarks(dir.path("bookmarks.tsv"));
  ASSERT_EQ(list.size(), 500u);
  EXPECT_EQ(list.front().page, "new.jpg");
  // The new bookmark at 5000 makes 501, so the oldest, 1100, drops out and 1101 is now last.
  EXPECT_EQ(list.back().time, 1101u);
}

// A folder in the file's place makes the read fail. Taking that for an empty list would let a
// toggle replace the user's bookmarks with a single row, so the toggle has to return the error.
TEST(Bookmarks, UnreadableFileFailsTheToggleAndStays) {
  ScratchFolder dir("bookmarks-unreadable");
  ASSERT_TRUE(dir.run_here("mkdir bookmarks.tsv && touch bookmarks.tsv/inside"));
  const BookmarkTarget page{FilePage{"C:\\B\\1.jpg"}, 0};
  EXPECT_FALSE(toggle_bookmarks(dir.path("bookmarks.tsv"), {&page, 1}, 5).ok());
  EXPECT_TRUE(dir.run_here("test -d bookmarks.tsv && test -f bookmarks.tsv/inside"));
}

// A page held in memory has no path to find it by later. The toggle succeeds with no changes and
// does not even create the file.
TEST(Bookmarks, MemoryPagesAreNotBookmarked) {
  ScratchFolder dir("bookmarks-memory");
  const BookmarkTarget page{MemorySource{std::make_shared<MemoryPage>()}, 0};
  auto changes = toggle_bookmarks(dir.path("bookmarks.tsv"), {&page, 1}, 5);
  ASSERT_TRUE(changes.ok());
  EXPECT_TRUE(changes->empty());
  EXPECT_FALSE(os::file_exists(dir.path("bookmarks.tsv")));
}

TEST(Bookmarks, Move) {
  ScratchFolder dir("bookmarks-move");
  // The contents are no bookmark rows, so finding them unchanged after a move shows that the bytes
  // are copied as they are.
  ASSERT_TRUE(dir.run_here("mkdir old held && printf 'old' > old/bookmarks.tsv && printf 'held' > held/bookmarks.tsv"));
  const std::string current = dir.path("old/bookmarks.tsv");
  // A folder that already holds bookmarks keeps them; the old file stays.
  ASSERT_TRUE(move_bookmarks_file(current, dir.path("held")).ok());
  EXPECT_EQ(file_text(dir.path("held/bookmarks.tsv")), "held");
  EXPECT_EQ(file_text(current), "old");
  // Copied, with missing folders made, through the temporary sibling.
  ASSERT_TRUE(move_bookmarks_file(current, dir.path("new/deeper")).ok());
  EXPECT_EQ(file_text(dir.path("new/deeper/bookmarks.tsv")), "old");
  EXPECT_FALSE(os::file_exists(dir.path("new/deeper/bookmarks.tmp")));
  EXPECT_EQ(file_text(current), "old");
  // The same folder, written another way: nothing happens.
  ASSERT_TRUE(move_bookmarks_file(current, dir.path("old/.")).ok());
  // No bookmarks yet: success, and no file made.
  ASSERT_TRUE(move_bookmarks_file(dir.path("none/bookmarks.tsv"), dir.path("empty")).ok());
  EXPECT_FALSE(os::file_exists(dir.path("empty/bookmarks.tsv")));
  // A copy that cannot be made leaves no bookmarks file to adopt later.
  ASSERT_TRUE(dir.run_here("printf x > blocker"));
  // "blocker" is a file, so no folder can be made beneath it and the move must report the failure.
  EXPECT_FALSE(move_bookmarks_file(current, dir.path("blocker/sub")).ok());
  // A temporary file left by an interrupted copy does not count as bookmarks already held there;
  // the move goes ahead and writes the full text.
  ASSERT_TRUE(dir.run_here("mkdir ro && printf partial > ro/bookmarks.tmp"));
  ASSERT_TRUE(move_bookmarks_file(current, dir.path("ro")).ok());
  EXPECT_EQ(file_text(dir.path("ro/bookmarks.tsv")), "old");
}

}  // namespace bookmarks_test
}  // namespace velk::app
