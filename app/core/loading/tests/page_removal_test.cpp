/*
 * Checks what removing a page does to an open book, and how the names and paths of page files are
 * worked out. RemovalViewer hands the removal code its own page list, index and caches and logs
 * the view calls as words, so a test can compare the state left behind as well as the order of the
 * calls. The naming tests use no viewer: they build pages from files, archive entries or bytes in
 * memory and compare the resulting text. The unique path test works on a real temporary folder,
 * because the answer depends on which files exist.
 */
#include "app/core/loading/page_removal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "app/core/book/archive_book.h"
#include "app/core/tests/fake_book_viewer.h"
#include "kit/core/os.h"

namespace velk::app {
namespace page_removal_test {

using testing::file_pages;

class RemovalViewer : public testing::FakeBookViewer, public PageRemovalViewer {
 public:
  std::optional<uint64_t> remembered;
  std::vector<PageSource> thumbnails_forgotten;

  // Returned by reference, so the removal edits the very vector that the assertions read
  // afterwards.
  std::vector<PageSource>& page_list() override { return book; }
  uint64_t current_page() const override { return current; }
  void set_current_page(uint64_t page) override { current = page; }
  std::optional<uint64_t>& remembered_page() override { return remembered; }
  void forget_thumbnail(const PageSource& page) override { thumbnails_forgotten.push_back(page); }
  // This hook and the three after it only append a word, so one vector comparison shows which of
  // them ran, how often and in what order.
  void reset_shown_view() override { calls.push_back("reset"); }
  void viewer_close_book() override { calls.push_back("close"); }
  void viewer_restore_book_view() override { calls.push_back("restore"); }
  void viewer_after_page_change() override { calls.push_back("after"); }
};

// pages is a count while the other fields are zero-based indices; current_after is an index into
// the shortened book.
struct RemovalCase {
  size_t pages;
  uint64_t current;
  uint64_t removed;
  uint64_t current_after;
};

TEST(PageRemoval, CurrentPageFollowsTheRemovedOne) {
  const RemovalCase cases[] = {
      {10, 6, 6, 6},  // page 7 of 10: the old page 8 takes its place
      {10, 9, 9, 8},  // the last page: the new last page
      {10, 2, 6, 6},  // a later page: the current index becomes the removed one's place
  };
  for (const auto& c : cases) {
    RemovalViewer viewer;
    viewer.book = file_pages(c.pages);
    viewer.current = c.current;
    // Copied before the removal, since erasing shifts the vector. For 6 of 10 this is old index 7;
    // for 9 there is no index 10, so it is old index 8.
    const PageSource next = c.removed + 1 < c.pages ? viewer.book[c.removed + 1] : viewer.book[c.removed - 1];
    remove_page_from_book(viewer, c.removed);
    EXPECT_EQ(viewer.book.size(), c.pages - 1);
    EXPECT_EQ(viewer.current, c.current_after) << "removing " << c.removed;
    // Nine pages remain, so a removed index of 9 is clamped to 8, while 6 stays 6, the slot that
    // old index 7 has slid into.
    EXPECT_TRUE(page_source_eq(viewer.book[std::min<uint64_t>(c.removed, viewer.book.size() - 1)], next));
    EXPECT_EQ(viewer.calls, (std::vector<std::string>{"reset", "restore", "after"}));
  }
}

TEST(PageRemoval, TheOnlyPageClosesTheBook) {
  RemovalViewer viewer;
  viewer.book = file_pages(1);
  // The page has a cached result, here a string, so the removal of the only page also runs with a
  // cache that isn't empty.
  viewer.cache.decoded_pages.emplace(viewer.book[0], std::string("error"));
  remove_page_from_book(viewer, 0);
  EXPECT_TRUE(viewer.book.empty());
  // An emptied book gets the close call alone; reset, restore and after must not run.
  EXPECT_EQ(viewer.calls, std::vector<std::string>{"close"});
}

TEST(PageRemoval, RememberedPageIsAdjusted) {
  struct Case {
    uint64_t removed;
    std::optional<uint64_t> after;
  };
  // The remembered index starts at 5. Removing 2 shifts it down to 4, removing 5 itself clears it,
  // and removing 9 leaves it alone.
  for (const Case c : {Case{2, 4}, Case{5, std::nullopt}, Case{9, 5}}) {
    RemovalViewer viewer;
    viewer.book = file_pages(10);
    viewer.remembered = 5;
    remove_page_from_book(viewer, c.removed);
    EXPECT_EQ(viewer.remembered, c.after) << "removing " << c.removed;
  }
}

TEST(PageRemoval, PageKeyedCachesForgetOnlyTheRemovedPage) {
  RemovalViewer viewer;
  viewer.book = file_pages(3);
  // Both are copies, because after the removal index 1 holds the page that was kept.
  const PageSource gone = viewer.book[1], kept = viewer.book[2];
  // Each of the four containers gets both pages, so a removal that emptied a container outright
  // would fail on the kept page.
  for (const PageSource& page : {gone, kept}) {
    viewer.cache.decoded_pages.emplace(page, std::string("x"));
    viewer.cache.known_page_sizes.emplace(page, PageSize{10, 20});
    viewer.cache.pages_in_flight.insert(page);
    viewer.cache.page_transforms.emplace(page, image::ColorTransformRef{});
  }
  remove_page_from_book(viewer, 1);
  EXPECT_FALSE(viewer.cache.decoded_pages.contains(gone));
  EXPECT_FALSE(viewer.cache.known_page_sizes.contains(gone));
  EXPECT_FALSE(viewer.cache.pages_in_flight.contains(gone));
  EXPECT_FALSE(viewer.cache.page_transforms.contains(gone));
  // The kept page moved from index 2 to 1 and is still found, since these containers are keyed by
  // the page source and not by its index.
  EXPECT_TRUE(viewer.cache.decoded_pages.contains(kept));
  EXPECT_TRUE(viewer.cache.known_page_sizes.contains(kept));
  EXPECT_TRUE(viewer.cache.pages_in_flight.contains(kept));
  EXPECT_TRUE(viewer.cache.page_transforms.contains(kept));
  ASSERT_EQ(viewer.thumbnails_forgotten.size(), 1u);
  EXPECT_TRUE(page_source_eq(viewer.thumbnails_forgotten[0], gone));
}

// Builds a book in memory without opening anything at the path. Each name becomes one entry and
// one page, so page n is entry n.
std::shared_ptr<const ArchiveBook> archive_book(std::string path, std::vector<std::string> names,
                                                std::optional<std::string> outer = std::nullopt) {
  auto book = std::make_shared<ArchiveBook>();
  book->path = std::move(path);
  book->outer_archive = std::move(outer);
  for (std::string& n : names) {
    // Runs before the entry is added, when the size is still the index that the new entry will
    // get.
    book->page_entries.push_back(book->entries.size());
    book->entries.push_back(BookEntry{BookEntryKind::ArchiveEntry, book->entries.size(), std::move(n), 0});
  }
  return book;
}

PageSource memory_page(std::string name, std::vector<uint8_t> bytes) {
  return MemorySource{std::make_shared<const MemoryPage>(MemoryPage{std::move(name), std::move(bytes), 1})};
}

TEST(SelectedPagePaths, FilesSortedAndOutOfRangeSkipped) {
  const auto pages = file_pages(10);
  const uint64_t chosen[] = {5, 2, 99};
  // The choice is out of order and 99 lies past the ten pages. File names count from 1 and indices
  // from 0, so index 2 goes with 3.png.
  const PageFileList list = selected_page_paths(pages, chosen);
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<PageFilePath>{{2, "/books/a/3.png"}, {5, "/books/a/6.png"}}));
}

TEST(SelectedPagePaths, ArchiveAndMemoryPagesAreRefused) {
  auto pages = file_pages(3);
  pages.push_back(ArchivePage{archive_book("/b/v.cbz", {"1.png"}), 0});
  // An outer archive means the book itself is not a file on disk, hence NotAFile where the page
  // before it gives InArchive.
  pages.push_back(ArchivePage{archive_book("/b/all.zip/inner.cbz", {"1.png"}, "/b/all.zip"), 0});
  pages.push_back(memory_page("clipboard", {}));
  // Page 0, a plain file, is chosen along with the tested one, so a single refused page refuses
  // the whole list. An empty result means the list was granted.
  const auto refusal = [&](uint64_t index) {
    const uint64_t chosen[] = {0, index};
    const PageFileList list = selected_page_paths(pages, chosen);
    return list ? std::optional<PageFileRefusal>() : std::optional(list.error());
  };
  EXPECT_EQ(refusal(3), PageFileRefusal::InArchive);
  EXPECT_EQ(refusal(4), PageFileRefusal::NotAFile);
  EXPECT_EQ(refusal(5), PageFileRefusal::NotAFile);
  EXPECT_EQ(refusal(1), std::nullopt);
}

TEST(ExportFileName, NamesOfEachKindOfPage) {
  // The PNG signature and the start of its first chunk are enough to earn the .png ending; there
  // is no picture to decode.
  const std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  const std::vector<uint8_t> heic = {0, 0, 0, 24, 'f', 't', 'y', 'p', 'h', 'e', 'i', 'c', 0, 0, 0, 0};
  struct Case {
    PageSource page;
    std::string name;
  };
  // Archive pages join the archive's name without its last extension to the last part of the entry
  // name, split at either slash. A leading dot starts no extension, so .cbz stays whole. Device
  // names are judged on the finished name: CON.png gets an underscore, x - CON.png does not. The q
  // case has six refused characters, the control character included, and so six underscores.
  const Case cases[] = {
      {FilePage{"/comics/page.jpg"}, "page.jpg"},
      {ArchivePage{archive_book("D:\\Comics\\Vol.1.cbz", {"Chapter 1/001.png"}), 0}, "Vol.1 - 001.png"},
      {ArchivePage{archive_book("/c/.cbz", {"a\\b.png"}), 0}, ".cbz - b.png"},
      {memory_page("clipboard", png), "clipboard.png"},
      {memory_page("clipboard", heic), "clipboard.img"},
      // Names Windows would misread or refuse.
      {memory_page("a:b*", png), "a_b_.png"},
      {ArchivePage{archive_book("/c/x.zip", {"a:b*.png"}), 0}, "x - a_b_.png"},
      {ArchivePage{archive_book("/c/x.zip", {"CON.png"}), 0}, "x - CON.png"},
      {FilePage{"/c/CON.png"}, "_CON.png"},
      {FilePage{"/c/nul"}, "_nul"},
      {FilePage{"/c/com7.tar.gz"}, "_com7.tar.gz"},
      {FilePage{"/c/com0.png"}, "com0.png"},
      {FilePage{"/c/tail. . "}, "tail"},
      {FilePage{"/c/q?\"<>|\x01.png"}, "q______.png"},
  };
  for (const auto& c : cases) EXPECT_EQ(export_file_name(c.page), c.name);
}

TEST(SafeFileName, ValidNamesStayAndNothingBecomesAnUnderscore) {
  for (const char* name : {"Vol.1 - 001.png", "한글 이름.webp", ".hidden", "CONSOLE.png", "a b"})
    EXPECT_EQ(safe_file_name(name), name);
  EXPECT_EQ(safe_file_name(""), "_");
  // Trailing dots are dropped, which leaves nothing, and an empty name becomes an underscore.
  EXPECT_EQ(safe_file_name("..."), "_");
  // The space before the dot doesn't hide the device name, so lpt1 is still caught.
  EXPECT_EQ(safe_file_name("lpt1 .txt"), "_lpt1 .txt");
}

TEST(UniqueTargetPath, NumbersBeforeTheLastExtension) {
  // mkdtemp writes the chosen name over the X characters, so this has to be a writable array.
  char folder_template[] = "/tmp/velk-unique-XXXXXX";
  ASSERT_NE(mkdtemp(folder_template), nullptr);
  const std::string folder = folder_template;
  const auto touch = [&](const std::string& name) {
    // ASSERT returns from the lambda only: a failed write is reported, but the test carries on.
    ASSERT_TRUE(os::write_file(folder + "/" + name, std::vector<uint8_t>{1}));
  };
  EXPECT_EQ(unique_target_path(folder, "page.jpg"), folder + "/page.jpg");
  // Asking for a path doesn't create the file, so each one is made before the next number is
  // expected.
  touch("page.jpg");
  EXPECT_EQ(unique_target_path(folder, "page.jpg"), folder + "/page (2).jpg");
  touch("page (2).jpg");
  EXPECT_EQ(unique_target_path(folder, "page.jpg"), folder + "/page (3).jpg");
  touch(".hidden");
  EXPECT_EQ(unique_target_path(folder, ".hidden"), folder + "/.hidden (2)");
  touch("archive.tar.gz");
  EXPECT_EQ(unique_target_path(folder, "archive.tar.gz"), folder + "/archive.tar (2).gz");
  touch("..x");
  // The last dot splits this into the stem "." and the extension ".x"; in .hidden the only dot
  // comes first and splits nothing.
  EXPECT_EQ(unique_target_path(folder, "..x"), folder + "/. (2).x");
  // rmdir removes only an empty folder, so the files made above have to go first.
  for (const char* name : {"page.jpg", "page (2).jpg", ".hidden", "archive.tar.gz", "..x"})
    (void)os::remove_file(folder + "/" + name);
  ::rmdir(folder.c_str());
}

}  // namespace page_removal_test
}  // namespace velk::app
