/*
 * Checks the tar reader from the bottom up: number and time parsing, header recognition, listing,
 * then opening member data. Most tests build an archive in a byte vector with add_member and
 * end_tar, list it with list_bytes, and compare the entries or the exact error text. Fixture tests
 * go through open_archive_file instead, so they also see what is done to a listing afterwards,
 * such as names losing a trailing slash. Member order matters in the built archives, because
 * long-name and pax records act on a member that follows them and entries are checked by position.
 */
#include "archive/tar.h"

#include <gtest/gtest.h>

#include "archive/open.h"
#include "archive/read.h"
#include "archive/tests/tar_test_util.h"

namespace velk::archive {
namespace tar_test {

using test::add_member;
using test::end_tar;
using test::list_bytes;
using test::pax_record;
using test::tar_header;
using test::TarHeader;

// The span borrows the string's bytes, so the string must outlive it. Embedded NULs are kept
// because the length comes from size().
std::span<const uint8_t> bytes_of(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Drains a stream in 300-byte steps until a read returns 0. A failure comes back as text starting
// with "error: " and replaces the bytes already read, so a test can compare either outcome with
// one string.
std::string read_all(ReadStream& stream) {
  std::string out;
  uint8_t buffer[300];
  for (;;) {
    auto n = stream.read(buffer);
    if (!n) return "error: " + error_from_io(std::move(n).error()).message();
    if (*n == 0) return out;
    out.append(reinterpret_cast<const char*>(buffer), *n);
  }
}

std::vector<std::string> names(const Listing& listing) {
  std::vector<std::string> out;
  for (const ArchiveEntry& e : listing.entries) out.push_back(e.name);
  return out;
}

TEST(TarNumber, TextAndBase256) {
  // Fields holding NULs are built with an explicit length, since a plain literal would stop at the
  // first one. Text is octal with blanks and NULs around it ignored, and an all-blank field is 0.
  // The largest text value, a 1 and 21 sevens, is 1 + 63 bits and just fits. When the top bit of
  // the first byte is set, the rest is a big-endian number: 02 54 0B E4 00 is 10,000,000,000. In
  // that form 0x81 and seven zero bytes give 1 << 56, and one more zero byte no longer fits.
  const struct {
    std::string field;
    std::optional<uint64_t> value;
  } cases[] = {
      {std::string("0000644\0", 8), 0644},
      {"            ", 0},
      {std::string("\0\0 17 \0", 7), 017},
      {"+17", 017},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"-17", std::nullopt},
      {"0008", std::nullopt},
      {"1 2", std::nullopt},
      {"1777777777777777777777", UINT64_MAX},
      {"2000000000000000000000", std::nullopt},  // 2^64
      {"7\xC3", std::nullopt},                    // not UTF-8
      {std::string("\x80\0\0\0\0\0\0\x02\x54\x0B\xE4\0", 12), 10'000'000'000},
      {std::string("\xC0\0\0\0\0\0\0\0\0\0\0\x05", 12), 5},  // bit 6 is not a sign
      {std::string(12, '\xFF'), std::nullopt},
      {std::string("\x81\0\0\0\0\0\0\0", 8), uint64_t(1) << 56},
      {std::string("\x81\0\0\0\0\0\0\0\0", 9), std::nullopt},  // past 64 bits
  };
  for (const auto& c : cases) {
    auto got = parse_tar_number(bytes_of(c.field));
    // An empty expected value means the parse must fail. The ASSERT forms leave the test before a
    // missing value or error would be touched.
    if (c.value) {
      ASSERT_TRUE(got.ok()) << c.field;
      EXPECT_EQ(*got, *c.value) << c.field;
    } else {
      ASSERT_FALSE(got.ok()) << c.field;
      EXPECT_EQ(got.error().message(), "damaged archive: tar number");
    }
  }
}

TEST(TarHeader, RecognisedByMagicOrChecksum) {
  const auto ustar = tar_header({.name = "a"});
  const auto v7 = tar_header({.name = "a", .ustar = false});
  EXPECT_TRUE(is_tar_header(ustar));
  EXPECT_TRUE(is_tar_header(v7));
  // One byte short of a full block is refused, even though the checksum field itself is intact.
  EXPECT_FALSE(is_tar_header(std::span(v7).first(511)));

  auto damaged = v7;
  // This byte was NUL, so the sum rises by the value of 'x' and no longer matches the stored one.
  // Without the magic nothing else can vouch for the block.
  damaged[1] = 'x';
  EXPECT_FALSE(is_tar_header(damaged));
  auto magic_only = std::vector<uint8_t>(512, 0);
  std::copy_n("ustar", 5, magic_only.begin() + 257);
  EXPECT_TRUE(is_tar_header(magic_only));  // the magic alone decides
  // The checksum is right here, so it is the empty name that makes a block without magic fail.
  auto no_name = tar_header({.name = "", .ustar = false});
  EXPECT_FALSE(is_tar_header(no_name));
  auto no_sum = v7;
  // A blank field parses as 0, as in the number test, and 0 cannot equal the sum of a block that
  // has a name.
  std::fill_n(no_sum.begin() + 148, 8, ' ');
  EXPECT_FALSE(is_tar_header(no_sum));
  EXPECT_FALSE(is_tar_header(std::vector<uint8_t>(1024, 0)));
}

TEST(TarHeader, ChecksumForms) {
  // Six digits, NUL, blank (the builder's form); seven digits and NUL.
  std::vector<uint8_t> tar;
  add_member(tar, {.name = "a"}, "x");
  // Size must be given by hand because this header bypasses add_member, and it has to match the
  // one byte "y" appended below.
  auto seven = tar_header({.name = "b", .size = 1});
  char digits[9];
  unsigned sum = 0;
  // The sum is taken with the checksum field itself read as eight blanks, so they go in before
  // adding up and the digits replace them after.
  std::fill_n(seven.begin() + 148, 8, ' ');
  for (uint8_t c : seven) sum += c;
  std::snprintf(digits, sizeof digits, "%07o", sum);
  // Copies eight bytes, seven digits and the NUL that snprintf wrote, which fills the field
  // exactly.
  std::copy_n(digits, 8, seven.begin() + 148);
  tar.insert(tar.end(), seven.begin(), seven.end());
  test::append_padded(tar, "y");
  end_tar(tar);
  auto listing = list_bytes(tar);
  ASSERT_TRUE(listing.ok()) << listing.error().message();
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"a", "b"}));

  // The block still has its ustar magic, so it is still recognised as a header. Listing must
  // therefore verify the checksum separately and report the damage instead of ending quietly.
  tar[2] = 'z';  // a name byte
  auto bad = list_bytes(tar);
  ASSERT_FALSE(bad.ok());
  EXPECT_EQ(bad.error().message(), "damaged archive: tar header checksum");
}

TEST(TarHeader, OneZeroBlockEndsTheArchive) {
  std::vector<uint8_t> tar(512, 0);
  const auto garbage = std::vector<uint8_t>(512, 0x5A);
  tar.insert(tar.end(), garbage.begin(), garbage.end());
  auto source = SourceReader::memory(tar);
  TarFileBlocks blocks(*source);
  auto member = read_tar_header(blocks);
  ASSERT_TRUE(member.ok());
  // Success with an empty optional is how the end of the archive is told apart from an error. Had
  // the reader gone on to the 0x5A block, it would have met a header with no valid checksum.
  EXPECT_FALSE(member->has_value());

  // No end blocks at all, and a trailing part shorter than a block.
  std::vector<uint8_t> cut;
  add_member(cut, {.name = "only"}, "data");
  // The member ends on a block boundary at 1024 bytes, so these 100 bytes are an incomplete block.
  // They count as the end, not as damage.
  cut.resize(cut.size() + 100, 0x11);
  auto listing = list_bytes(cut);
  ASSERT_TRUE(listing.ok());
  EXPECT_EQ(names(*listing), std::vector<std::string>{"only"});
}

TEST(TarHeader, NamesFromPrefixLongRecordsAndPax) {
  const std::string long1(300, 'a'), long2(200, 'b'), long_path(180, 'p');
  std::vector<uint8_t> tar;
  add_member(tar, {.name = "a", .prefix = "x/y"}, "1");
  // With ustar off the builder leaves the prefix out of the block, so the name is plain "a".
  add_member(tar, {.name = "a", .prefix = "x/y", .ustar = false}, "2");
  add_member(tar, {.name = "folder/"}, "");
  add_member(tar, {.name = "././L", .type = 'L', .size = long1.size() + 1}, long1 + '\0');
  // This record has no closing NUL, and its whole 200 bytes must still come out as the name.
  add_member(tar, {.name = "././L", .type = 'L'}, long2);
  add_member(tar, {.name = "short"}, "3");
  // Follows "short" to show that a long name is used up by one member and does not leak into the
  // next.
  add_member(tar, {.name = "own"}, "4");
  add_member(tar, {.name = "K", .type = 'K'}, "far/away/target");
  add_member(tar, {.name = "sym", .type = '2', .link = "near"}, "");
  // The size here overrides the 0 in the header of "big". That member has to come last: its
  // declared 10,000,000,000 bytes are not in the archive, so anything after it would be skipped as
  // its data.
  const std::string pax = pax_record("path", long_path) + pax_record("size", "10000000000") +
                          pax_record("comment", "ignored") + pax_record("linkpath", "unused");
  add_member(tar, {.name = "PaxHeaders/big", .type = 'x'}, pax);
  add_member(tar, {.name = "big", .size = 0}, "");
  end_tar(tar);

  auto listing = list_bytes(tar);
  ASSERT_TRUE(listing.ok()) << listing.error().message();
  const auto& e = listing->entries;
  // Eleven headers go in, but the two "L", the "K" and the "x" are records about other members and
  // make no entries of their own.
  ASSERT_EQ(e.size(), 7u);
  EXPECT_EQ(e[0].name, "x/y/a");
  EXPECT_EQ(e[1].name, "a");
  EXPECT_EQ(e[2].name, "folder/");  // a trailing "/" makes a directory (finish_archive strips it)
  EXPECT_EQ(e[2].kind, EntryKind::Directory);
  EXPECT_EQ(e[2].attributes, kAttributeDirectory);
  // The header's mode field holds only 0644; the reader adds the file type bits that suit the
  // kind, 0x4000 for a directory and 0xA000 for a symlink.
  EXPECT_EQ(e[2].unix_mode, 0644u | 0x4000u);
  EXPECT_EQ(e[3].name, long2);  // the last "L" wins
  EXPECT_EQ(e[4].name, "own");
  EXPECT_EQ(e[5].kind, EntryKind::Symlink);
  EXPECT_EQ(e[5].link_target, "far/away/target");
  EXPECT_EQ(e[5].unix_mode, 0644u | 0xA000u);
  EXPECT_EQ(e[6].name, long_path);
  EXPECT_EQ(e[6].size, 10'000'000'000u);
  EXPECT_EQ(e[6].method, "Store");
  EXPECT_FALSE(e[6].link_target);  // a file has none
  for (size_t i = 0; i < e.size(); ++i) EXPECT_EQ(e[i].index, i);
}

TEST(TarHeader, PaxTimesAndMalformedRecords) {
  // "14 mtime=12.5\n" is fourteen bytes; a record whose length overruns
  // what is left ends the parsing and keeps what came before.
  std::vector<uint8_t> tar;
  // The last record claims 99 bytes but has 14, so its path must not be applied and the entry
  // keeps the name "timed".
  add_member(tar, {.name = "x", .type = 'x'},
             std::string("14 mtime=12.5\n") + pax_record("atime", "-1.25") + "99 path=never\n");
  // Octal 777 is 511 seconds, which the pax mtime of 12.5 must override.
  add_member(tar, {.name = "timed", .mtime = "00000000777"}, "t");
  add_member(tar, {.name = "plain", .mtime = "00000000010"}, "p");
  // A time that is not a number leaves the entry undated; it does not fail the listing.
  add_member(tar, {.name = "undated", .mtime = "zz"}, "u");
  end_tar(tar);
  auto listing = list_bytes(tar);
  ASSERT_TRUE(listing.ok()) << listing.error().message();
  const auto& e = listing->entries;
  ASSERT_EQ(e.size(), 3u);
  // The Unix epoch as a Windows file time, in 100 ns ticks since 1601, so one second is
  // 10,000,000.
  constexpr uint64_t epoch = 116'444'736'000'000'000;
  EXPECT_EQ(e[0].name, "timed");
  EXPECT_EQ(e[0].modified, epoch + 125'000'000);
  // -1.25 therefore becomes -1 + 0.25 = -0.75 s, or 7,500,000 ticks before the epoch.
  EXPECT_EQ(e[0].accessed, epoch - 7'500'000);  // -1 s, and the fraction added
  // Header times are octal: 10 is 8 seconds, so 80,000,000 ticks.
  EXPECT_EQ(e[1].modified, epoch + 80'000'000);  // the pax values were for "timed" only
  EXPECT_FALSE(e[1].accessed);
  EXPECT_FALSE(e[2].modified);
}

TEST(TarTime, PaxAndUnixTimes) {
  constexpr uint64_t epoch = 116'444'736'000'000'000;
  // Fractions are cut at seven digits, not rounded: .123456789999 gives 1,234,567 ticks.
  // -11644473600 seconds is the start of 1601 and gives 0; one second earlier would be negative
  // and has no value. 9223372036854775807 fits in 64 bits as seconds but not as ticks, while the
  // last text does not fit even as seconds.
  const struct {
    const char* text;
    std::optional<uint64_t> time;
  } cases[] = {
      {"0", epoch},
      {"+1", epoch + 10'000'000},
      {"12.5", epoch + 125'000'000},
      {"1.123456789999", epoch + 11'234'567},
      {"1.", epoch + 10'000'000},
      {"-11644473600", 0},
      {"-11644473601", std::nullopt},
      {"1.5x", std::nullopt},
      {"", std::nullopt},
      {"-", std::nullopt},
      {"1e3", std::nullopt},
      {"9223372036854775807", std::nullopt},
      {"99999999999999999999", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_pax_time(c.text), c.time) << c.text;

  EXPECT_EQ(unix_time_to_file_time(0), epoch);
  EXPECT_EQ(unix_time_to_file_time(-11'644'473'600), 0u);
  EXPECT_EQ(unix_time_to_file_time(-11'644'473'601), std::nullopt);
  EXPECT_EQ(unix_time_to_file_time(INT64_MIN), std::nullopt);
  EXPECT_EQ(unix_time_to_file_time(INT64_MAX), std::nullopt);
}

TEST(TarList, SkipsByKindAndCountsEntries) {
  std::vector<uint8_t> tar;
  // A directory and a link whose size fields are not 0: nothing is skipped.
  add_member(tar, {.name = "d", .type = '5', .size = 512}, "");
  // If the 512 bytes claimed here were skipped, the next header would be lost. The leading "./"
  // goes from link targets as it does from names.
  add_member(tar, {.name = "h", .type = '1', .size = 512, .link = "./d/f"}, "");
  add_member(tar, {.name = "chr", .type = '3'}, "");
  add_member(tar, {.name = "fifo", .type = '6'}, "");
  // 700 bytes take two blocks. Failing to skip both would make the reader take 'q' bytes for a
  // header and miss "./f".
  add_member(tar, {.name = "odd", .type = 'Q'}, std::string(700, 'q'));  // its data is skipped
  add_member(tar, {.name = "./f", .type = '7'}, "contiguous");
  end_tar(tar);
  auto listing = list_bytes(tar);
  ASSERT_TRUE(listing.ok()) << listing.error().message();
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"d", "h", "f"}));
  EXPECT_EQ(listing->entries[1].kind, EntryKind::NoData);
  EXPECT_EQ(listing->entries[1].link_target, "d/f");
  EXPECT_EQ(listing->entries[1].size, 0u);
  // A hard link carries the regular file type bits although its kind is NoData.
  EXPECT_EQ(listing->entries[1].unix_mode, 0644u | 0x8000u);

  ArchiveOptions three;
  // A limit equal to the number of listed entries passes; the error comes only with the entry that
  // exceeds it.
  three.max_entries = 3;
  EXPECT_TRUE(list_bytes(tar, three).ok());  // other types do not count
  ArchiveOptions two;
  two.max_entries = 2;
  auto limited = list_bytes(tar, two);
  ASSERT_FALSE(limited.ok());
  EXPECT_EQ(limited.error().message(), "safety limit: more than 2 entries");
}

TEST(TarList, MetadataRecordsUpTo16MiB) {
  // Tries the limit itself and one byte more, so the boundary is inclusive.
  for (const uint64_t size : {kTarMaxRecord, kTarMaxRecord + 1}) {
    std::vector<uint8_t> tar;
    add_member(tar, {.name = "L", .type = 'L'}, std::string(size_t(size), 'n'));
    add_member(tar, {.name = "x"}, "x");
    end_tar(tar);
    auto listing = list_bytes(tar);
    if (size == kTarMaxRecord) {
      ASSERT_TRUE(listing.ok());
      EXPECT_EQ(listing->entries[0].name.size(), kTarMaxRecord);
    } else {
      ASSERT_FALSE(listing.ok());
      EXPECT_EQ(listing.error().message(), "safety limit: a tar metadata record over 16 MiB");
    }
  }
}

TEST(TarBackend, OpensDataRangesAndRefusesSparse) {
  std::vector<uint8_t> tar;
  add_member(tar, {.name = "d/", .type = '5'}, "");
  add_member(tar, {.name = "a"}, "alpha");
  add_member(tar, {.name = "h", .type = '1', .link = "a"}, "");
  add_member(tar, {.name = "s", .type = '2', .link = "a"}, "");
  add_member(tar, {.name = "sparse", .type = 'S'}, "zz");
  add_member(tar, {.name = "b"}, "bravo");
  end_tar(tar);
  auto listing = list_bytes(tar);
  ASSERT_TRUE(listing.ok()) << listing.error().message();
  ArchiveBackend& backend = *listing->backend;
  EXPECT_TRUE(backend.is_random_access());
  EXPECT_EQ(listing->entries[4].method, "Sparse");
  auto sparse = backend.open_entry(listing->entries[4]);
  ASSERT_FALSE(sparse.ok());
  EXPECT_EQ(sparse.error().message(), "not supported: GNU sparse tar entries");
  // Opening "b" works straight after the refusal, without reading the members before it.
  auto b = backend.open_entry(listing->entries[5]);
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(read_all(**b), "bravo");

  std::vector<uint64_t> visited;
  std::string read;
  // The filter accepts every index, so whatever is missing from visited was left out by the walk
  // itself.
  auto walked = backend.read_entries(
      listing->entries, [](uint64_t) { return true; },
      [&](uint64_t index, std::unique_ptr<ReadStream> data) -> Result<void, ArchiveError> {
        visited.push_back(index);
        read += read_all(*data) + "|";
        return {};
      });
  ASSERT_FALSE(walked.ok());  // stops at the sparse member
  EXPECT_EQ(walked.error().message(), "not supported: GNU sparse tar entries");
  EXPECT_EQ(visited, (std::vector<uint64_t>{1, 3}));  // not the directory or the hard link
  // The bar after each stream shows that the symlink was handed over with an empty one: "alpha|"
  // and then "|". "bravo" is absent because the walk had already ended.
  EXPECT_EQ(read, "alpha||");
}

TEST(TarBackend, DataCutShortFailsWhenReached) {
  std::vector<uint8_t> tar;
  // Declares 2000 bytes, but only one padded block of 512 follows. Listing and opening succeed all
  // the same, and the error appears once reading runs past what is there.
  add_member(tar, {.name = "a", .size = 2000}, "only some");
  auto listing = list_bytes(tar);
  ASSERT_TRUE(listing.ok());
  auto a = listing->backend->open_entry(listing->entries[0]);
  ASSERT_TRUE(a.ok());
  EXPECT_EQ(read_all(**a), "error: damaged archive: unexpected end of data");
}

// Archives made by GNU tar.
TEST(TarFixtures, EveryFormatOfGnuTar) {
  // The same tree in three formats must give identical entries, apart from the precision of the
  // times.
  for (const char* format : {"gnu", "ustar", "pax"}) {
    SCOPED_TRACE(format);
    auto a = open_archive_file(test::tar_fixture(std::string(format) + ".tar"), {});
    ASSERT_TRUE(a.ok()) << a.error().message();
    EXPECT_EQ(a->kind, ArchiveKind::Tar);
    EXPECT_FALSE(a->solid);
    const std::string deep =
        "pages/a-folder-whose-name-is-long-enough-to-need-the-prefix-field-of-the-ustar-header";
    std::vector<std::string> got;
    for (const ArchiveEntry& e : a->entries) got.push_back(e.name);
    // The FIFO is not listed.
    EXPECT_EQ(got, (std::vector<std::string>{"pages", "pages/001.txt", "pages/002.bin", deep, deep + "/003.txt",
                                             "pages/hard-first", "pages/link-to-first"}));
    EXPECT_EQ(a->entries[0].kind, EntryKind::Directory);
    EXPECT_EQ(a->entries[5].kind, EntryKind::NoData);
    EXPECT_EQ(a->entries[5].link_target, "pages/001.txt");
    EXPECT_EQ(a->entries[6].kind, EntryKind::Symlink);
    EXPECT_EQ(a->entries[6].link_target, "001.txt");
    EXPECT_EQ(a->entries[2].size, 5000u);

    auto page = read_entry(*a, 4);
    ASSERT_TRUE(page.ok());
    auto bytes = read_entry_to_vec(*page, page->declared_size(), 1 << 20);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(std::string(bytes->begin(), bytes->end()), "deep page\n");
    // Guards the dereference below, where the remainder by 10,000,000 ticks is the fraction of a
    // second: 2,500,000 is 0.25 s.
    ASSERT_TRUE(a->entries[1].modified);
    // pax keeps the quarter second; the others whole seconds.
    EXPECT_EQ(*a->entries[1].modified % 10'000'000, std::string(format) == "pax" ? 2'500'000u : 0u);
  }

  auto v7 = open_archive_file(test::tar_fixture("v7.tar"), {});
  ASSERT_TRUE(v7.ok()) << v7.error().message();
  ASSERT_EQ(v7->entries.size(), 3u);
  EXPECT_EQ(v7->entries[0].name, "pages/001.txt");
  EXPECT_EQ(v7->entries[2].kind, EntryKind::Symlink);

  auto long_name = open_archive_file(test::tar_fixture("gnu-long.tar"), {});
  ASSERT_TRUE(long_name.ok());
  ASSERT_EQ(long_name->entries.size(), 1u);
  // At 154 characters the name exceeds the 100-byte name field, so a reader that ignored the
  // long-name record would return it cut.
  EXPECT_EQ(long_name->entries[0].name, std::string(150, 'n') + ".txt");
}

TEST(TarFixtures, SparseMemberIsListedButRefused) {
  auto a = open_archive_file(test::tar_fixture("sparse.tar"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_EQ(a->entries.size(), 1u);
  EXPECT_EQ(a->entries[0].method, "Sparse");
  // Goes through the opened archive and must give the same refusal as the backend's open_entry.
  auto opened = read_entry(*a, 0);
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "not supported: GNU sparse tar entries");
}

}  // namespace tar_test
}  // namespace velk::archive
