/*
 * Checks what opening a path gives: a book with sorted pages and a container folder, or an error
 * made of the path and a reason. Folders, archives, multi-page TIFFs, single files and paths that
 * lead into an archive each take their own route, chosen by what the file holds rather than by its
 * extension. Pages are then read back through their book, either as a view of the mapped file or
 * as extracted bytes. The UI language and the remembered TIFF answers are shared state, so several
 * tests depend on the order of their steps.
 */
#include "app/core/book/book_open.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "app/core/base/app_messages.h"
#include "app/core/base/paths.h"
#include "app/core/book/archive_book.h"
#include "app/core/loading/page_decode.h"
#include "app/core/tests/book_fixtures.h"

namespace velk::app {
namespace book_open_test {

using testing::book_fixture;
using testing::page_names;
using testing::ScratchFolder;

TEST(OpenBook, AFolderIsItsImagesInNaturalOrder) {
  const std::string folder = book_fixture("folder");
  auto book = open_book_path(folder);
  ASSERT_TRUE(book.ok()) << book.error().message;
  // No link, no subfolder, no text, no multi-page TIFF; page01 before page1.
  EXPECT_EQ(page_names(*book),
            (std::vector<std::string>{"page01.png", "page1.png", "page2.png", "page10.png", "single.tif"}));
  // A folder is its own container, while an archive's container is the folder around it.
  EXPECT_EQ(book->container, folder);
  EXPECT_TRUE(book->complete);
  EXPECT_FALSE(book->given_files);
  EXPECT_EQ(book->start_page, 0u);
}

TEST(OpenBook, ArchivesOfEachToolOpenAsBooks) {
  struct Case {
    const char* file;
    std::vector<std::string> pages;
  } cases[] = {
      {"book.cbz", {"page01.png", "page1.png", "page2.png", "page10.png", "sub/inner.png"}},
      {"book.cb7", {"page01.png", "page1.png", "page2.png", "page10.png"}},
      {"book.cbt", {"page1.png", "page2.png", "page10.png"}},
      {"bsd.tar", {"page1.png", "page2.png"}},
      {"x", {"page01.png", "page1.png", "page2.png", "page10.png", "sub/inner.png"}},  // a zip without extension
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = book_fixture(c.file);
    // Detection must go by content, since x has no extension at all; the gzip stream named x.cbz
    // is the opposite case.
    EXPECT_TRUE(is_archive_file(path));
    auto book = open_book_path(path);
    ASSERT_TRUE(book.ok()) << book.error().message;
    EXPECT_EQ(page_names(*book), c.pages);
    EXPECT_EQ(book->container, path_parent(path));
    EXPECT_TRUE(book->complete);
    // page_index counts the book's pages in their sorted order, so it must equal the position in
    // the list whatever order the archive stores its entries in.
    for (size_t i = 0; i < book->pages.size(); ++i)
      EXPECT_EQ(std::get<ArchivePage>(book->pages[i]).page_index, i);
  }
}

TEST(OpenBook, AGzipStreamNamedCbzIsOneFile) {
  const std::string path = book_fixture("x.cbz");
  EXPECT_FALSE(is_archive_file(path));
  auto book = open_book_path(path);
  ASSERT_TRUE(book.ok()) << book.error().message;
  ASSERT_EQ(book->pages.size(), 1u);
  EXPECT_TRUE(page_source_eq(book->pages[0], FilePage{path}));
  // The book is just this one page, so it is not marked complete, unlike a folder or an archive.
  // The container still names the folder the file is in.
  EXPECT_FALSE(book->complete);
  EXPECT_EQ(book->container, path_parent(path));
}

TEST(OpenBook, ContentTests) {
  // A tar ends with two 512-byte blocks of zeros, so a long run of zeros can be an empty tar,
  // while 1,000 bytes fall short of those 1,024.
  EXPECT_TRUE(is_archive_file(book_fixture("empty.tar")));    // 10,240 zero bytes
  EXPECT_FALSE(is_archive_file(book_fixture("zeros.bin")));   // 1,000 are nothing
  EXPECT_FALSE(is_archive_file(book_fixture("folder")));
  EXPECT_FALSE(is_archive_file(book_fixture("no such file")));
  EXPECT_TRUE(is_multipage_tiff(book_fixture("src/multi.tif")));
  EXPECT_FALSE(is_multipage_tiff(book_fixture("src/single.tif")));
  EXPECT_FALSE(is_multipage_tiff(book_fixture("book.cbz")));
}

TEST(OpenBook, AnEmptyTarHasNoImages) {
  const std::string path = book_fixture("empty.tar");
  auto book = open_book_path(path);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, path + ": no images found");
  // The flag separates this failure from one that concerns a password.
  EXPECT_FALSE(book.error().password_problem);
}

TEST(OpenBook, FoldersWithoutImages) {
  ScratchFolder dir("book-open-empty");
  // A multi-page TIFF is a book of its own and not a page of the folder around it, so a folder
  // holding nothing else fails exactly as an empty one does.
  ASSERT_TRUE(dir.run_here("mkdir empty tiffs && cp '" + book_fixture("src/multi.tif") + "' tiffs/"));
  for (const std::string& folder : {dir.path("empty"), dir.path("tiffs")}) {
    auto book = open_book_path(folder);
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error().message, folder + ": no images found");
  }
}

TEST(OpenBook, AMultiPageTiffIsABookOfItsPages) {
  const std::string path = book_fixture("src/multi.tif");
  kit::set_ui_language(2);
  auto book = open_book_path(path);
  ASSERT_TRUE(book.ok()) << book.error().message;
  EXPECT_EQ(page_names(*book), (std::vector<std::string>{"Page 1", "Page 2"}));
  // Page names are made in the UI language at the time of opening, which is why the file is opened
  // a second time. The language goes back to 2 before the checks, so a failing ASSERT cannot leave
  // later tests in Korean.
  kit::set_ui_language(1);
  auto korean = open_book_path(path);
  kit::set_ui_language(2);
  ASSERT_TRUE(korean.ok());
  EXPECT_EQ(page_names(*korean), (std::vector<std::string>{"1장", "2장"}));
  const auto& page = std::get<ArchivePage>(book->pages[1]);
  auto bytes = read_archive_page(*page.book, 1);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->bytes().size(), os::read_file(path)->size());  // the whole mapped file
  // Nothing is copied: owned stays empty and bytes() looks into the mapped file. Every page of a
  // TIFF book shares these bytes, so the page has to be picked by the decode options.
  EXPECT_TRUE(bytes->owned.empty());
  // The decoder is told which directory the page is.
  const image::DecodeOptions options = archive_entry_extension(*page.book, 1);
  EXPECT_EQ(options.page, page.book->entries[1].locator);
  EXPECT_EQ(options.extension_text(), "tif");
}

TEST(OpenBook, APathIntoAnArchiveOpensTheNestedBook) {
  const std::string zip = book_fixture("series.zip");
  EXPECT_EQ(split_archive_inner_path(zip + "/v2.cbz"), (std::pair{zip, std::string("v2.cbz")}));
  // Backslashes and doubled separators in the inner part become single slashes, while the
  // archive's own path comes back as it was given.
  EXPECT_EQ(split_archive_inner_path(zip + "\\deeper\\\\v.cbz"), (std::pair{zip, std::string("deeper/v.cbz")}));
  // The path of an archive alone has no inner part, so there is nothing to split.
  EXPECT_FALSE(split_archive_inner_path(zip));
  EXPECT_FALSE(split_archive_inner_path(book_fixture("folder/missing/x.cbz")));  // under a folder

  auto book = open_book_path(zip + "/v2.cbz");
  ASSERT_TRUE(book.ok()) << book.error().message;
  EXPECT_EQ(page_names(*book), (std::vector<std::string>{"page2.png", "page10.png"}));
  const auto& page = std::get<ArchivePage>(book->pages[0]);
  // A nested book is named by the joined path and also remembers the archive around it.
  EXPECT_EQ(page.book->path, zip + "/v2.cbz");
  EXPECT_EQ(page.book->outer_archive, zip);
  // Page 1 in sorted order is page10.png. Comparing it with the source file proves that the index
  // leads to the right entry, and unlike the TIFF above, the extracted bytes are held in owned.
  auto bytes = read_archive_page(*page.book, 1);
  ASSERT_TRUE(bytes.ok());
  EXPECT_EQ(bytes->owned, *os::read_file(book_fixture("src/pages/page10.png")));
}

TEST(OpenBook, MissingPathsAndPathsUnderPlainFiles) {
  // readme.txt exists but is no archive, so the path cannot continue below it and the system's own
  // text for that is reported.
  const std::string under_text = book_fixture("src/pages/readme.txt") + "/inner/v.cbz";
  auto book = open_book_path(under_text);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, under_text + ": Not a directory");
  EXPECT_FALSE(book.error().password_problem);

  const std::string missing = book_fixture("nothing here");
  book = open_book_path(missing);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, missing + ": No such file or directory");

  // A case-changed inner name is not the entry.
  const std::string wrong_case = book_fixture("series.zip") + "/V2.cbz";
  book = open_book_path(wrong_case);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, wrong_case + ": The archive is damaged");
}

// The message of opening `path`, as a user without rights to it sees it:
// root reads every folder, so a child process gives them up first.
std::string message_as_nobody(const std::string& path) {
  const auto open = [&] {
    auto book = open_book_path(path);
    return book.ok() ? std::string("opened") : book.error().message;
  };
  // A process that is not root is already bound by the folder's mode and can ask directly.
  if (::geteuid() != 0) return open();
  // Giving up root cannot be undone, so it happens in a child process and only the text comes
  // back. The tests that follow keep their rights.
  return testing::run_in_child([&] {
           // The group has to go first: once the user id is given up, the process may no longer
           // change its group. If either call fails, "no uid" is returned and the caller's
           // comparison shows it.
           if (::setgid(65534) != 0 || ::setuid(65534) != 0) return std::string("no uid");
           return open();
         })
      .answer;
}

TEST(OpenBook, AnUnreadableFolderGivesTheSystemsText) {
  ScratchFolder dir("book-open-locked");
  // Mode 755 lets the other user pass through the scratch folder, so the refusal comes from locked
  // itself. The mode 000 is set last because the copy needs access.
  ASSERT_TRUE(dir.run_here("chmod 755 . && mkdir locked && cp '" + book_fixture("folder/page1.png") +
                           "' locked/ && chmod 000 locked"));
  EXPECT_EQ(message_as_nobody(dir.path("locked")), dir.path("locked") + ": Permission denied");
  // Without rights to the folder, a user other than root could not delete what is in it.
  ASSERT_TRUE(dir.run_here("chmod 700 locked"));
}

TEST(OpenBook, PathListsOfImages) {
  const std::string a = book_fixture("folder/page10.png"), b = book_fixture("folder/page2.png");
  const std::string c = book_fixture("shelf/cover.png");
  // A list is taken whole or not at all. A single path is no list, and one folder or one
  // multi-page TIFF among the images makes the answer none.
  EXPECT_FALSE(open_path_list(std::vector<std::string>{a}));
  EXPECT_FALSE(open_path_list(std::vector<std::string>{a, b, book_fixture("folder/sub")}));
  EXPECT_FALSE(open_path_list(std::vector<std::string>{a, book_fixture("src/multi.tif")}));
  auto book = open_path_list(std::vector<std::string>{a, c, b});
  ASSERT_TRUE(book);
  EXPECT_EQ(page_names(*book), (std::vector<std::string>{"cover.png", "page2.png", "page10.png"}));
  // The paths come from two folders and are sorted by name. The container matches the folder of
  // the first page after sorting, cover.png, and not that of the first path given.
  EXPECT_EQ(book->container, book_fixture("shelf"));
  EXPECT_TRUE(book->given_files);
  EXPECT_TRUE(book->complete);
}

TEST(OpenBook, OfDroppedPathsThoseThatExistAreOpened) {
  const std::string a = book_fixture("folder/page10.png"), b = book_fixture("folder/page2.png");
  const std::string gone = book_fixture("folder/gone.png"), also = book_fixture("nowhere/x.png");
  EXPECT_EQ(paths_that_exist({gone, a}), std::vector<std::string>{a});
  EXPECT_EQ(paths_that_exist({a, gone, b}), (std::vector<std::string>{a, b}));
  // When none of the paths exists, the list comes back unchanged rather than empty, so there is
  // still something to open and to name in an error.
  EXPECT_EQ(paths_that_exist({gone, also}), (std::vector<std::string>{gone, also}));
  EXPECT_EQ(paths_that_exist({book_fixture("folder")}), std::vector<std::string>{book_fixture("folder")});
}

TEST(OpenBook, TiffAnswersAreKeptByTimeAndSize) {
  ScratchFolder dir("book-open-tiff");
  ASSERT_TRUE(dir.run_here("cp '" + book_fixture("src/multi.tif") + "' t.tif && touch -d '2020-01-01' t.tif"));
  EXPECT_TRUE(is_multipage_tiff(dir.path("t.tif")));
  // Same size, same time, other content: the answer stays.
  ASSERT_TRUE(dir.run_here("head -c $(stat -c %s t.tif) /dev/zero >z && cat z >t.tif && touch -d '2020-01-01' t.tif"));
  EXPECT_TRUE(is_multipage_tiff(dir.path("t.tif")));
  // A new time makes the remembered answer stale; the file is read again and its zeros are no
  // TIFF.
  ASSERT_TRUE(dir.run_here("touch t.tif"));
  EXPECT_FALSE(is_multipage_tiff(dir.path("t.tif")));
}

}  // namespace book_open_test
}  // namespace velk::app
