/*
 * These tests read archive entries through a size-limited reader, as short prefixes handed to a
 * callback, or by opening an entry as an archive in its own right. Small tars are built in memory,
 * while nested, damaged and highly compressed archives come from fixture files. Most checks fix
 * the exact bytes or the exact error message, so rewording a message breaks them. The RAR tests
 * redirect TMPDIR, which belongs to the whole process, so their helper must restore it before its
 * scratch folder goes away.
 */
#include "archive/read.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <map>

#include "archive/internal/read_internal.h"
#include "archive/open.h"
#include "archive/tests/tar_test_util.h"
#include "archive/tests/test_files.h"

namespace velk::archive {
namespace read_test {

using test::open_bytes;
using test::tar_fixture;

std::string text_of(const std::vector<uint8_t>& b) { return {b.begin(), b.end()}; }

// Fails with the reader's own error if the entry can't be opened. Otherwise the declared size is
// passed as the expected length, and the limit is the one the archive was opened with.
Result<std::vector<uint8_t>, ArchiveError> whole(const Archive& a, uint64_t index) {
  auto reader = read_entry(a, index);
  if (!reader) return Err(std::move(reader).error());
  return read_entry_to_vec(*reader, reader->declared_size(), a.source->options().max_entry_size);
}

// Entry indexes follow the order of the calls: 0 is a directory, 1 holds 10 bytes and 2 holds 11.
// The two files sit on either side of the limit of 10 that the tests use.
std::vector<uint8_t> small_tar() {
  std::vector<uint8_t> tar;
  test::add_member(tar, {.name = "dir", .type = '5'}, "");
  test::add_member(tar, {.name = "ten", .size = 10}, "0123456789");
  test::add_member(tar, {.name = "eleven"}, "0123456789A");
  test::end_tar(tar);
  return tar;
}

TEST(ReadEntry, LimitsAndEntriesWithoutData) {
  ArchiveOptions options;
  options.max_entry_size = 10;
  auto a = open_bytes(small_tar(), options);
  ASSERT_TRUE(a.ok()) << a.error().message();

  // The valid indexes are 0 to 2, so 3 is the first one past the end.
  auto missing = read_entry(*a, 3);
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "not found: entry 3");
  auto dir = whole(*a, 0);
  ASSERT_TRUE(dir.ok());
  EXPECT_TRUE(dir->empty());
  auto ten = whole(*a, 1);
  ASSERT_TRUE(ten.ok());
  EXPECT_EQ(text_of(*ten), "0123456789");
  // The size is known before any data is read, so the refusal comes from read_entry itself and
  // names the entry.
  auto eleven = read_entry(*a, 2);
  ASSERT_FALSE(eleven.ok());
  EXPECT_EQ(eleven.error().message(), "safety limit: eleven is 11 bytes");
}

TEST(ReadEntryToVec, LimitIsInclusive) {
  auto a = open_bytes(small_tar());
  ASSERT_TRUE(a.ok());
  // The archive has default options here, so read_entry accepts both files and only the limit of
  // 10 passed below decides. With no declared size given, the eleventh byte is what reveals the
  // excess, and the message can't name the entry.
  for (const auto& [index, ok] : std::map<uint64_t, bool>{{1, true}, {2, false}}) {
    auto reader = read_entry(*a, index);
    ASSERT_TRUE(reader.ok());
    auto bytes = read_entry_to_vec(*reader, std::nullopt, 10);
    EXPECT_EQ(bytes.ok(), ok) << index;
    if (!ok) {
      EXPECT_EQ(bytes.error().message(), "safety limit: entry larger than 10 bytes");
    }
  }
}

// A stream of exactly `n` bytes, handed out in pieces of `piece`.
class CountedBytes final : public ReadStream {
 public:
  CountedBytes(size_t n, size_t piece) : left_(n), piece_(piece) {}
  Result<size_t, IoError> read(std::span<uint8_t> out) override {
    // Once left_ reaches 0 this returns 0, which marks the end of the stream. With 196625 bytes in
    // pieces of 4096, a large enough buffer gets 48 full pieces and then one of 17.
    const size_t n = std::min({out.size(), left_, piece_});
    std::fill_n(out.data(), n, uint8_t(0x5A));
    left_ -= n;
    return n;
  }

 private:
  size_t left_;
  size_t piece_;
};

// The declared size is what is held: an entry of exactly that size, or of
// the limit, ends in a buffer of its own size, never one grown past it.
TEST(ReadEntryToVec, DeclaredOrLimitSizedEntriesAreNotOverAllocated) {
  // 196625 is no round size: a buffer doubling from 65536 would go to 131072 and then 262144, and
  // the capacity checks would catch it.
  constexpr size_t kSize = 3 * 65536 + 17;
  struct Case {
    std::optional<uint64_t> declared;
    uint64_t limit;
  };
  // The cases are a declared size far below the limit, a declared size equal to the limit, and no
  // declared size, where only the limit can bound the buffer.
  for (const Case& c : {Case{kSize, uint64_t(1) << 30}, Case{kSize, kSize}, Case{std::nullopt, kSize}}) {
    CountedBytes stream(kSize, 4096);
    auto bytes = read_entry_to_vec(stream, c.declared, c.limit);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    EXPECT_EQ(bytes->size(), kSize);
    if (c.declared) {
      EXPECT_EQ(bytes->capacity(), kSize);
    } else {
      // Capacity is never below size, so together with the size check above this also pins it to
      // exactly kSize.
      EXPECT_LE(bytes->capacity(), kSize);
    }
  }
  // One byte more than the limit is refused.
  CountedBytes over(kSize + 1, 4096);
  // The declared size is within the limit and one byte too small, so the refusal has to come from
  // counting what the stream delivers.
  auto refused = read_entry_to_vec(over, uint64_t(kSize), kSize);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().kind(), ArchiveError::Kind::Limit);
}

TEST(OpenNested, ArchivesInsideArchives) {
  for (const auto& [file, inner] : {std::pair{"tar-in-tar.bin", ArchiveKind::Tar}, {"zip-in-zip.dat", ArchiveKind::Zip}}) {
    auto outer = open_archive_file(tar_fixture(file), {});
    ASSERT_TRUE(outer.ok()) << file << ": " << outer.error().message();
    auto child = open_nested(*outer, 0);
    ASSERT_TRUE(child.ok()) << file << ": " << child.error().message();
    EXPECT_EQ(child->kind, inner);
    EXPECT_EQ(child->path, outer->entries[0].name);
    EXPECT_EQ(child->volumes, std::vector<std::string>{outer->entries[0].name});
    EXPECT_EQ(child->source->depth(), 1u);
    EXPECT_FALSE(child->temp_file);
    // Dropping the outer archive before reading proves that the child borrows nothing from it.
    // Comparisons with the outer entries must stay above this line.
    outer = Archive();  // the child lives on its own
    ASSERT_EQ(child->entries.size(), 1u);
    auto page = whole(*child, 0);
    ASSERT_TRUE(page.ok()) << page.error().message();
    EXPECT_EQ(text_of(*page), "innermost\n");
  }
}

TEST(OpenNested, EightLevelsDeepAndNoDeeper) {
  for (const auto& [file, ok] : {std::pair{"nested/depth8.tar", true}, {"nested/depth9.tar", false}}) {
    auto a = open_archive_file(tar_fixture(file), {});
    ASSERT_TRUE(a.ok()) << a.error().message();
    // Counts successful openings only. In depth9.tar the ninth opening is refused, so depth stays
    // at 8 in both cases and result tells them apart.
    uint32_t depth = 0;
    Result<void, ArchiveError> result;
    while (a->entries.size() == 1 && a->entries[0].name.ends_with(".tar")) {
      auto child = open_nested(*a, 0);
      if (!child) {
        result = Err(std::move(child).error());
        break;
      }
      // The child replaces its parent, so each round holds a single archive. The loop ends at a
      // failed opening or when the sole entry is no longer a .tar.
      a = std::move(child);
      ++depth;
    }
    if (ok) {
      ASSERT_TRUE(result.ok()) << result.error().message();
      EXPECT_EQ(depth, 8u);
      EXPECT_EQ(a->entries[0].name, "page.txt");
    } else {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(depth, 8u);
      EXPECT_EQ(result.error().message(), "safety limit: archives nested 9 deep");
    }
  }
}

TEST(OpenNested, RatioLimit) {
  // A megabyte of zeros packed into about a kilobyte.
  ArchiveOptions options;
  // A megabyte from about a kilobyte is near 1000 to 1, far over 10, and also well past the floor
  // of 65536 bytes. Opening the outer zip still succeeds, because the limit applies when the entry
  // is expanded.
  options.max_ratio = 10;
  options.ratio_floor = 64 << 10;
  auto bomb = open_archive_file(tar_fixture("bomb.zip"), options);
  ASSERT_TRUE(bomb.ok()) << bomb.error().message();
  auto nested = open_nested(*bomb, 0);
  ASSERT_FALSE(nested.ok());
  EXPECT_EQ(nested.error().message(), "safety limit: zeros.bin expands past the ratio limit");

  // A floor above the size lets it be read (and found to be no archive).
  options.ratio_floor = 2 << 20;
  // The limits are given when an archive is opened, so the new floor of 2097152 bytes needs a
  // fresh opening.
  auto lenient = open_archive_file(tar_fixture("bomb.zip"), options);
  ASSERT_TRUE(lenient.ok());
  auto read = open_nested(*lenient, 0);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().kind(), ArchiveError::Kind::UnknownFormat);
}

struct Delivered {
  std::map<uint64_t, std::string> prefixes;
  // The callback keeps a pointer to this object, which must outlive it and stay in place. It
  // returns true to continue: with stop_after 1, the first delivery makes the size 1, 1 < 1 is
  // false, and reading stops.
  PrefixConsumer consumer(size_t stop_after = SIZE_MAX) {
    return [this, stop_after](uint64_t index, std::span<const uint8_t> bytes) {
      prefixes[index] = std::string(bytes.begin(), bytes.end());
      return prefixes.size() < stop_after;
    };
  }
};

const PrefixCancel kNeverCancel = [] { return false; };

TEST(ReadPrefixes, ABrokenEntryDoesNotHideTheOthersNorPassForSuccess) {
  auto a = open_archive_file(tar_fixture("one-corrupt.zip"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_EQ(a->entries.size(), 3u);
  const uint64_t all[] = {0, 1, 2};
  // Whole entries: the damaged one fails where its checksum is tested, the
  // others are still delivered, and the error is reported, not swallowed.
  Delivered full;
  // The budget of 1 << 20 is far longer than these pages, so each entry is read to its end, where
  // the checksum is compared.
  auto result = read_prefixes(*a, all, 1 << 20, kNeverCancel, full.consumer());
  EXPECT_EQ(full.prefixes[0], "first page\n");
  EXPECT_EQ(full.prefixes[2], "third page\n");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind(), ArchiveError::Kind::Checksum) << result.error().debug();

  // Five-byte prefixes never reach the damage.
  Delivered got;
  EXPECT_TRUE(read_prefixes(*a, all, 5, kNeverCancel, got.consumer()).ok());
  EXPECT_EQ(got.prefixes, (std::map<uint64_t, std::string>{{0, "first"}, {1, "CORRU"}, {2, "third"}}));
}

TEST(ReadPrefixes, StopCancelAndBudget) {
  auto a = open_bytes(small_tar());
  ASSERT_TRUE(a.ok());
  const uint64_t wanted[] = {0, 1, 2};
  Delivered one;
  // The directory at index 0 delivers nothing, so the first delivery, and the stop, come at index
  // 1.
  EXPECT_TRUE(read_prefixes(*a, wanted, 4, kNeverCancel, one.consumer(1)).ok());  // a stop is success
  EXPECT_EQ(one.prefixes, (std::map<uint64_t, std::string>{{1, "0123"}}));

  Delivered all;
  EXPECT_TRUE(read_prefixes(*a, wanted, 4, kNeverCancel, all.consumer()).ok());
  EXPECT_EQ(all.prefixes, (std::map<uint64_t, std::string>{{1, "0123"}, {2, "0123"}}));

  Delivered none;
  // Cancelling is an error, unlike a stop asked for by the consumer, and here nothing is delivered
  // before it takes effect.
  auto cancelled = read_prefixes(*a, wanted, 4, [] { return true; }, none.consumer());
  ASSERT_FALSE(cancelled.ok());
  EXPECT_EQ(cancelled.error().kind(), ArchiveError::Kind::Cancelled);
  EXPECT_TRUE(none.prefixes.empty());

  ArchiveOptions options;
  options.max_ratio = 10;
  options.ratio_floor = 64 << 10;
  auto bomb = open_archive_file(tar_fixture("bomb.zip"), options);
  ASSERT_TRUE(bomb.ok());
  const uint64_t first[] = {0};
  Delivered big;
  auto limited = read_prefixes(*bomb, first, 1 << 20, kNeverCancel, big.consumer());
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(limited.error().message(),
            "safety limit: read_prefixes: the archive expands past the ratio limit (a zip bomb)");
}

// The temporary folder of this process, pointed at a scratch folder.
class TempFolder {
 public:
  // The old value is copied into old_ before setenv runs, since setenv may invalidate the pointer
  // getenv returned. An empty old_ stands for a variable that was not set.
  TempFolder() : old_(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "") { setenv("TMPDIR", dir_.path().c_str(), 1); }
  // The destructor body runs before the members are destroyed, so TMPDIR stops pointing at the
  // scratch folder before dir_ goes.
  ~TempFolder() { old_.empty() ? unsetenv("TMPDIR") : setenv("TMPDIR", old_.c_str(), 1); }
  const test::ScratchDir& dir() const { return dir_; }
  size_t count() const {
    auto names = os::list_folder(dir_.path());
    return names ? names->size() : 0;
  }

 private:
  test::ScratchDir dir_;
  std::string old_;
};

TEST(NestedRar, TemporaryFileIsPrivateUnguessableAndRemoved) {
  EXPECT_EQ(nested::temp_extension("b/c.cbr"), "cbr");
  EXPECT_EQ(nested::temp_extension("book.RAR"), "RAR");
  // An extension that is missing, empty, too long or holds other characters than plain ones falls
  // back to "rar", because it becomes the ending of a real path.
  for (const char* name : {"b/.rar", "noext", "a.c:br", "x/y.r ar", "a.verylongone", "a.", "../x/..\\evil.exe\\..",
                           "a.cbr/"})
    EXPECT_EQ(nested::temp_extension(name), "rar") << name;

  TempFolder temp;
  const std::vector<uint8_t> bytes = {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00};
  // The same name and bytes are written twice, so the differing paths can't come from the input.
  auto first = nested::write_temp_file("b/c.cbr", bytes);
  auto second = nested::write_temp_file("b/c.cbr", bytes);
  ASSERT_TRUE(first.ok() && second.ok());
  EXPECT_NE(*first, *second);
  for (const std::string& path : {*first, *second}) {
    EXPECT_TRUE(path.starts_with(temp.dir().path() + "/velkarchive-")) << path;
    EXPECT_TRUE(path.ends_with(".cbr"));
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits, leaving read and write for the owner alone.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(test::read_all(path), bytes);
    // Both files must go, since the count at the end of the test expects an empty folder.
    ASSERT_TRUE(os::remove_file(path).ok());
  }

  // A RAR inside a tar that is only a signature: the failed opening leaves
  // no file behind.
  std::vector<uint8_t> tar;
  test::add_member(tar, {.name = "b/c.cbr"}, std::string(bytes.begin(), bytes.end()));
  test::end_tar(tar);
  auto outer = open_bytes(tar);
  ASSERT_TRUE(outer.ok());
  auto nested_rar = open_nested(*outer, 0);
  ASSERT_FALSE(nested_rar.ok());
  EXPECT_EQ(nested_rar.error().message(), "damaged archive: not a valid RAR archive");
  EXPECT_EQ(temp.count(), 0u);
}

TEST(NestedRar, FilesLeftByEndedProcessesAreRemoved) {
  TempFolder temp;
  const std::string self = std::to_string(os::process_id());
  // A process id above any the system hands out has certainly ended.
  const std::string dead = temp.dir().touch("velkarchive-2147483640-0-00aa.rar");
  // This process is still running, so its own file must survive the sweep. The next two names each
  // lack one half of the pattern: a process id, or the prefix.
  const std::string mine = temp.dir().touch("velkarchive-" + self + "-3-00bb.cbr");
  const std::string other = temp.dir().touch("velkarchive-notes.txt");
  const std::string unrelated = temp.dir().touch("2147483640-0.rar");
  remove_stale_nested_files();
  EXPECT_FALSE(os::file_exists(dead));
  EXPECT_TRUE(os::file_exists(mine));
  EXPECT_TRUE(os::file_exists(other));
  EXPECT_TRUE(os::file_exists(unrelated));
}

TEST(NestedRar, TheFirstSpillIntoAFolderRemovesWhatEndedProcessesLeft) {
  TempFolder temp;
  const std::string dead = temp.dir().touch("velkarchive-2147483641-0-00cc.cbr");
  const std::string self = std::to_string(os::process_id());
  const std::string mine = temp.dir().touch("velkarchive-" + self + "-9-00dd.cbr");
  std::vector<uint8_t> tar;
  // The length is given because the signature ends in a zero byte, which a plain C string would
  // lose.
  test::add_member(tar, {.name = "b/c.cbr"}, std::string("Rar!\x1a\x07\x00", 7));
  test::end_tar(tar);
  auto outer = open_bytes(tar);
  ASSERT_TRUE(outer.ok());
  EXPECT_FALSE(open_nested(*outer, 0).ok());  // spilled, then refused
  EXPECT_FALSE(os::file_exists(dead));
  EXPECT_TRUE(os::file_exists(mine));
  // Later files of ended processes are the start-up sweep's.
  const std::string later = temp.dir().touch("velkarchive-2147483642-0-00ee.cbr");
  // This is the second spill into the same folder, so no sweep runs and the newly added file
  // stays.
  EXPECT_FALSE(open_nested(*outer, 0).ok());
  EXPECT_TRUE(os::file_exists(later));
}

}  // namespace read_test
}  // namespace velk::archive
