// The program's extension table and the pick of the extensions a
// command-line list names; the in-memory archive test against the file test.
#include "app/core/process/file_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/core/book/book_open.h"
#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace file_types_test {

// Calls next_listed_extension until it gives nothing. The loop ends because each call moves the
// span past its match; the span is a copy here, so the caller's table is left whole.
std::vector<std::string> listed(std::string_view list, std::span<const std::string> table) {
  std::vector<std::string> out;
  while (const auto e = next_listed_extension(list, table)) out.emplace_back(*e);
  return out;
}

TEST(FileTypes, TableIsBooksThenTheImageClasses) {
  const std::vector<std::string>& table = program_extensions();
  // Stops the test on a short table, since the reads up to index 7 below would run past its end.
  // The sum is 108 entries.
  ASSERT_GE(table.size(), 7u + 29 + 47 + 25);
  EXPECT_EQ(std::vector<std::string>(table.begin(), table.begin() + 7),
            (std::vector<std::string>{"7z", "cb7", "cbr", "cbt", "cbz", "rar", "zip"}));
  EXPECT_EQ(table[7], "apng");  // class 0 starts, sorted
  EXPECT_EQ(table.size(), 7u + 29 + 47 + 25);
  EXPECT_EQ(table.back(), "x3f");
}

// An item matches whole and by exact case. Leading dots are dropped, so ".cbz" and "..zip" match,
// but a trailing dot or a space is kept, so "cbz." and "cbt " do not. Repeats give one result
// because the walk goes over the table, not the list.
TEST(FileTypes, NextListedExtension) {
  const std::vector<std::string>& table = program_extensions();
  struct Case {
    const char* list;
    std::vector<std::string> want;
  } cases[] = {
      {".cbz,,..zip, CBR,cbt ,cbz", {"cbz", "zip"}},
      {"jpg,cbz", {"cbz", "jpg"}},  // table order, not list order
      {"", {}},
      {",,,", {}},
      {"...", {}},
      {"JPG", {}},
      {"cbz.", {}},
      {"x3f,7z", {"7z", "x3f"}},
      {"png,png,.png", {"png"}},
  };
  for (const Case& c : cases) EXPECT_EQ(listed(c.list, table), c.want) << c.list;
}

TEST(FileTypes, NextListedExtensionGoesOnWhereItStopped) {
  const std::vector<std::string> table = {"a", "b", "c", "b"};
  std::span<const std::string> rest = table;
  EXPECT_EQ(next_listed_extension("b,c", rest), "b");
  // The match at index 1 leaves the span starting at index 2.
  EXPECT_EQ(rest.size(), 2u);
  EXPECT_EQ(next_listed_extension("b,c", rest), "c");
  // The "a" at index 0 is already behind, so the search runs through the last "b" and uses up the
  // span.
  EXPECT_EQ(next_listed_extension("a", rest), std::nullopt);
  EXPECT_TRUE(rest.empty());
}

TEST(ArchiveBytes, AgreesWithTheFileTest) {
  for (const char* name : {"book.cbz", "book.cb7", "book.cbt", "bsd.tar", "x", "x.cbz", "empty.tar", "zeros.bin",
                           "src/pages/page1.png", "src/multi.tif", "locked.cb7"}) {
    const std::string path = testing::book_fixture(name);
    const auto bytes = os::read_file(path);
    ASSERT_TRUE(bytes) << name;
    // Only agreement is checked here, whichever the answer; the checks after the loop pin one
    // fixture to true and one to false, so two tests that always gave the same answer would not
    // pass.
    EXPECT_EQ(is_archive_bytes(*bytes), is_archive_file(path)) << name;
  }
  EXPECT_TRUE(is_archive_bytes(os::read_file(testing::book_fixture("book.cbz")).value()));
  EXPECT_FALSE(is_archive_bytes(os::read_file(testing::book_fixture("x.cbz")).value()));
  EXPECT_FALSE(is_archive_bytes({}));
  const std::vector<uint8_t> mz = {'M', 'Z', 0, 0};
  EXPECT_FALSE(is_archive_bytes(mz));
}

}  // namespace file_types_test
}  // namespace velk::app
