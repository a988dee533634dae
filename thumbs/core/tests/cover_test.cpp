// Archive covers: the first page in natural order of books made by zip, 7z,
// tar and a stored-RAR5 writer, by path and from a stream's bytes through a
// temporary copy that never outlives the call; the badge texts.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>
#include <thread>

#include "app/core/tests/book_fixtures.h"
#include "archive/tests/zip_test_writer.h"
#include "thumbs/core/internal/temp_copy.h"
#include "thumbs/core/tests/rar5_writer.h"
#include "thumbs/core/tests/thumb_test_support.h"
#include "thumbs/core/thumbnail.h"

namespace velk::thumbs {
namespace cover_test {

using test::fixture;
using test::fixture_bytes;
using test::pixel;

// Green and opaque reads the same in BGRA and RGBA order, so the comparison does not depend on the
// channel order.
const std::vector<uint8_t> kGreen = {0, 255, 0, 255};

// A failed ASSERT_TRUE leaves only this helper, not the calling test, so later covers in the same
// test are still checked.
void expect_green_cover(const Result<Thumbnail, ThumbnailError>& t, std::optional<std::string> badge) {
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_EQ(t->image.stored_width, 40u);
  EXPECT_EQ(t->image.stored_height, 30u);
  EXPECT_EQ(pixel(t->image, 20, 15), kGreen);
  EXPECT_EQ(t->badge, badge);
}

TEST(Cover, FirstPageInNaturalOrderByPath) {
  // 10.png (blue) is stored before 2.png (green) in each.
  for (const char* name : {"order.cbz", "order.cb7", "order.cbt"}) {
    SCOPED_TRACE(name);
    // Skips the six characters of "order.", which leaves "cbz", "cb7" or "cbt"; the badge expected
    // is that in capitals.
    const std::string ext = std::string(name).substr(6);
    std::string badge;
    // The cast matters because std::toupper is undefined for a negative char.
    for (char c : ext) badge.push_back(char(std::toupper(uint8_t(c))));
    expect_green_cover(decode_thumbnail_path(fixture(name), 256), badge);
  }
  // A zip by content whatever its name says.
  expect_green_cover(decode_thumbnail_path(fixture("order-copy.bin"), 256), "BIN");
}

TEST(Cover, AFirstPageOfZerosIsRefusedAfterItsHead) {
  // 000.png: 4095 MiB of zeros in about 4 MiB of Deflate.
  test::ScratchFolder dir;
  // The entry of zeros sorts before the good picture, so it is the page the cover has to be made
  // from.
  archive::testing::TestZip zip;
  zip.entries.push_back(archive::testing::deflated_zeros("000.png", 4095));
  zip.entries.push_back(archive::testing::stored("001.png", fixture_bytes("small.png")));
  const std::string path = dir.file("zeros.cbz");
  ASSERT_TRUE(os::write_file(path, zip.build()).ok());
  // The decode runs in a child process so that its peak memory can be measured apart from what
  // earlier tests used.
  const app::testing::ChildRun run = app::testing::run_in_child([&] {
    auto t = decode_thumbnail_path(path, 256);
    return t ? std::string("a thumbnail") : t.error().text;
  });
  // The good 001.png must not stand in for the broken first page, or the answer would be "a
  // thumbnail".
  EXPECT_EQ(run.answer, "Unsupported file format");
  // A negative figure would pass the upper limit below unnoticed, so it is ruled out first.
  EXPECT_GE(run.peak_growth_mib, 0);
  EXPECT_LT(run.peak_growth_mib, 64) << "the cover was read far past its head";
}

TEST(Cover, ImagelessArchive) {
  auto t = decode_thumbnail_path(fixture("imageless.zip"), 256);
  ASSERT_FALSE(t);
  EXPECT_EQ(t.error().kind, ThumbnailError::Kind::NoImages);
  EXPECT_EQ(t.error().text, "Archive without images");
}

// The picture comes out 30 wide both ways; the badge is what tells the book from the plain image.
TEST(Cover, MultiPageTiffByPathIsABookAndFromBytesAnImage) {
  auto by_path = decode_thumbnail_path(fixture("multi.tif"), 256);
  ASSERT_TRUE(by_path) << by_path.error().text;
  EXPECT_EQ(by_path->image.stored_width, 30u);
  EXPECT_EQ(pixel(by_path->image, 5, 5), (std::vector<uint8_t>{255, 0, 255, 255}));
  EXPECT_EQ(by_path->badge, std::optional<std::string>("TIF"));

  auto by_bytes = decode_thumbnail_bytes("multi.tif", fixture_bytes("multi.tif"), 256);
  ASSERT_TRUE(by_bytes) << by_bytes.error().text;
  EXPECT_EQ(by_bytes->image.stored_width, 30u);
  EXPECT_FALSE(by_bytes->badge);
}

TEST(Cover, PlainImagesCarryNoBadge) {
  auto by_path = decode_thumbnail_path(fixture("mid.png"), 256);
  ASSERT_TRUE(by_path) << by_path.error().text;
  EXPECT_FALSE(by_path->badge);
  // PNG bytes under a .cbz name: the content decides that this is an image, so the name earns no
  // badge.
  auto by_bytes = decode_thumbnail_bytes("mid.cbz", fixture_bytes("mid.png"), 256);
  ASSERT_TRUE(by_bytes) << by_bytes.error().text;
  EXPECT_FALSE(by_bytes->badge);
  EXPECT_EQ(decode_thumbnail_path(fixture("missing.png"), 256).error().kind, ThumbnailError::Kind::File);
}

// Covers two successful decodes and one that fails after the archive was recognised, since the
// temporary copy has to go on the error path too.
TEST(Cover, FromBytesLeavesNoTemporaryFile) {
  const test::ScopedTempDir temp;
  const auto bytes = fixture_bytes("order.cbz");
  expect_green_cover(decode_thumbnail_bytes("C:\\books\\order.cbz", bytes, 256), "CBZ");
  // Without a name the format can come only from the bytes, and the cover is still found.
  expect_green_cover(decode_thumbnail_bytes(std::nullopt, fixture_bytes("order.cb7"), 256), std::nullopt);
  auto imageless = decode_thumbnail_bytes("x.zip", fixture_bytes("imageless.zip"), 256);
  ASSERT_FALSE(imageless);
  EXPECT_EQ(imageless.error().kind, ThumbnailError::Kind::NoImages);
  EXPECT_EQ(temp.names(), std::vector<std::string>{});
}

TEST(Cover, NoNameGivesNoBadge) {
  const test::ScopedTempDir temp;
  auto t = decode_thumbnail_bytes(std::nullopt, fixture_bytes("order.cbz"), 256);
  ASSERT_TRUE(t) << t.error().text;
  EXPECT_FALSE(t->badge);
}

TEST(TempCopy, PrivateUniqueAndRemoved) {
  const test::ScopedTempDir temp;
  const std::vector<uint8_t> bytes = {1, 2, 3};
  // Declared outside the block so that the paths outlive both copies and can be looked up after
  // the destructors ran.
  std::string first, second;
  {
    auto a = TempCopy::write(bytes);
    auto b = TempCopy::write(bytes);
    ASSERT_TRUE(a && b);
    first = a->path();
    second = b->path();
    // Both copies are alive here and hold the same bytes, so the names differ by the counter
    // alone.
    EXPECT_NE(first, second);
    const std::string prefix = temp.folder().path() + "/velkview-thumb-" + std::to_string(os::process_id()) + "-";
    EXPECT_TRUE(first.starts_with(prefix)) << first;
    EXPECT_TRUE(first.ends_with(".tmp")) << first;
    EXPECT_EQ(os::read_file(first).value(), bytes);
    const auto info = os::path_info(first);
    ASSERT_TRUE(info);
  }
  EXPECT_FALSE(os::file_exists(first));
  EXPECT_FALSE(os::file_exists(second));
}

// Relies on the counter being shared by the whole process and rising by one for each name tried;
// another write between the probe and the last one would shift the numbers.
TEST(TempCopy, TakesTheNextNameWhenOneIsHeld) {
  const test::ScopedTempDir temp;
  const std::vector<uint8_t> bytes = {7};
  std::string held;
  {
    auto probe = TempCopy::write(bytes);
    ASSERT_TRUE(probe);
    held = probe->path();
  }
  // Someone else creates the next few names first (as links, too).
  const std::string stem = held.substr(0, held.rfind('-') + 1);
  // The number after the last dash is the counter value the probe used, so the next write starts
  // at n + 1.
  const uint64_t n = std::stoull(held.substr(stem.size()));
  ASSERT_TRUE(os::write_private_file(stem + std::to_string(n + 1) + ".tmp", bytes));
  // The link points at a path that is not expected to exist, yet its name must count as held: a
  // check that followed the link would take the name for free.
  ASSERT_EQ(::symlink("/nowhere", (stem + std::to_string(n + 2) + ".tmp").c_str()), 0);
  auto next = TempCopy::write(bytes);
  ASSERT_TRUE(next) << next.error().text;
  // n + 1 is held by a file and n + 2 by a link, so the third attempt succeeds with n + 3.
  EXPECT_EQ(next->path(), stem + std::to_string(n + 3) + ".tmp");
}

TEST(TempCopy, ARemovalThatFailedIsTriedAgain) {
  const test::ScopedTempDir temp;
  const std::vector<uint8_t> bytes = {5};
  std::string path;
  {
    auto copy = TempCopy::write(bytes);
    ASSERT_TRUE(copy);
    path = copy->path();
    // Something takes the name so that it cannot be removed for now.
    ASSERT_TRUE(os::remove_file(path));
    // A folder under the copy's name makes the file removal in the destructor fail while the name
    // still exists, which is what puts the path on the list of leftovers.
    ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  }
  ASSERT_TRUE(os::file_exists(path));
  ASSERT_EQ(::rmdir(path.c_str()), 0);
  // A plain file takes the folder's place, so the retry at the start of the next write can now
  // succeed. No live TempCopy owns this file, so only the list can lead to its removal.
  ASSERT_TRUE(os::write_private_file(path, bytes));
  { auto next = TempCopy::write(bytes); }
  EXPECT_FALSE(os::file_exists(path));
  EXPECT_EQ(temp.names(), std::vector<std::string>{});
}

// The sweep runs on a process's first copy, so it is checked in a fresh
// process of this program.
int sweep_on_first_copy(const std::string& folder) {
  ::setenv("TMPDIR", folder.c_str(), 1);
  const std::vector<uint8_t> bytes = {1};
  // The id in this name must belong to no running process, or the sweep would rightly keep the
  // file.
  const std::string dead = folder + "/velkview-thumb-2147483640-0.tmp";
  const std::string mine = folder + "/velkview-thumb-" + std::to_string(os::process_id()) + "-99999.tmp";
  // Shares the letters "velkview-thumb" but not the dash after them, so a sweep with too loose a
  // prefix would delete it.
  const std::string other = folder + "/velkview-thumbnail.txt";
  for (const std::string& p : {dead, mine, other})
    if (!os::write_private_file(p, bytes)) return 2;
  { auto copy = TempCopy::write(bytes); }
  // Exit code 2 means the set-up failed, 1 that the sweep removed too much or too little, and 0
  // that just the dead process's file is gone.
  return !os::file_exists(dead) && os::file_exists(mine) && os::file_exists(other) ? 0 : 1;
}

TEST(TempCopy, FirstUseRemovesCopiesOfEndedProcesses) {
  // The threadsafe style starts the program anew for the child. A plain fork would inherit the
  // once flag, already used up if an earlier test in this process made a copy, and the sweep would
  // not run.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const test::ScratchFolder folder;
  // TMPDIR is changed inside the child only, so the other tests keep their own folder.
  EXPECT_EXIT(std::exit(sweep_on_first_copy(folder.path())), ::testing::ExitedWithCode(0), "");
}

TEST(Cover, TwoThreadsUseTwoCopies) {
  const test::ScopedTempDir temp;
  const auto bytes = fixture_bytes("order.cbz");
  std::atomic<int> failures{0};
  std::set<std::string> seen;
  std::mutex lock;
  const auto work = [&] {
    for (int i = 0; i < 20; ++i) {
      // This copy stays alive while decode_thumbnail_bytes below makes one of its own, so up to
      // four files exist at a time.
      auto copy = TempCopy::write(bytes);
      if (!copy) {
        ++failures;
        continue;
      }
      {
        // Held only for the insert; keeping it through the decode would make the threads take
        // turns and hide a clash.
        const std::lock_guard g(lock);
        if (!seen.insert(copy->path()).second) ++failures;
      }
      if (!decode_thumbnail_bytes("a.cbz", bytes, 64)) ++failures;
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  EXPECT_EQ(failures.load(), 0);
  // Two threads of 20 rounds give 40 distinct names; a repeated name or a failed write would leave
  // fewer.
  EXPECT_EQ(seen.size(), 40u);
  EXPECT_EQ(temp.names(), std::vector<std::string>{});
}

// ---- RAR5 ----

TEST(Cover, StoredRar5Book) {
  const test::ScratchFolder folder;
  const std::string cbr = folder.file("order.cbr");
  // 10.png is stored first, so a green cover shows that the pages were sorted, 2 before 10, and
  // not taken in stored order.
  const auto rar = test::stored_rar5({{"10.png", fixture_bytes("pages/10.png")},
                                      {"2.png", fixture_bytes("pages/2.png")},
                                      {"notes.txt", {'h', 'i', '\n'}}});
  ASSERT_TRUE(os::write_private_file(cbr, rar));
  // What libarchive's bsdtar lists of it.
  FILE* listing = ::popen(("bsdtar -tf '" + cbr + "' 2>&1").c_str(), "r");
  ASSERT_TRUE(listing);
  std::string names;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, listing)) names.append(buf, n);
  // An independent reader has to accept the file first, so that a fault in the test's own RAR
  // writer is not taken for one in the cover code. Error text is merged into the output and shown
  // on failure.
  EXPECT_EQ(::pclose(listing), 0) << names;
  EXPECT_EQ(names, "10.png\n2.png\nnotes.txt\n");

  expect_green_cover(decode_thumbnail_path(cbr, 256), "CBR");
  // Set up after the decode by path, so the empty listing below speaks for the decode from bytes
  // alone.
  const test::ScopedTempDir temp;
  expect_green_cover(decode_thumbnail_bytes("order.cbr", rar, 256), "CBR");
  EXPECT_EQ(temp.names(), std::vector<std::string>{});
}

// ---- badge ----

TEST(Badge, FromName) {
  // The last dot of the last path component counts, with both slash kinds as separators; a leading
  // or trailing dot gives none. Capitals can change the length, as \xC3\x9F becomes SS, and a
  // broken byte turns into U+FFFD. The name ending in \xC3\xA9t\xC3\xA9 has three letters like cbz
  // but five bytes and gives none, so a limit counted in letters would fail here.
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"book.cbz", "CBZ"},         {"a/b.tar.gz", "GZ"},   {"x.\xC3\x9F", "SS"},   {"book.cbzip", std::nullopt},
      {"noext", std::nullopt},     {".zip", std::nullopt}, {"book.", std::nullopt}, {"C:\\x.y\\cover.Cb7", "CB7"},
      {"dir.zip/name", std::nullopt}, {"a.\xFF", "\xEF\xBF\xBD"},  {"a.\xC3\xA9t\xC3\xA9", std::nullopt},
      {"a.\xC3\xA9t", "\xC3\x89T"}, {"", std::nullopt},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(badge_text_from_name(name), want) << name;
}

}  // namespace cover_test
}  // namespace velk::thumbs
