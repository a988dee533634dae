/*
 * Checks how a page is identified, whether it is a file, an archive entry or an image in memory:
 * when two are equal, what name is shown, and which key stands for its book. Further tests cover
 * the extension rules that decide which names count as images, and the path helpers behind the
 * comparisons. The small builders at the top make archive books and memory pages without touching
 * the disk. The extension settings are shared by the whole process and have to be put back after a
 * change.
 */
#include "app/core/book/page_source.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"

namespace velk::app {
namespace page_source_test {

// Builds an archive book in which every entry is a page. Two calls give separate objects with the
// same default identity, which is how a second opening of one archive is imitated.
std::shared_ptr<const ArchiveBook> book_at(std::string path, std::vector<std::string> names, uint64_t identity = 7) {
  auto book = std::make_shared<ArchiveBook>();
  book->path = std::move(path);
  for (std::string& n : names) {
    // Before the entry is added, size() is the index it is about to get. With the two pushes
    // swapped, each page would point one past its entry.
    book->page_entries.push_back(book->entries.size());
    book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, book->entries.size(), std::move(n), 0});
  }
  book->identity = identity;
  return book;
}

std::string fmt_hex(uint64_t v) {
  // Sixteen hex digits and the closing zero byte.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(v));
  return text;
}

PageSource memory(uint64_t id, std::string name = "clip") {
  auto page = std::make_shared<MemoryPage>();
  page->id = id;
  page->name = std::move(name);
  return MemorySource{page};
}

TEST(PageSource, EqualityComparesPathsComponentByComponent) {
  const auto a = book_at("C:\\b\\book.zip", {"p1.png", "p2.png"});
  // The same path is written with other separators and lives in another object, so equality can
  // rest neither on the text nor on the pointer.
  const auto a_again = book_at("C:/b//book.zip/", {"p1.png", "p2.png"});  // a second opening
  struct Case {
    const char* what;
    PageSource x, y;
    bool equal;
  } cases[] = {
      {"separators", FilePage{"a\\b"}, FilePage{"a/b"}, true},
      {"doubled and trailing", FilePage{"/x//y/"}, FilePage{"/x/y"}, true},
      {"letter case counts", FilePage{"/x/Y"}, FilePage{"/x/y"}, false},
      {"absolute is not relative", FilePage{"/x"}, FilePage{"x"}, false},
      {"two openings of an archive", ArchivePage{a, 1}, ArchivePage{a_again, 1}, true},
      {"another page", ArchivePage{a, 0}, ArchivePage{a, 1}, false},
      {"memory by id", memory(3, "a"), memory(3, "b"), true},
      {"other id", memory(3), memory(4), false},
      {"kinds differ", FilePage{"C:\\b\\book.zip"}, ArchivePage{a, 0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(page_source_eq(c.x, c.y), c.equal);
    // Each pair is compared both ways round, as equality must not depend on which side comes
    // first.
    EXPECT_EQ(page_source_eq(c.y, c.x), c.equal);
  }
}

TEST(PageSource, NamesOfEachKind) {
  const auto book = book_at("/books/Vol 1.cbz", {"ch1/p01.png"});
  EXPECT_EQ(page_file_name(FilePage{"/books/a/p01.png"}), "p01.png");
  // FF cannot occur in UTF-8, so it is shown as U+FFFD and the rest of the name stays as it is.
  EXPECT_EQ(page_file_name(FilePage{"/books/bad\xFF.png"}), "bad\xEF\xBF\xBD.png");
  EXPECT_EQ(page_file_name(ArchivePage{book, 0}), "ch1/p01.png");
  // Only the last part of the archive's path is put in front, while the entry keeps its inner
  // folder.
  EXPECT_EQ(page_display_name(ArchivePage{book, 0}), "Vol 1.cbz - ch1/p01.png");
  EXPECT_EQ(page_display_name(FilePage{"C:\\x\\y.png"}), "y.png");
  EXPECT_EQ(page_display_name(memory(1, "pasted")), "pasted");
}

TEST(PageSource, BookKeysHashTheLowerCasedFolder) {
  // FNV-1a 64 of "/books/\xC3\xA4" (the folder lower-cased).
  const std::string key = book_key(FilePage{"/Books/\xC3\x84/p1.png"});
  EXPECT_EQ(key, "dir:" + fmt_hex(fnv1a64_text("/books/\xC3\xA4")));
  // Another page and another letter case give the same key, so all pages of a folder share one
  // history entry. The folding goes beyond ASCII.
  EXPECT_EQ(key, book_key(FilePage{"/books/\xC3\xA4/p2.png"}));
  EXPECT_EQ(book_key(FilePage{"p.png"}), "dir:cbf29ce484222325");  // no parent: the empty text
  // Archive and memory keys hash no path. They print the identity or the id as 16 hex digits, so
  // 0xAB becomes 00000000000000ab, and the prefix keeps the kinds apart.
  EXPECT_EQ(book_key(ArchivePage{book_at("/x.cbz", {"a.png"}, 0xAB), 0}), "arc:00000000000000ab");
  EXPECT_EQ(book_key(memory(0x1234)), "mem:0000000000001234");
  EXPECT_EQ(fnv1a64_text("a"), 0xaf63dc4c8601ec8cull);
}

TEST(PageSource, ImageNamesByExtension) {
  struct Case {
    const char* name;
    bool image;
  } cases[] = {
      {"A.PNG", true},     {"a.Png", true},      {"x/y.jpeg", true}, {"c.apng", true}, {".png", false},
      {"a.jpeg ", false},  {"noext", false},     {"..", false},      {"a.txt", false}, {"a.icns", false},
      {"a.pct", false},    {"dir.png/", true},   {"a.", false},
  };
  // The edge cases above: ".png" is a bare name without an extension, the space in "a.jpeg "
  // belongs to its extension, and a trailing slash does not hide the one in "dir.png/".
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_image_file_name(c.name), c.image);
  }
  // The first list hides extensions and the second adds some. Both are matched without regard to
  // letter case, so hiding "jpg" also covers "a.JPG".
  set_extension_settings({"jpg"}, {"pct"});
  EXPECT_FALSE(is_image_file_name("a.JPG"));
  EXPECT_TRUE(is_image_file_name("a.pct"));
  EXPECT_EQ(extension_list_snapshot(ExtensionList::Hidden), std::vector<std::string>{"jpg"});
  EXPECT_EQ(extension_list_snapshot(ExtensionList::Extra), std::vector<std::string>{"pct"});
  // Without this reset, tests that run later in the process would no longer take a .jpg for an
  // image.
  set_extension_settings({}, {});
  EXPECT_TRUE(is_image_file_name("a.jpg"));
  EXPECT_FALSE(is_image_file_name("a.pct"));

  EXPECT_TRUE(extension_in_list("x.TIFF", {"tif", "tiff"}));
  // A name without a dot has no extension, even if the whole name equals an entry of the list.
  EXPECT_FALSE(extension_in_list("tiff", {"tif", "tiff"}));
}

TEST(PageSource, ParseExtensionEntry) {
  // Semicolons, commas and spaces separate entries, leading "*." or "." is dropped, and the second
  // png is ignored as a duplicate. "x-y" fails on its hyphen and "abcdefghijk" on its length of
  // 11, since 10 letters still pass below.
  const auto [accepted, rejected] = parse_extension_entry("*.JPG; .png,,webp png x-y abcdefghijk");
  EXPECT_EQ(accepted, (std::vector<std::string>{"jpg", "png", "webp"}));
  EXPECT_EQ(rejected, (std::vector<std::string>{"x-y", "abcdefghijk"}));

  // The bytes E3 80 80 are the wide space U+3000 and separate entries like a normal one. A
  // repeated "*." is stripped, but an entry with nothing left after that is rejected and returned
  // as it was typed.
  const auto odd = parse_extension_entry("*.*.Raw_1\xE3\x80\x80*. ... \xC3\xA9x abcdefghij");
  EXPECT_EQ(odd.first, (std::vector<std::string>{"raw_1", "abcdefghij"}));
  EXPECT_EQ(odd.second, (std::vector<std::string>{"*.", "...", "\xC3\xA9x"}));
}

TEST(PageSource, AnimatedNames) {
  struct Case {
    const char* name;
    bool animated;
  } cases[] = {{"x.GIF", true}, {"x.avifs", true}, {"x.gif.jpg", false}, {"gif", false}, {"a/b.Webp", true}};
  // Only the name is looked at, and only its last extension: "x.gif.jpg" counts as a jpg.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(page_may_be_animated(FilePage{c.name}), c.animated);
  }
}

TEST(Paths, ParentsJoinsAndComponents) {
  EXPECT_EQ(path_parent("/a/b"), "/a");
  EXPECT_EQ(path_parent("/a"), "/");
  EXPECT_EQ(path_parent("a"), "");
  EXPECT_EQ(path_parent("C:\\b\\x.zip"), "C:\\b");
  // The parent of a file in a drive's root keeps the backslash, as "C:" alone would not name the
  // root.
  EXPECT_EQ(path_parent("C:\\x.zip"), "C:\\");
  EXPECT_EQ(path_parent("a/b//"), "a");
  // A bare file name has an empty parent, which this variant turns into "." so that the result
  // names a folder.
  EXPECT_EQ(parent_or_dot("x.png"), ".");
  // The added separator follows the style of the first part, and the second part is left as it is.
  EXPECT_EQ(join_path("C:\\b\\x.zip", "in/v.cbz"), "C:\\b\\x.zip\\in/v.cbz");
  EXPECT_EQ(join_path("/b/x.zip", "v.cbz"), "/b/x.zip/v.cbz");
  // The leading slash is lost here, so the components alone cannot tell "/x" from "x", which the
  // equality test above requires to differ.
  EXPECT_EQ(path_components("//a\\b//c/"), (std::vector<std::string_view>{"a", "b", "c"}));
}

}  // namespace page_source_test
}  // namespace velk::app
