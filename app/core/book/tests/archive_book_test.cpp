/*
 * Tests how archives become books: which nested archive an opened path ends in, which entries
 * become pages and in what order, and which error text and log line a failure gives.
 * load_archive_book reads the one archive it is given, while open_book_path also descends into
 * nested ones; read_archive_page then fetches bytes by page number. The password store and the
 * recent log lines outlive a single test, so the ArchiveBooks fixture resets them around its
 * tests. A replacement for stat counts file system lookups, and the tests that limit those compare
 * the counter before and after an open.
 */
#include "app/core/book/archive_book.h"

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <tuple>
#include <vector>

#include "app/core/base/app_log.h"
#include "app/core/base/paths.h"
#include "app/core/book/book_open.h"
#include "app/core/book/natural_order.h"
#include "app/core/book/password_store.h"
#include "app/core/tests/book_fixtures.h"
#include "archive/read.h"
#include "archive/tests/zip_test_writer.h"

namespace velk::app {
namespace archive_book_test {

using archive::Secret;
using testing::book_fixture;
using testing::page_names;
using testing::run_in_child;
using testing::ScratchFolder;

// Copies the secrets into plain strings, keeping their order, so that a whole list can be compared
// with one EXPECT_EQ.
std::vector<std::string> texts(const std::vector<Secret>& list) {
  std::vector<std::string> out;
  for (const Secret& s : list) out.emplace_back(s.view());
  return out;
}

// Passwords remembered by one test would otherwise be tried on the locked archives of the next,
// and a test that expects a password prompt would find the book open.
class ArchiveBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    clear_password_store();
    set_password_store_callbacks(nullptr, nullptr);
    // Several tests count log lines or expect none, so leftovers from an earlier test must be gone
    // before the body runs.
    clear_recent_log_lines();
  }
  void TearDown() override {
    clear_password_store();
    // Some tests install callbacks that capture their local variables by reference. Those
    // variables are gone once the body returns, so the callbacks must not stay installed for a
    // later test.
    set_password_store_callbacks(nullptr, nullptr);
  }
};

TEST_F(ArchiveBooks, AZipOfCbzFilesOpensItsFirstInNaturalOrder) {
  const std::string zip = book_fixture("series.zip");
  auto book = open_book_path(zip);
  ASSERT_TRUE(book.ok()) << book.error().message;
  EXPECT_EQ(page_names(*book), std::vector<std::string>{"page1.png"});  // v1.cbz, stored last
  // A nested book's path is the outer archive's path, a slash and the entry's name, as if the
  // archive were a folder.
  EXPECT_EQ(std::get<ArchivePage>(book->pages[0]).book->path, zip + "/v1.cbz");
  // The nested book lies in the zip: next and previous step through it.
  EXPECT_EQ(book->container, zip);

  // Loading stops at the zip itself, which has no page of its own here but can list the books
  // inside it.
  auto outer = load_archive_book(zip);
  ASSERT_TRUE(outer.ok());
  // Natural order compares the numbers by value: v1, v2, v10. Plain text order would put v10
  // before v2.
  EXPECT_EQ(nested_archive_paths(*outer),
            (std::vector<std::string>{zip + "/v1.cbz", zip + "/v2.cbz", zip + "/v10.cbz"}));
}

TEST_F(ArchiveBooks, AZipOfImagesAndCbzFilesIsABookOfItsImages) {
  const std::string zip = book_fixture("mixed.zip");
  auto book = open_book_path(zip);
  ASSERT_TRUE(book.ok()) << book.error().message;
  // Images of its own take precedence: the zip is not left for one of its nested books, and so it
  // is its own container.
  EXPECT_EQ(page_names(*book), std::vector<std::string>{"pages/page1.png"});
  EXPECT_EQ(book->container, zip);
}

TEST_F(ArchiveBooks, NamesThatLeadOutsideTheArchiveAreNotListed) {
  const std::string zip = book_fixture("unsafe.zip");
  auto book = load_archive_book(zip);
  ASSERT_TRUE(book.ok()) << book.error().message;
  // The five names listed below plus ok.cbz make six. The entry table keeps them all; the
  // filtering happens in nested_archive_paths.
  EXPECT_EQ(book->entries.size(), 6u);
  // /a.cbz, ../x.zip, ..\y.cbz, C:/d.cbz and sub/../../e.cbz are left out.
  EXPECT_EQ(nested_archive_paths(*book), std::vector<std::string>{zip + "/ok.cbz"});
  // Descending uses the filtered list too, so the first nested book is ok.cbz although /a.cbz is
  // also in the table.
  auto opened = open_book_path(zip);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(std::get<ArchivePage>(opened->pages[0]).book->path, zip + "/ok.cbz");
}

TEST_F(ArchiveBooks, AnArchiveNamingItselfIsABookWithoutImages) {
  // x.zip holds ../x.zip and nothing else: opening its "first nested book"
  // would open x.zip again (Windows resolves the ".." first), without end.
  const std::string zip = book_fixture("loop/x.zip");
  auto book = open_book_path(zip);
  // With ../x.zip left out of the nested paths there is nothing to descend into, and the open ends
  // with an error instead of recursing.
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, zip + ": no images found");
}

// The stat calls of the running test, counted where the OS seam makes them.
std::atomic<uint64_t> g_stat_calls{0};

}  // namespace archive_book_test
}  // namespace velk::app

// A definition in the program itself is found before the C library's, so calls the dynamic linker
// resolves by this name arrive here, are counted and are passed on. Arguments and result go
// through unchanged, so the code under test behaves as before.
extern "C" int stat(const char* __restrict path, struct stat* __restrict out) noexcept {
  using Real = int (*)(const char*, struct stat*);
  // RTLD_NEXT looks past this definition to the next one; a plain call to stat would recurse into
  // this function. The static keeps the lookup to a single time, and its initialization is
  // thread-safe.
  static const Real real = reinterpret_cast<Real>(::dlsym(RTLD_NEXT, "stat"));
  velk::app::archive_book_test::g_stat_calls.fetch_add(1);
  return real(path, out);
}

namespace velk::app {
namespace archive_book_test {

// A running total that nothing here resets: take it before and after the call of interest and use
// the difference.
uint64_t stat_calls() { return g_stat_calls.load(); }

TEST_F(ArchiveBooks, NestedPathsOfSeveralLevelsOpenEachThroughTheOneAbove) {
  const std::string outer = book_fixture("outer.zip");
  const std::string series = outer + "/series2.zip";
  // The path to open, the page names expected in order, and the path of the book the open should
  // end in, which differs from the first when a level without pages is passed through.
  struct Case {
    std::string path;
    std::vector<std::string> pages;
    std::string book_path;
  } cases[] = {
      {series + "/v2.cbz", {"page2.png", "page10.png"}, series + "/v2.cbz"},
      {series + "/v1.cbz", {"page1.png"}, series + "/v1.cbz"},
      // Without pages of their own, each level opens its first nested book.
      {series, {"page1.png"}, series + "/v1.cbz"},
      {outer, {"page1.png"}, series + "/v1.cbz"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto book = open_book_path(c.path);
    ASSERT_TRUE(book.ok()) << book.error().message;
    EXPECT_EQ(page_names(*book), c.pages);
    const ArchiveBook& opened = *std::get<ArchivePage>(book->pages[0]).book;
    EXPECT_EQ(opened.path, c.book_path);
    // Two different ancestors: outer_archive is the outermost file, the one that exists on disk,
    // while container is the archive directly around the book. Opening outer.zip descends two
    // levels to v1.cbz, so even then the container is series2.zip and not outer.zip.
    EXPECT_EQ(opened.outer_archive, std::optional<std::string>(outer));
    EXPECT_EQ(book->container, series);
    auto bytes = read_archive_page(opened, 0);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    // Reading a page through two levels of nesting must give the same bytes as the source file it
    // was packed from.
    EXPECT_EQ(bytes->owned, *os::read_file(book_fixture("src/pages/" + c.pages[0])));
  }
  // A nested name that does not exist gets the damaged text, the one ErrorTexts expects for
  // not_found, here with the full path in front.
  const std::string missing = series + "/v3.cbz";
  auto book = open_book_path(missing);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, missing + ": The archive is damaged");
}

TEST_F(ArchiveBooks, ChainsPastTheNestingLimitEndAtIt) {
  // deep.zip holds l2.zip ... l9.zip, eight levels, then v1.cbz.
  std::string path = book_fixture("deep.zip");
  std::vector<std::string> paths{path};
  // The += extends path and yields the new value, which push_back copies: /l2.zip, then
  // /l2.zip/l3.zip, down to l9.zip.
  for (int i = 2; i <= 9; ++i) paths.push_back(path += "/l" + std::to_string(i) + ".zip");
  paths.push_back(path + "/v1.cbz");
  // Ten paths in all, from deep.zip itself to v1.cbz, and they fail alike. A short path names an
  // archive without pages, so opening it descends through the first nested books until it meets
  // the same limit that the long paths run into directly.
  for (const std::string& p : paths) {
    SCOPED_TRACE(p);
    // Cleared for each path, so that the last line checked below comes from this open and not from
    // the previous one.
    clear_recent_log_lines();
    auto book = open_book_path(p);
    ASSERT_FALSE(book.ok());
    EXPECT_EQ(book.error().message, "The archive lies inside too many other archives to open");
    const auto lines = recent_log_lines();
    ASSERT_FALSE(lines.empty());
    // v1.cbz lies inside nine archives: deep.zip and l2.zip to l9.zip.
    EXPECT_NE(lines.back().text.find("archives nested 9 deep"), std::string::npos) << lines.back().text;
  }
}

TEST_F(ArchiveBooks, LiterallySlashedNamesCostNoWalkPerLevel) {
  // chain.zip's entries a.zip, a.zip/a.zip, ... each hold a.zip inside a.zip
  // ten deep: its first nested book is opened through the level above until
  // the nesting limit, never again from the disk.
  const std::string chain = book_fixture("chain.zip");
  // The counter also holds the calls of earlier tests and of the setup, hence the difference.
  uint64_t before = stat_calls();
  auto book = open_book_path(chain);
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, "The archive lies inside too many other archives to open");
  // A small fixed allowance: descending through nested books must not add lookups on disk for the
  // levels passed.
  EXPECT_LT(stat_calls() - before, 40u);

  // A path down 200 of those names is the one entry of that name.
  std::string deepest = chain;
  // With the ten further a.zip and readme.txt appended below, the path has 200 + 10 + 1 = 211
  // components under chain.zip.
  for (int i = 0; i < 200; ++i) deepest += "/a.zip";
  before = stat_calls();
  book = open_book_path(deepest + "/a.zip/a.zip/a.zip/a.zip/a.zip/a.zip/a.zip/a.zip/a.zip/a.zip/readme.txt");
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, "The archive lies inside too many other archives to open");
  // The limit is 3 * 211 + 40 = 673, linear in the path's length. Walking up the path again from
  // each level would take about 211 * 212 / 2 = 22,366 calls.
  EXPECT_LT(stat_calls() - before, 3u * 211 + 40);

  // 1,500 folder names above one book: one walk up the path, twice.
  std::string slashed = book_fixture("slashed.zip");
  for (int i = 0; i < 1500; ++i) slashed += "/d";
  slashed += "/v1.cbz";
  before = stat_calls();
  auto opened = open_book_path(slashed);
  ASSERT_TRUE(opened.ok()) << opened.error().message;
  EXPECT_EQ(page_names(*opened), std::vector<std::string>{"page1.png"});
  // 1,500 folders and the book make 1,501 components, so the limit is 4,543; a fresh walk per
  // level would need more than a million calls.
  EXPECT_LT(stat_calls() - before, 3u * 1501 + 40);
}

TEST_F(ArchiveBooks, AnEntryThatShowsNoPictureInItsFirstBytesIsNotReadWhole) {
  // 000.png: 4095 MiB of zeros deflated into about 4 MiB; 001.png a picture.
  ScratchFolder dir("archive-book-zeros");
  archive::testing::TestZip zip;
  // The order matters: names sort as 000.png, 001.png, so page 0 is the huge entry and page 1 the
  // real picture.
  zip.entries.push_back(archive::testing::deflated_zeros("000.png", 4095));
  zip.entries.push_back(archive::testing::stored("001.png", *os::read_file(book_fixture("src/pages/page2.png"))));
  const std::string path = dir.path("zeros.cbz");
  ASSERT_TRUE(os::write_file(path, zip.build()).ok());
  // The work runs in a child process whose memory growth is reported back. Its findings return as
  // one string, the two page results joined by a bar, since the checks themselves are made out
  // here.
  const testing::ChildRun run = run_in_child([&] {
    auto book = load_archive_book(path);
    if (!book) return "open: " + book.error().message;
    auto zeros = read_archive_page(*book, 0);
    auto picture = read_archive_page(*book, 1);
    return (zeros ? std::string("read") : zeros.error().message) + "|" +
           (picture ? std::to_string(picture->bytes().size()) : picture.error().message);
  });
  EXPECT_EQ(run.answer, "Unsupported file format|" + std::to_string(os::path_info(book_fixture("src/pages/page2.png"))->size));
  // A negative figure would slip under the upper limit checked next, so it is ruled out first.
  EXPECT_GE(run.peak_growth_mib, 0);
  // Inflating the entry whole would take up to 4,095 MiB; 64 leaves room for the compressed file,
  // about 4 MiB, and the ordinary cost of opening.
  EXPECT_LT(run.peak_growth_mib, 64) << "the entry was read far past its head";
}

TEST_F(ArchiveBooks, AnIconIsKnownByItsHeadThoughItsPicturesLieBeyond) {
  // 200,000 bytes of picture data after a one-entry directory: the head
  // read first shows the directory, not the picture.
  std::vector<uint8_t> ico = {0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 1, 0, 32, 0};
  // The 14 bytes above and the two 4-byte values appended next make 22, so the picture data starts
  // right after the directory.
  const uint32_t length = 200'000, offset = 22;
  // Length first, then offset, each with its low byte first: 22 becomes 0x16, 0, 0, 0.
  for (const uint32_t v : {length, offset})
    for (int i = 0; i < 4; ++i) ico.push_back(uint8_t(v >> (8 * i)));
  // Filler up to 200,022 bytes. It is no real picture, which does not matter: the entry has to be
  // recognized by its head and then returned unchanged.
  ico.resize(offset + length, 0x40);
  ScratchFolder dir("archive-book-icon");
  archive::testing::TestZip zip;
  zip.entries.push_back(archive::testing::stored("big.ico", ico));
  const std::string path = dir.path("icon.cbz");
  ASSERT_TRUE(os::write_file(path, zip.build()).ok());
  auto book = load_archive_book(path);
  ASSERT_TRUE(book.ok()) << book.error().message;
  auto bytes = read_archive_page(*book, 0);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  // The head decides whether the entry is accepted, but the result must hold the whole entry, the
  // part beyond the head included.
  EXPECT_EQ(bytes->owned, ico);
}

TEST_F(ArchiveBooks, EntriesAndIdentity) {
  auto book = load_archive_book(book_fixture("book.cbz"));
  ASSERT_TRUE(book.ok()) << book.error().message;
  EXPECT_EQ(book->files, std::vector<std::string>{book_fixture("book.cbz")});
  EXPECT_FALSE(book->outer_archive);
  // Regular files only (the folder entry "sub" is left out), in table order.
  std::vector<std::string> names;
  for (const BookEntry& e : book->entries) names.push_back(e.name);
  EXPECT_EQ(names, (std::vector<std::string>{"page1.png", "page2.png", "page10.png", "page01.png", "readme.txt",
                                             "sub/inner.png"}));
  EXPECT_EQ(book->entries[4].size, 11u);
  // Indices into entries, in natural page order: page01.png (3), page1.png (0), page2.png (1),
  // page10.png (2), sub/inner.png (5). Index 4 is readme.txt, which is an entry but not a page.
  EXPECT_EQ(book->page_entries, (std::vector<uint64_t>{3, 0, 1, 2, 5}));

  // The same bytes elsewhere: the same identity, so the same book key.
  ScratchFolder dir("archive-book-identity");
  ASSERT_TRUE(dir.run_here("cp '" + book_fixture("book.cbz") + "' copy.zip"));
  auto copy = load_archive_book(dir.path("copy.zip"));
  ASSERT_TRUE(copy.ok());
  // The copy has another folder, name and extension, so none of these may enter the identity.
  EXPECT_EQ(copy->identity, book->identity);
  auto other = load_archive_book(book_fixture("locked.cbz"));
  ASSERT_FALSE(other.ok());  // needs a password; its identity is not computed
  auto tar = load_archive_book(book_fixture("book.cbt"));
  ASSERT_TRUE(tar.ok());
  EXPECT_NE(tar->identity, book->identity);
}

TEST_F(ArchiveBooks, PagesReadTheirBytes) {
  auto loaded = load_archive_book(book_fixture("book.cb7"));
  ASSERT_TRUE(loaded.ok()) << loaded.error().message;
  for (uint64_t page = 0; page < loaded->page_count(); ++page) {
    // Page numbers and entry numbers differ: page_entries translates the one into the other, while
    // read_archive_page takes the page number.
    const BookEntry& e = loaded->entries[loaded->page_entries[page]];
    auto bytes = read_archive_page(*loaded, page);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message;
    EXPECT_EQ(bytes->owned, *os::read_file(book_fixture("src/pages/" + e.name))) << e.name;
  }
}

TEST_F(ArchiveBooks, SingleTiffPagesAreNoBook) {
  // A TIFF is accepted as a book when it has several pages; multi.tif loads in the TIFF test at
  // the end.
  auto book = load_archive_book(book_fixture("src/single.tif"));
  ASSERT_FALSE(book.ok());
  EXPECT_EQ(book.error().message, "Unsupported archive format");
  // A path into a TIFF book.
  auto nested = load_archive_book(book_fixture("x") + "/page1.png/inner.cbz");
  ASSERT_FALSE(nested.ok());
}

TEST_F(ArchiveBooks, DamagedArchivesAndMissingVolumes) {
  struct Case {
    const char* file;
    std::string message;
  } cases[] = {
      {"damaged.cb7", "The archive is damaged"},
      {"truncated.cbz", "The archive is damaged"},
      {"split.z01", "A volume of this archive is missing: split."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    clear_recent_log_lines();
    const std::string path = book_fixture(c.file);
    auto book = open_book_path(path);
    ASSERT_FALSE(book.ok());
    // Compares just the beginning, because the missing volume's message goes on after "split."
    // with an extension that the case leaves open.
    EXPECT_EQ(book.error().message.substr(0, c.message.size()), c.message);
    EXPECT_FALSE(book.error().password_problem);
    const auto lines = recent_log_lines();
    // Exactly one line per failed open: if more than one layer logged the same error on its way
    // up, this count would show it.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].level, LogLevel::Warning);
    EXPECT_EQ(lines[0].category, LogCategory::Archive);
    // rfind with position 0 is a starts-with test. The log line names the path even where the
    // message for the reader does not.
    EXPECT_EQ(lines[0].text.rfind(path + ": ", 0), 0u) << lines[0].text;
  }
}

TEST_F(ArchiveBooks, ErrorTexts) {
  using archive::ArchiveError;
  using archive::IoError;
  // The cases fix the whole mapping from error to text. The two password errors are flagged and
  // not logged; the others are logged and not flagged. A missing volume is named without its
  // folder, so /b/set.part2.rar shows as set.part2.rar. Cancelled, unsafe_path and not_found share
  // the damaged text.
  struct Case {
    ArchiveError error;
    std::string message;
    bool password;
    bool logged;
  } cases[] = {
      {ArchiveError::unknown_format(), "Unsupported archive format", false, true},
      {ArchiveError::unsupported("PPMd"), "Unsupported compression method (PPMd)", false, true},
      {ArchiveError::password_required(), "This archive is password protected", true, false},
      {ArchiveError::wrong_password(), "Incorrect password", true, false},
      {ArchiveError::limit("x"), "A file in the archive is too large to open", false, true},
      {ArchiveError::missing_volume("/b/set.part2.rar"), "A volume of this archive is missing: set.part2.rar",
       false, true},
      {ArchiveError::checksum("x"), "A file in the archive is damaged (checksum mismatch)", false, true},
      {ArchiveError::corrupt("x"), "The archive is damaged", false, true},
      {ArchiveError::cancelled(), "The archive is damaged", false, true},
      {ArchiveError::unsafe_path("x"), "The archive is damaged", false, true},
      {ArchiveError::not_found("x"), "The archive is damaged", false, true},
      {ArchiveError::io(IoError{IoError::Kind::Other, "disk on fire", nullptr}), "/b/x.cbz: disk on fire", false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    clear_recent_log_lines();
    // The path passed in need not exist. Among these messages it appears in the one for an I/O
    // error.
    const BookOpenError e = archive_error_text("/b/x.cbz", c.error);
    EXPECT_EQ(e.message, c.message);
    EXPECT_EQ(e.password_problem, c.password);
    EXPECT_EQ(recent_log_lines().size(), c.logged ? 1u : 0u);
  }
}

TEST_F(ArchiveBooks, AnEncryptedZipAsksIsRememberedAndTriedFirst) {
  std::vector<PasswordLists> saved;
  // Loading yields empty lists, so what the store holds later comes from this test alone; saving
  // appends a copy to saved, which makes the number of saves visible.
  set_password_store_callbacks([] { return PasswordLists{}; },
                               [&saved](const PasswordLists& lists) { saved.push_back(lists); });
  const std::string zip = book_fixture("locked.cbz");
  auto first = open_book_path(zip);
  ASSERT_FALSE(first.ok());
  EXPECT_EQ(first.error().message, "This archive is password protected");
  EXPECT_TRUE(first.error().password_problem);
  EXPECT_TRUE(recent_log_lines().empty());  // password problems are not logged

  EXPECT_EQ(open_book_with_password(zip, Secret("wrong")).kind, PasswordOutcome::Kind::Rejected);
  // A rejected password must leave no trace, or it would be offered for other archives later.
  EXPECT_TRUE(password_store_snapshot().recent.empty());

  const PasswordOutcome right = open_book_with_password(zip, Secret("fixture-pass"));
  ASSERT_EQ(right.kind, PasswordOutcome::Kind::Opened) << right.message;
  EXPECT_EQ(page_names(right.book), (std::vector<std::string>{"page1.png", "page2.png"}));
  // Pages are read after the open has returned, so the opened book has to be able to decrypt
  // without asking again.
  auto bytes = read_archive_page(*std::get<ArchivePage>(right.book.pages[1]).book, 1);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message;
  EXPECT_EQ(bytes->owned, *os::read_file(book_fixture("src/pages/page2.png")));

  const PasswordLists lists = password_store_snapshot();
  EXPECT_EQ(texts(lists.recent), std::vector<std::string>{"fixture-pass"});
  ASSERT_EQ(lists.by_archive.size(), 1u);
  EXPECT_EQ(lists.by_archive[0].first, password_key(zip));
  // The key joins the lower-case path and the file's size, so another spelling of the path's case
  // finds the same password, while a file of another size at that path does not.
  EXPECT_EQ(lists.by_archive[0].first, lower_case_text(zip) + "|" + std::to_string(os::path_info(zip)->size));
  // One save after one wrong and one right attempt: the rejected password was not written out.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_EQ(texts(saved[0].recent), std::vector<std::string>{"fixture-pass"});

  // Other passwords used since: this archive's own is still the first candidate.
  for (const char* pw : {"p1", "p2", "p3"}) remember_password("/elsewhere.zip", Secret(pw));
  // The recent list is now p3, p2, p1, fixture-pass, newest first. The archive's own password
  // moves to the front and is not offered a second time at its old place, which gives four
  // candidates.
  RememberedPasswords candidates(zip);
  archive::PasswordRequest request;
  request.archive = zip;
  std::vector<std::string> asked;
  // Attempts count from 1, and the loop ends when the candidates run out and password returns
  // nothing.
  for (request.attempt = 1; auto pw = candidates.password(request); ++request.attempt) asked.emplace_back(pw->view());
  EXPECT_EQ(asked, (std::vector<std::string>{"fixture-pass", "p3", "p2", "p1"}));
  // And the plain open now succeeds.
  EXPECT_TRUE(open_book_path(zip).ok());
}

TEST_F(ArchiveBooks, AnEncryptedBookInsideAPlainZipAsksAgainAfterAWrongPassword) {
  // Each case on a copy of its own, so that no outer archive is cached yet.
  ScratchFolder dir("archive-book-nested-locked");
  ASSERT_TRUE(dir.run_here("cp '" + book_fixture("nested-locked.zip") + "' a.zip && cp a.zip b.zip"));
  // The first pair names the outer zip and reaches locked.cbz by descending; the second names the
  // nested book directly. Both must ask for the password and store it under the same kind of key.
  for (const auto& [zip, path] : {std::pair{dir.path("a.zip"), dir.path("a.zip")},
                                  std::pair{dir.path("b.zip"), dir.path("b.zip") + "/locked.cbz"}}) {
    SCOPED_TRACE(path);
    // Without this the password remembered in the first round would open the second archive at
    // once.
    clear_password_store();
    auto book = open_book_path(path);
    ASSERT_FALSE(book.ok());
    EXPECT_TRUE(book.error().password_problem);
    EXPECT_EQ(open_book_with_password(path, Secret("wrong")).kind, PasswordOutcome::Kind::Rejected);
    // The outer archive is opened afresh, so the typed password is asked.
    const PasswordOutcome opened = open_book_with_password(path, Secret("fixture-pass"));
    ASSERT_EQ(opened.kind, PasswordOutcome::Kind::Opened) << opened.message;
    EXPECT_EQ(page_names(opened.book), (std::vector<std::string>{"page1.png", "page2.png"}));
    // The key names the nested book even when the outer zip was opened. Its size part is 0, since
    // a path inside an archive is no file on disk.
    EXPECT_EQ(password_store_snapshot().by_archive.front().first, lower_case_text(zip + "/locked.cbz") + "|0");
  }
}

// With the names encrypted, even the list of entries needs the password, so the plain open fails
// before any page is known.
TEST_F(ArchiveBooks, A7zWithEncryptedNamesAsksForItsPassword) {
  const std::string path = book_fixture("locked.cb7");
  auto book = open_book_path(path);
  ASSERT_FALSE(book.ok());
  EXPECT_TRUE(book.error().password_problem);
  const PasswordOutcome opened = open_book_with_password(path, Secret("seven-pass"));
  ASSERT_EQ(opened.kind, PasswordOutcome::Kind::Opened) << opened.message;
  EXPECT_EQ(page_names(opened.book), std::vector<std::string>{"page1.png"});
}

TEST_F(ArchiveBooks, AnEleventhPasswordDropsTheOldestAndItsPairs) {
  // Fills the store to its limit of ten, newest first: pw9 at the front, pw0 at the back. The
  // paths do not exist, so their keys end in |0.
  for (int i = 0; i < 10; ++i) remember_password("/b/" + std::to_string(i) + ".zip", Secret("pw" + std::to_string(i)));
  PasswordLists lists = password_store_snapshot();
  ASSERT_EQ(lists.recent.size(), 10u);
  EXPECT_EQ(std::string(lists.recent.front().view()), "pw9");
  ASSERT_EQ(lists.by_archive.size(), 10u);

  remember_password("/b/new.zip", Secret("pw10"));
  lists = password_store_snapshot();
  ASSERT_EQ(lists.recent.size(), 10u);
  EXPECT_EQ(std::string(lists.recent.front().view()), "pw10");
  EXPECT_EQ(std::string(lists.recent.back().view()), "pw1");
  ASSERT_EQ(lists.by_archive.size(), 10u);
  // Dropping pw0 takes its pair along. Nine old pairs and the new one make ten again.
  for (const auto& [key, pw] : lists.by_archive) EXPECT_NE(key, "/b/0.zip|0");
  EXPECT_EQ(lists.by_archive.front().first, "/b/new.zip|0");
}

TEST_F(ArchiveBooks, AMistypedPasswordKeepsTheRememberedOnes) {
  // The store has to be full here: with a free place, trying a typo would push nothing out and the
  // restoring would go untested.
  for (int i = 0; i < 10; ++i) remember_password("/b/" + std::to_string(i) + ".zip", Secret("pw" + std::to_string(i)));
  const std::vector<std::string> before = texts(password_store_snapshot().recent);
  // Trying the typo pushes pw0 out of the ten; the rejection brings it back.
  EXPECT_EQ(open_book_with_password(book_fixture("locked.cbz"), Secret("typo")).kind,
            PasswordOutcome::Kind::Rejected);
  EXPECT_EQ(texts(password_store_snapshot().recent), before);
  // So does retyping a remembered password that is wrong for this archive.
  EXPECT_EQ(open_book_with_password(book_fixture("locked.cbz"), Secret("pw4")).kind,
            PasswordOutcome::Kind::Rejected);
  EXPECT_EQ(texts(password_store_snapshot().recent), before);
  // A failure that is not about the password is no rejection.
  const PasswordOutcome failed = open_book_with_password(book_fixture("damaged.cb7"), Secret("x"));
  EXPECT_EQ(failed.kind, PasswordOutcome::Kind::Failed);
  EXPECT_EQ(failed.message, "The archive is damaged");
}

TEST_F(ArchiveBooks, LoadingMergesBehindWhatIsInMemory) {
  int loads = 0;
  set_password_store_callbacks(
      [&loads] {
        ++loads;
        PasswordLists l;
        // Overlaps with memory on purpose: the password mem is in both lists, and /m|0 is paired
        // with mem in memory but with old2 here.
        l.recent = {Secret("old1"), Secret("mem"), Secret("old2")};
        l.by_archive = {{"/a|1", Secret("old1")}, {"/m|0", Secret("old2")}};
        return l;
      },
      nullptr);
  remember_password("/m", Secret("mem"));  // before the first load
  ensure_passwords_loaded();
  // The second call must not load again, as the count of one shows.
  ensure_passwords_loaded();
  EXPECT_EQ(loads, 1);
  const PasswordLists lists = password_store_snapshot();
  // Memory comes first and the loaded entries follow in their own order, without the repeated mem.
  // For /m|0 the pair in memory wins over the loaded one.
  EXPECT_EQ(texts(lists.recent), (std::vector<std::string>{"mem", "old1", "old2"}));
  ASSERT_EQ(lists.by_archive.size(), 2u);
  EXPECT_EQ(lists.by_archive[0].first, "/m|0");
  EXPECT_EQ(std::string(lists.by_archive[0].second.view()), "mem");
  EXPECT_EQ(lists.by_archive[1].first, "/a|1");
}

TEST_F(ArchiveBooks, TheSizeProbeReportsPagesAndKeepsShortPrefixesOut) {
  auto loaded = load_archive_book(book_fixture("book.cbz"));
  ASSERT_TRUE(loaded.ok());
  const auto book = std::make_shared<const ArchiveBook>(std::move(loaded).value());
  // The archive reports prefixes by its own entry index, the locator, so the probe needs this map
  // to report page numbers instead.
  std::unordered_map<uint64_t, uint64_t> page_of_index;
  std::vector<uint64_t> wanted;
  for (uint64_t page = 0; page < book->page_count(); ++page) {
    const uint64_t index = book->entries[book->page_entries[page]].locator;
    page_of_index[index] = page;
    wanted.push_back(index);
  }
  std::vector<std::tuple<uint64_t, uint32_t, uint32_t>> sizes;
  ArchiveSizeProbe probe(book, page_of_index, [&sizes](uint64_t page, uint32_t w, uint32_t h) {
    sizes.emplace_back(page, w, h);
    return true;
  });
  auto read = archive::read_prefixes(*book->archive(), wanted, kSizeProbePrefix, [] { return false; },
                                     [&probe](uint64_t index, std::span<const uint8_t> prefix) {
                                       return probe(index, prefix);
                                     });
  ASSERT_TRUE(read.ok());
  // Sorting by page makes the check independent of the order in which the prefixes arrive.
  std::sort(sizes.begin(), sizes.end());
  // The widths differ from page to page, so a size reported for the wrong page would show: page 0
  // is page01.png at 4 by 3, page 3 is page10.png at 10 by 3.
  EXPECT_EQ(sizes, (std::vector<std::tuple<uint64_t, uint32_t, uint32_t>>{
                       {0, 4, 3}, {1, 1, 3}, {2, 2, 3}, {3, 10, 3}, {4, 5, 3}}));
  // Bytes that do not probe: kept for later only when the whole prefix was read.
  const uint64_t first = wanted[0];
  // A prefix shorter than the one asked for is the entire entry, so reading more of it later could
  // not reveal a size.
  EXPECT_TRUE(probe(first, std::vector<uint8_t>(100, 0)));
  EXPECT_TRUE(probe.later().empty());
  EXPECT_TRUE(probe(first, std::vector<uint8_t>(kSizeProbePrefix, 0)));
  // The list holds page numbers, not the archive index that was passed in.
  EXPECT_EQ(probe.later(), std::vector<uint64_t>{page_of_index[first]});
}

}  // namespace archive_book_test
}  // namespace velk::app

namespace velk::app {
namespace archive_book_test {

// A TIFF of 65,540 one-pixel pages sharing one strip: the book holds the
// first 65,536 and knows that the file has more.
TEST(TiffBooks, AFileOfMorePagesThanListedOpensAsItsFirstAndSaysSo) {
  testing::ScratchFolder dir("tiff-many-pages");
  // Each directory takes 2 + 9 * 12 + 4 = 114 bytes, so the one shared data byte lies at 8 +
  // 65,540 * 114 = 7,471,568. The last directory's link is 0, which ends the chain. The raw string
  // leaves the backslashes for Python to interpret.
  const std::string maker = R"(import struct
n, out = 65540, bytearray(b'II*\0\x08\0\0\0')
ifd = 8
tags = [(256, 3, 1, 1), (257, 3, 1, 1), (258, 3, 1, 8), (259, 3, 1, 1), (262, 3, 1, 1),
        (273, 4, 1, 8 + n * 114), (277, 3, 1, 1), (278, 3, 1, 1), (279, 4, 1, 1)]
for i in range(n):
    nxt = ifd + 114 if i + 1 < n else 0
    out += struct.pack('<H', len(tags)) + b''.join(struct.pack('<HHII', *e) for e in tags) + struct.pack('<I', nxt)
    ifd = nxt
out += b'\x80'
open('many.tif', 'wb').write(out)
)";
  ASSERT_TRUE(os::write_file(dir.path("make.py"), std::vector<uint8_t>(maker.begin(), maker.end())));
  ASSERT_TRUE(dir.run_here("python3 make.py"));
  auto book = load_archive_book(dir.path("many.tif"));
  ASSERT_TRUE(book.ok()) << book.error().message;
  // Four pages are left out. The open still succeeds, and pages_cut is what tells a cut list from
  // a complete one.
  EXPECT_EQ(book->page_count(), 65536u);
  EXPECT_TRUE(book->pages_cut);

  // The counterpart: a short TIFF must not be marked as cut.
  ASSERT_TRUE(dir.run_here("cp '" + book_fixture("src/multi.tif") + "' few.tif"));
  auto few = load_archive_book(dir.path("few.tif"));
  ASSERT_TRUE(few.ok());
  EXPECT_FALSE(few->pages_cut);
}

}  // namespace archive_book_test
}  // namespace velk::app
