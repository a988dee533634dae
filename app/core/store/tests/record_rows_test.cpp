/*
 * Checks the helpers for tab-separated record text: splitting it into lines, fields and rows,
 * reading numbers, converting times, and cleaning fields before they are written. It also covers
 * how a page source becomes a book's key and container path.
 */
#include <gtest/gtest.h>

#include <memory>

#include "app/core/book/archive_book.h"
#include "app/core/store/record_rows.h"

namespace velk::app {
namespace record_rows_test {

using Lines = std::vector<std::string_view>;

TEST(RecordRows, Lines) {
  // LF ends a line, and a CR goes only when it stands right before that LF. The final LF adds no
  // empty line, but an empty line between two LFs is kept.
  EXPECT_EQ(record_lines("a\r\nb\nc"), (Lines{"a", "b", "c"}));
  EXPECT_EQ(record_lines("a\n"), (Lines{"a"}));
  EXPECT_EQ(record_lines("a\rb\n\n"), (Lines{"a\rb", ""}));
  EXPECT_EQ(record_lines("a\r"), (Lines{"a\r"}));
  EXPECT_TRUE(record_lines("").empty());
}

TEST(RecordRows, Numbers) {
  struct Case {
    const char* field;
    std::optional<uint64_t> value;
  };
  // One leading plus and leading zeros are accepted. The largest 64-bit value still fits, and one
  // more is refused instead of wrapping round to 0.
  const Case cases[] = {
      {"7", 7},
      {"+7", 7},
      {"007", 7},
      {"18446744073709551615", UINT64_MAX},
      {"18446744073709551616", std::nullopt},
      {"99999999999999999999", std::nullopt},
      {"-1", std::nullopt},
      {"+", std::nullopt},
      {"", std::nullopt},
      {"1 2", std::nullopt},
      {" 1", std::nullopt},
      {"1a", std::nullopt},
      {"++1", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_record_number(c.field), c.value) << c.field;
}

TEST(RecordRows, FieldsAndRows) {
  // The count is both the least number of fields and the number returned, so longer rows are cut
  // to fit.
  EXPECT_EQ(record_fields("k\tp\t9\textra\tmore", 3), std::optional<Lines>(Lines{"k", "p", "9"}));
  EXPECT_FALSE(record_fields("k\tp", 3));
  EXPECT_FALSE(record_fields("\tp\t9", 3));
  EXPECT_FALSE(record_fields("# key\tpage", 2));
  EXPECT_FALSE(record_fields("", 1));
  const std::string text = "# key\tpage\r\nk1\tp1\r\n\r\n#note\r\nk2\tp2\textra\r\nk3\r\n";
  const auto rows = record_rows(text, 2);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0], (Lines{"k1", "p1"}));
  EXPECT_EQ(rows[1], (Lines{"k2", "p2"}));
}

TEST(RecordRows, Times) {
  EXPECT_EQ(file_time_to_unix_ms(0), 0u);
  EXPECT_EQ(file_time_to_unix_ms(116444736000000000ull - 1), 0u);
  EXPECT_EQ(file_time_to_unix_ms(116444736000000000ull), 0u);
  // The input counts steps of 100 ns, 10,000 to a millisecond. The extra 9,999 is short of one
  // more, so the result stays 1234. Times before 1970 give 0 instead of wrapping below zero.
  EXPECT_EQ(file_time_to_unix_ms(116444736000000000ull + 10'000 * 1234 + 9'999), 1234u);
  EXPECT_GT(record_time_now(), 1'700'000'000'000ull);
}

TEST(RecordRows, TextFieldsAndHeader) {
  // CR and LF become a space each, hence the two spaces before "c".
  EXPECT_EQ(record_text_field("a\tb\r\nc"), "a b  c");
  EXPECT_EQ(record_header({"key", "page", "time"}), "# key\tpage\ttime\r\n");
}

TEST(RecordRows, BookKeysAndContainers) {
  // Pages of one folder share a key whatever their file names, and the folder's case doesn't
  // matter. A subfolder is another book.
  EXPECT_EQ(book_key(PageSource{FilePage{"C:\\Books\\A\\1.jpg"}}), book_key(PageSource{FilePage{"c:\\books\\a\\2.png"}}));
  EXPECT_NE(book_key(PageSource{FilePage{"C:\\Books\\A\\1.jpg"}}), book_key(PageSource{FilePage{"C:\\Books\\A\\B\\1.jpg"}}));
  EXPECT_EQ(book_key(PageSource{FilePage{"1.jpg"}}), "dir:cbf29ce484222325");
  auto book = std::make_shared<ArchiveBook>();
  book->path = "D:\\x\\book.zip";
  book->identity = 0xabc;
  const PageSource archive_page = ArchivePage{book, 0};
  // The key is the identity padded to 16 hex digits. The archive's path isn't part of it.
  EXPECT_EQ(book_key(archive_page), "arc:0000000000000abc");
  EXPECT_EQ(page_container_path(archive_page), "D:\\x\\book.zip");
  EXPECT_EQ(page_container_path(PageSource{FilePage{"C:\\Books\\A\\1.jpg"}}), "C:\\Books\\A");
  EXPECT_EQ(page_container_path(PageSource{FilePage{"1.jpg"}}), "");
  EXPECT_EQ(page_container_path(PageSource{MemorySource{}}), "");
}

}  // namespace record_rows_test
}  // namespace velk::app
