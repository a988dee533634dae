/*
 * Checks that an archive is recognised by its bytes and not by its file name, and that opening
 * ends in a listing or in an error of a known kind. Small buffers with a signature at the start or
 * at a chosen offset feed the detector and the in-memory open, while fixtures and scratch files go
 * through the open by path. The last test skips the parsers' own names: it lists a tar built in
 * memory, overwrites the entry names and passes the listing to finish_archive, where names are
 * cleaned and limits applied.
 */
#include "archive/open.h"

#include <gtest/gtest.h>

#include "archive/tests/tar_test_util.h"
#include "archive/tests/test_files.h"

namespace velk::archive {
namespace open_test {

using test::open_bytes;
using test::tar_fixture;

// The rest of the buffer is zeros, and a head longer than size is kept whole because the larger of
// the two lengths wins.
std::vector<uint8_t> with_prefix(std::initializer_list<uint8_t> head, size_t size = 16) {
  std::vector<uint8_t> b(std::max(size, head.size()), 0);
  std::copy(head.begin(), head.end(), b.begin());
  return b;
}

// The copy is unchecked, so at + text.size() must not exceed size. The tightest case fits exactly:
// 32769 + 5 = 32774.
std::vector<uint8_t> with_text_at(size_t size, size_t at, std::string_view text) {
  std::vector<uint8_t> b(size, 0);
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at));
  return b;
}

TEST(Detect, ByContentAlone) {
  using F = ArchiveFormat;
  // Near misses stand beside the hits: PK 1 2 and BZh0 differ from accepted signatures in their
  // last bytes. The disc image offsets are one byte into a sector: 32769 is 16 * 2048 + 1, and the
  // NSR cases lie three 2048-byte or five 4096-byte steps further on.
  const struct {
    std::vector<uint8_t> bytes;
    F format;
  } cases[] = {
      {with_prefix({'P', 'K', 3, 4}), F::Zip},
      {with_prefix({'P', 'K', 5, 6}), F::Zip},
      {with_prefix({'P', 'K', '0', '0'}), F::Zip},
      {with_prefix({'P', 'K', 1, 2}), F::Unknown},
      {with_prefix({0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C}), F::SevenZip},
      {with_prefix({'R', 'a', 'r', '!', 0x1A, 0x07, 0x01, 0x00}), F::Rar},
      {with_prefix({0x1F, 0x8B}), F::Gzip},
      {with_prefix({'B', 'Z', 'h', '9'}), F::Bzip2},
      {with_prefix({'B', 'Z', 'h', '0'}), F::Unknown},
      {with_prefix({0xFD, '7', 'z', 'X', 'Z', 0x00}), F::Xz},
      {with_prefix({0x28, 0xB5, 0x2F, 0xFD}), F::Zstd},
      {test::tar_header({.name = "page.png", .ustar = false}), F::Tar},
      {with_text_at(32774, 32769, "CD001"), F::Iso},
      {with_text_at(32773, 32768, "CD001"), F::Unknown},  // one byte too short
      {with_text_at(40000, 32769 + 3 * 2048, "NSR02"), F::Iso},
      {with_text_at(60000, 32769 + 5 * 4096, "NSR03"), F::Iso},
      {{}, F::Unknown},
      {std::vector<uint8_t>(1000, 0), F::Unknown},
  };
  for (size_t i = 0; i < std::size(cases); ++i)
    EXPECT_EQ(detect_archive_format(cases[i].bytes), cases[i].format) << "case " << i;
}

TEST(OpenSource, ZeroBlocksEmptyAndUnknownContent) {
  // A tar ends with two zero blocks of 512 bytes, so 1024 zeros are a complete tar with no
  // members.
  auto empty_tar = open_bytes(std::vector<uint8_t>(1024, 0));
  ASSERT_TRUE(empty_tar.ok()) << empty_tar.error().message();
  EXPECT_EQ(empty_tar->kind, ArchiveKind::Tar);
  EXPECT_TRUE(empty_tar->entries.empty());

  // 1000 zeros are less than two blocks and 1537 are three blocks and one byte, so neither counts
  // as an empty tar.
  for (const auto& bytes : {std::vector<uint8_t>(1000, 0), std::vector<uint8_t>(1536 + 1, 0), std::vector<uint8_t>{},
                            std::vector<uint8_t>(5000, 'x')}) {
    auto a = open_bytes(bytes);
    ASSERT_FALSE(a.ok()) << bytes.size();
    EXPECT_EQ(a.error().kind(), ArchiveError::Kind::UnknownFormat) << a.error().debug();
  }

  auto rar = open_bytes(with_prefix({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}));
  ASSERT_FALSE(rar.ok());
  EXPECT_EQ(rar.error().message(), "not supported: RAR held in memory");
  // A gzip header over bytes that do not inflate goes to the stream reader.
  auto gz = open_bytes(with_prefix({0x1F, 0x8B, 8, 0}));
  // The ten-byte gzip header leaves six zeros as data. They read as a stored block with length 0
  // and complement 0, but the complement of 0 must be 0xFFFF, so inflating fails at once.
  ASSERT_FALSE(gz.ok());
  EXPECT_EQ(gz.error().kind(), ArchiveError::Kind::Io);
  EXPECT_EQ(gz.error().message(), "corrupt deflate stream");
}

TEST(OpenFile, RecognisedWhateverTheExtension) {
  const struct {
    const char* file;
    ArchiveKind kind;
    size_t entries;
  } cases[] = {
      {"empty.tar", ArchiveKind::Tar, 0},         // 10,240 zero bytes from tar
      {"tar-named.zip", ArchiveKind::Tar, 7},     // a tar called .zip
      {"zip-named.tar", ArchiveKind::Zip, 1},     // a zip called .tar
      {"tar-in-tar.bin", ArchiveKind::Tar, 1},
      {"zip-in-zip.dat", ArchiveKind::Zip, 1},
  };
  for (const auto& c : cases) {
    auto a = open_archive_file(tar_fixture(c.file), {});
    ASSERT_TRUE(a.ok()) << c.file << ": " << a.error().message();
    EXPECT_EQ(a->kind, c.kind) << c.file;
    EXPECT_EQ(a->entries.size(), c.entries) << c.file;
    // A single file is its own only volume, and packed_size is its size on disk, not the sum of
    // its entries.
    EXPECT_EQ(a->path, tar_fixture(c.file));
    EXPECT_EQ(a->volumes, std::vector<std::string>{tar_fixture(c.file)});
    EXPECT_EQ(a->packed_size, test::read_all(tar_fixture(c.file)).size());
  }

  auto zeros = open_archive_file(tar_fixture("zeros.bin"), {});
  ASSERT_FALSE(zeros.ok());
  EXPECT_EQ(zeros.error().kind(), ArchiveError::Kind::UnknownFormat);

  const std::string missing = tar_fixture("no-such-file.tar");
  auto gone = open_archive_file(missing, {});
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error().kind(), ArchiveError::Kind::File);
  EXPECT_EQ(gone.error().detail(), missing);

  test::ScratchDir dir;
  // The same signature held in memory is refused as unsupported; here there is a path to hand on,
  // so the error comes from the reader instead.
  auto rar = open_archive_file(dir.touch("book.cbr", with_prefix({'R', 'a', 'r', '!', 0x1A, 0x07, 0x00})), {});
  ASSERT_FALSE(rar.ok());
  // Recognised by its signature and handed to the RAR reader, which finds no archive behind it.
  EXPECT_EQ(rar.error().message(), "damaged archive: not a valid RAR archive");
}

// Builds one member per name, all called "x", and puts the real names in afterwards, so they reach
// finish_archive exactly as given, untouched by the tar writer or reader.
Listing listing_of(std::initializer_list<std::string> names) {
  std::vector<uint8_t> tar;
  for (size_t i = 0; i < names.size(); ++i) test::add_member(tar, {.name = "x"}, "");
  test::end_tar(tar);
  auto source = std::make_shared<ArchiveSource>("t", "t", ArchiveOptions{}, 0);
  auto listing = list_tar(*source, SourceReader::memory(tar));
  size_t i = 0;
  for (const std::string& n : names) listing->entries[i++].name = n;
  return std::move(*listing);
}

TEST(FinishArchive, NormalisesNamesAndChecksLimits) {
  ArchiveOptions options;
  options.max_entries = 2;
  options.max_name_bytes = 8;
  const auto finish = [&](Listing listing, std::optional<std::string> temp = std::nullopt) {
    auto source = std::make_shared<ArchiveSource>("t", "t", options, 0);
    return finish_archive(source, std::move(listing), {"t"}, std::move(temp), 99);
  };

  // Both limits are met exactly here: two entries, and a name of 8 bytes. The trailing slashes of
  // "dir//" are removed.
  auto a = finish(listing_of({"dir//", "12345678"}));
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->entries[0].name, "dir");
  EXPECT_EQ(a->packed_size, 99u);

  test::ScratchDir dir;
  const std::string temp = dir.touch("nested.rar", {1, 2, 3});
  auto many = finish(listing_of({"a", "b", "c"}), temp);
  ASSERT_FALSE(many.ok());
  EXPECT_EQ(many.error().message(), "safety limit: 3 entries (limit 2)");
  EXPECT_FALSE(os::file_exists(temp));  // a failed finish deletes the file it was given

  auto long_name = finish(listing_of({"123456789"}));
  ASSERT_FALSE(long_name.ok());
  EXPECT_EQ(long_name.error().message(), "safety limit: an entry name of 9 bytes");
}

}  // namespace open_test
}  // namespace velk::archive
