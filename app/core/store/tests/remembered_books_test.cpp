/*
 * Checks the table that keeps each book's solo pages and its chosen mode and cover. Rows are
 * parsed, ordered and written back. A merge keeps the later time, while remembering a book
 * replaces its entry outright. Saving and clearing first take in the rows on disk and then queue
 * the new text on a channel, which the tests inspect. When the file can't be read, both leave it
 * alone.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/core/book/archive_book.h"
#include "app/core/store/remembered_books.h"
#include "app/core/tests/book_fixtures.h"
#include "app/core/tests/saved_requests.h"

namespace velk::app {
namespace remembered_books_test {

using testing::ScratchFolder;
using testing::request_text;
using testing::sent_requests;

// A row needs just the first three columns. Rows without the last three still load, with those
// values unset.
constexpr char kHeader[] = "# key\ttime\tpath\tsolo\tmode\tcover\r\n";

TEST(RememberedBooks, HeaderIsThirtyOneBytes) {
  EXPECT_EQ(serialize_books({}), kHeader);
  EXPECT_EQ(std::string_view(kHeader).size(), 31u + 2u);
}

TEST(RememberedBooks, ParseRows) {
  struct Case {
    const char* row;
    bool read;
    std::vector<std::string> solo;
    std::optional<BookMode> mode;
    std::optional<bool> cover;
  };
  // Solo names are separated by the byte 0x1f, and empty names between separators are dropped.
  // Mode and cover must match exactly: "RTL", "On" or "double" leave the value unset but keep the
  // row. A bad time or an empty key drops the whole row. The string literals are split after \x1f
  // because a following "a" or "b" would be read as part of the hex escape.
  const Case cases[] = {
      {"k\t5\tC:\\b", true, {}, std::nullopt, std::nullopt},
      {"k\t5\t", true, {}, std::nullopt, std::nullopt},
      {"k\t5\tp\ta\x1f\x1f" "b\x1f\trtl\t-", true, {"a", "b"}, BookMode::TwoPagesRtl, std::nullopt},
      {"k\t5\tp\t\x1f" "a\tltr\ton\textra", true, {"a"}, BookMode::TwoPagesLtr, true},
      {"k\t5\tp\t\tsingle\toff", true, {}, BookMode::Single, false},
      {"k\t5\tp\t\twebtoon", true, {}, BookMode::Webtoon, std::nullopt},
      {"k\t5\tp\t\tRTL\tOn", true, {}, std::nullopt, std::nullopt},
      {"k\t5\tp\t\tdouble\tyes", true, {}, std::nullopt, std::nullopt},
      {"k\t5", false, {}, std::nullopt, std::nullopt},
      {"\t5\tp", false, {}, std::nullopt, std::nullopt},
      {"k\t-5\tp", false, {}, std::nullopt, std::nullopt},
      {"k\t\tp", false, {}, std::nullopt, std::nullopt},
      {"# k\t5\tp", false, {}, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    const BooksMap books = parse_books(std::string(c.row) + "\r\n");
    // Stops here on a wrong count, since at("k") below would throw if the row was missing.
    ASSERT_EQ(books.size(), c.read ? 1u : 0u) << c.row;
    if (!c.read) continue;
    const RememberedBook& b = books.at("k");
    EXPECT_EQ(b.time, 5u);
    EXPECT_EQ(b.solo, c.solo) << c.row;
    EXPECT_EQ(b.mode, c.mode) << c.row;
    EXPECT_EQ(b.cover, c.cover) << c.row;
  }
}

TEST(RememberedBooks, ThreeFieldRowIsWrittenBackWithEmptySoloAndDashes) {
  const BooksMap books = parse_books("k\t5\tC:\\b\r\n");
  // A dash stands for "not set", which keeps it apart from a real choice such as "off". Solo has
  // no dash and is simply empty.
  EXPECT_EQ(serialize_books(books), std::string(kHeader) + "k\t5\tC:\\b\t\t-\t-\r\n");
}

TEST(RememberedBooks, DuplicatesLargerTimeThenFirstRow) {
  // The larger time wins in either order, and on a tie the row that was read first stays.
  EXPECT_EQ(parse_books("k\t7\tnew\nk\t5\told\n").at("k").path, "new");
  EXPECT_EQ(parse_books("k\t5\told\nk\t7\tnew\n").at("k").path, "new");
  EXPECT_EQ(parse_books("k\t5\tfirst\nk\t5\tsecond\n").at("k").path, "first");
}

TEST(RememberedBooks, SerializeNewestFirstKeysBreakTies) {
  BooksMap books;
  remember_book(books, {"b", 5, "p", {}, {}, {}});
  remember_book(books, {"a", 5, "p", {}, {}, {}});
  // A tab or 0x1f inside a solo name is written as a space. Left as it is, "u\x1fv" would come
  // back as two names and the tab would shift the columns.
  remember_book(books, {"c", 9, "p", {"x\ty", "u\x1fv", "w"}, BookMode::Webtoon, false});
  EXPECT_EQ(serialize_books(books), std::string(kHeader) +
                                        "c\t9\tp\tx y\x1fu v\x1fw\twebtoon\toff\r\n"
                                        "a\t5\tp\t\t-\t-\r\n"
                                        "b\t5\tp\t\t-\t-\r\n");
}

TEST(RememberedBooks, RoundTrip) {
  BooksMap books;
  // The two books cover opposite cases: one has solo pages and no cover choice, the other an empty
  // path and a cover choice.
  remember_book(books, {"arc:1", 3, "D:\\x.zip", {"01.jpg", "07.jpg"}, BookMode::TwoPagesRtl, std::nullopt});
  remember_book(books, {"dir:2", 4, "", {}, BookMode::Single, true});
  EXPECT_EQ(parse_books(serialize_books(books)), books);
}

TEST(RememberedBooks, RememberReplacesInsertKeepsNewer) {
  BooksMap books;
  remember_book(books, {"k", 9, "nine", {}, {}, {}});
  // The stored time is 9. An insert with 9 or 8 changes nothing, and 10 replaces the entry, so a
  // merge needs a strictly later time.
  insert_book_record(books, {"k", 9, "equal", {}, {}, {}});
  insert_book_record(books, {"k", 8, "older", {}, {}, {}});
  EXPECT_EQ(books.at("k").path, "nine");
  insert_book_record(books, {"k", 10, "newer", {}, {}, {}});
  EXPECT_EQ(books.at("k").path, "newer");
  // Remembering replaces even a later entry (1 over 10), so what the user just did counts although
  // the clock was set back.
  remember_book(books, {"k", 1, "remembered", {}, {}, {}});
  EXPECT_EQ(books.at("k").path, "remembered");
}

TEST(RememberedBooks, MakeRecord) {
  const PageSource page = FilePage{"C:\\Books\\A\\01.jpg"};
  // The solo names are given out of order and are expected sorted in the record.
  const auto record = make_book_record(page, {"b.jpg", "a.jpg"}, std::nullopt, BookMode::TwoPagesRtl, 42);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->key, book_key(page));
  EXPECT_EQ(record->path, "C:\\Books\\A");
  EXPECT_EQ(record->time, 42u);
  EXPECT_EQ(record->solo, (std::vector<std::string>{"a.jpg", "b.jpg"}));
  // The mode is recorded only together with a cover choice. The next record passes one and keeps
  // its mode.
  EXPECT_FALSE(record->mode);  // no cover, no mode
  const auto with_cover = make_book_record(page, {}, true, BookMode::Webtoon, 42);
  EXPECT_EQ(with_cover->mode, BookMode::Webtoon);
  auto memory = std::make_shared<MemoryPage>();
  // A page held in memory has no folder or archive to remember, so no record is made.
  EXPECT_FALSE(make_book_record(PageSource{MemorySource{memory}}, {}, true, BookMode::Single, 1));
}

TEST(RememberedBooks, SaveMergesTheFileOnDisk) {
  ScratchFolder dir("books-save");
  // "a" is newer on disk (9 against 5) and "b" in memory (5 against 1). "c" exists only on disk
  // and "m" only in memory, so both must survive the merge.
  ASSERT_TRUE(dir.run_here("printf 'a\\t9\\tdisk\\t\\tltr\\ton\\r\\nb\\t1\\tdisk\\r\\nc\\t3\\tdisk\\r\\n' > books.tsv"));
  BooksMap books;
  remember_book(books, {"a", 5, "memory", {}, {}, {}});
  remember_book(books, {"b", 5, "memory", {}, {}, {}});
  remember_book(books, {"m", 2, "memory", {}, {}, {}});
  SaveChannel channel;
  save_books_file(&channel, dir.path(), books);
  EXPECT_EQ(books.at("a").path, "disk");
  EXPECT_EQ(books.at("b").path, "memory");
  EXPECT_EQ(books.at("c").path, "disk");
  EXPECT_EQ(books.at("m").path, "memory");
  const auto sent = sent_requests(channel);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].path, dir.path("books.tsv"));
  // The merged map and the queued text must agree, so memory doesn't lag behind what is going to
  // be written.
  EXPECT_EQ(request_text(sent[0]), serialize_books(books));
}

TEST(RememberedBooks, UnreadableFileIsNotReplaced) {
  ScratchFolder dir("books-unreadable");
  ASSERT_TRUE(dir.run_here("mkdir books.tsv"));
  BooksMap books;
  remember_book(books, {"a", 5, "memory", {}, BookMode::Single, true});
  SaveChannel channel;
  save_books_file(&channel, dir.path(), books);
  // Clearing needs the merge as much as saving does, so it fails as a whole: nothing is queued and
  // the layout in memory is kept.
  EXPECT_FALSE(clear_remembered_layouts(&channel, dir.path(), books, 99));
  EXPECT_TRUE(sent_requests(channel).empty());
  EXPECT_EQ(books.at("a").mode, BookMode::Single);
}

TEST(RememberedBooks, ClearingKeepsSoloPagesAndTakesTheTime) {
  ScratchFolder dir("books-clear");
  // "d" is on disk and not in memory. Clearing has to merge first, or this book would keep its
  // mode in the file.
  ASSERT_TRUE(dir.run_here("printf 'd\\t3\\tp\\ts1\\trtl\\t-\\r\\n' > books.tsv"));
  BooksMap books;
  remember_book(books, {"a", 5, "p", {"x"}, BookMode::Single, true});
  remember_book(books, {"s", 6, "p", {"y"}, std::nullopt, std::nullopt});
  SaveChannel channel;
  ASSERT_TRUE(clear_remembered_layouts(&channel, dir.path(), books, 100));
  // The cleared entry takes the time 100, so it wins over an older row with the old layout when
  // the two are merged later.
  EXPECT_EQ(books.at("a"), (RememberedBook{"a", 100, "p", {"x"}, {}, {}}));
  EXPECT_EQ(books.at("d"), (RememberedBook{"d", 100, "p", {"s1"}, {}, {}}));
  EXPECT_EQ(books.at("s").time, 6u);  // had nothing to clear
  const auto sent = sent_requests(channel);
  ASSERT_EQ(sent.size(), 1u);
  // "a" and "d" now share the time 100 and are ordered by key, and "s" follows with its untouched
  // 6.
  EXPECT_EQ(request_text(sent[0]), std::string(kHeader) +
                                       "a\t100\tp\tx\t-\t-\r\n"
                                       "d\t100\tp\ts1\t-\t-\r\n"
                                       "s\t6\tp\ty\t-\t-\r\n");
}

}  // namespace remembered_books_test
}  // namespace velk::app
