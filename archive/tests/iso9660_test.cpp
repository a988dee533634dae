/*
 * Checks the ISO 9660 reader on two kinds of input: images made by real tools, compared with a
 * list that iso-info printed, and small images built byte by byte for cases such tools seldom
 * write. For the second kind, IsoImage places descriptors from sector 16 and directory records
 * from sector 20, then its bytes are opened from memory. Most tests go through the iso helper,
 * list the entries and read data back through the listing's backend. Many of them patch a record
 * in place, so they depend on the exact byte positions that one_file_image lays out.
 */
#include "archive/iso9660.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <fstream>
#include <sstream>

#include "archive/tests/disc_test_util.h"
#include "kit/core/byte_reader.h"

namespace velk::archive {
namespace iso9660_test {

using disc_test::by_name;
using disc_test::memory;
using disc_test::names;
using disc_test::read_all;
using disc_test::text;

// Calls open_iso directly, without any detection of the format; the options reach the reader
// through the source.
Result<Listing, ArchiveError> iso(std::shared_ptr<const SourceReader> bytes, ArchiveOptions options = {}) {
  return open_iso({disc_test::source_with(std::move(options)), std::move(bytes), ArchiveFormat::Iso});
}

// Images made by real tools.

TEST(Iso9660, PlainNamesLoseTheirVersionAndTrailingDot) {
  auto listing = iso(disc_test::open_fixture("plain.iso"), {});
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->kind, ArchiveKind::Iso9660);
  EXPECT_FALSE(listing->solid);
  const auto entries = by_name(*listing);
  // On the disc a plain name looks like "README.TXT;1", or "NOEXT.;1" without an extension, so the
  // second loses both the version and the dot.
  for (const char* name : {"README.TXT", "NOEXT", "DIR", "DIR/BIG.BIN", "DIR/SUB", "DIR/SUB/PAGE01.PNG"})
    EXPECT_TRUE(entries.count(name)) << name;
  ASSERT_TRUE(entries.count("NOEXT"));
  EXPECT_EQ(entries.at("NOEXT")->attributes, kAttributeReadOnly | kAttributeHidden);
  EXPECT_EQ(entries.at("DIR")->attributes, kAttributeDirectory);
  EXPECT_EQ(entries.at("DIR")->kind, EntryKind::Directory);
  EXPECT_EQ(entries.at("DIR")->size, 0u);
  // Callers use index as a position in entries, so the two must agree.
  for (size_t i = 0; i < listing->entries.size(); ++i) EXPECT_EQ(listing->entries[i].index, i);
}

// The file list that iso-info printed: "  <size> /<path>" lines.
std::map<std::string, uint64_t> iso_info_list(const std::string& file) {
  std::ifstream in(disc_test::fixture(file));
  std::map<std::string, uint64_t> out;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    uint64_t size;
    std::string path;
    // Keeps only lines with a number and then a path that starts with a slash, which drops
    // headings and the root "/" itself. Reading the path with getline keeps spaces inside it.
    if (fields >> size && std::getline(fields >> std::ws, path) && path.size() > 1 && path[0] == '/')
      out[path.substr(1)] = size;
  }
  return out;
}

class JolietImages : public testing::TestWithParam<const char*> {};

TEST_P(JolietImages, ListLikeIsoInfoAndReadTheirData) {
  const std::string image = GetParam();
  auto listing = iso(disc_test::open_fixture(image + ".iso"), {});
  ASSERT_TRUE(listing) << listing.error().message();
  const auto oracle = iso_info_list(image + ".list");
  // A list that cannot be opened gives an empty map; without this check there would be nothing to
  // compare.
  ASSERT_EQ(oracle.size(), 7u);
  // The same paths; the same sizes for files (iso-info shows a directory's
  // extent length, where the entry table has 0).
  std::map<std::string, uint64_t> ours;
  // Dereferencing size relies on every entry having one, directories included.
  for (const ArchiveEntry& e : listing->entries) ours[e.name] = *e.size;
  // Equal counts, together with each listed path being found below, make the two sets of paths the
  // same.
  ASSERT_EQ(ours.size(), oracle.size());
  for (const auto& [path, size] : oracle) {
    ASSERT_TRUE(ours.count(path)) << path;
    if (by_name(*listing).at(path)->kind != EntryKind::Directory) {
      EXPECT_EQ(ours.at(path), size) << path;
    }
  }

  const auto entries = by_name(*listing);
  // Checked first because at() throws on an absent name.
  ASSERT_TRUE(entries.count("Readme.txt") && entries.count("dir/big.bin") && entries.count("한글.txt"));
  EXPECT_EQ(text(*read_all(*listing, *entries.at("Readme.txt"))), "hello\n");
  EXPECT_EQ(*read_all(*listing, *entries.at("dir/big.bin")), disc_test::big_pattern());
  EXPECT_EQ(entries.at("dir/big.bin")->method, "Store");
  // 2020-02-29 12:34:56 UTC.
  EXPECT_EQ(entries.at("Readme.txt")->modified, file_time_from_unix(1582979696));
}

INSTANTIATE_TEST_SUITE_P(RealTools, JolietImages, testing::Values("joliet_rr", "xorriso_joliet"));

TEST(Iso9660, TheFormatRowsOpenImages) {
  OpenRequest request{disc_test::source_with(), disc_test::open_fixture("bridge.iso"), ArchiveFormat::Iso};
  auto iso_listing = open_with_reader(FormatReader::Iso9660, request);
  ASSERT_TRUE(iso_listing) << iso_listing.error().message();
  EXPECT_EQ(iso_listing->kind, ArchiveKind::Iso9660);
  EXPECT_TRUE(iso_listing->backend->is_random_access());
  // The same request serves both readers, although its format says Iso: the first argument alone
  // picks the reader. The image holds both file systems over one tree, so the entry counts must
  // agree.
  auto udf_listing = open_with_reader(FormatReader::Udf, request);
  ASSERT_TRUE(udf_listing) << udf_listing.error().message();
  EXPECT_EQ(udf_listing->kind, ArchiveKind::Udf);
  EXPECT_EQ(iso_listing->entries.size(), udf_listing->entries.size());
}

TEST(Iso9660, ReadEntriesVisitsFilesInTableOrder) {
  auto listing = iso(disc_test::open_fixture("joliet_rr.iso"), {});
  ASSERT_TRUE(listing);
  std::vector<uint64_t> visited;
  auto r = listing->backend->read_entries(
      listing->entries, [](uint64_t) { return true; },
      [&](uint64_t index, std::unique_ptr<ReadStream>) -> Result<void, ArchiveError> {
        visited.push_back(index);
        return {};
      });
  ASSERT_TRUE(r);
  std::vector<uint64_t> files;
  for (const ArchiveEntry& e : listing->entries)
    if (e.kind != EntryKind::Directory) files.push_back(e.index);
  EXPECT_EQ(visited, files);
}

// Hand-built images: a volume descriptor set from sector 16 and records
// placed by hand.
class IsoImage {
 public:
  // All bytes start as zero, and a record length of 0 means no more records in that sector, so
  // directories need no end mark.
  explicit IsoImage(size_t sectors = 40) : bytes(sectors * 2048) {}

  // Writes only the descriptor fields these tests need. The root's directory record sits at byte
  // 156 and is 34 bytes long, so its extent is at 156 + 2 and its length at 156 + 10, the same
  // places that record() uses. The value root counts blocks of block_size, not sectors.
  void descriptor(size_t sector, uint8_t type, uint16_t block_size = 2048, uint32_t root = 20,
                  uint32_t root_length = 2048) {
    uint8_t* d = &bytes[sector * 2048];
    d[0] = type;
    std::memcpy(d + 1, "CD001", 5);
    d[6] = 1;
    put16(sector * 2048 + 128, block_size);
    put32(sector * 2048 + 158, root);
    put32(sector * 2048 + 166, root_length);
    d[156] = 34;
  }
  // Writes "%/" and a level byte, the sequence that marks a supplementary descriptor as Joliet.
  // The position at counts from the start of the sector.
  void escape(size_t sector, size_t at, uint8_t level) {
    bytes[sector * 2048 + at] = 0x25, bytes[sector * 2048 + at + 1] = 0x2F, bytes[sector * 2048 + at + 2] = level;
  }
  // Appends a directory record at byte `at`; returns the next position.
  size_t record(size_t at, const std::string& name, uint32_t extent, uint32_t length, uint8_t flags,
                std::array<uint8_t, 7> date = {}) {
    // 33 fixed bytes plus the name, rounded up to an even size: "A.TXT;1" gives 33 + 7 = 40, and a
    // one-byte name gives 34. The size must fit the single length byte.
    const size_t size = (33 + name.size() + 1) & ~size_t(1);
    bytes[at] = static_cast<uint8_t>(size);
    put32(at + 2, extent);
    put32(at + 10, length);
    std::copy(date.begin(), date.end(), bytes.begin() + static_cast<ptrdiff_t>(at + 18));
    bytes[at + 25] = flags;
    bytes[at + 32] = static_cast<uint8_t>(name.size());
    std::memcpy(&bytes[at + 33], name.data(), name.size());
    return at + size;
  }
  // "." and ".." of a directory at byte `at`.
  size_t dots(size_t at, uint32_t self, uint32_t parent) {
    // The names are the single bytes 0 and 1, built by count because a literal "\0" would make an
    // empty string. Flag 2 marks a directory. The two records take 34 bytes each, so the next one
    // starts at at + 68.
    at = record(at, std::string(1, '\0'), self, 2048, 2);
    return record(at, std::string(1, '\1'), parent, 2048, 2);
  }
  void put16(size_t at, uint16_t v) { bytes[at] = uint8_t(v), bytes[at + 1] = uint8_t(v >> 8); }
  // Only the little-endian copy of a number is written; the big-endian one that ISO 9660 stores
  // after it stays zero.
  void put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = uint8_t(v >> (8 * i));
  }
  std::vector<uint8_t> bytes;
};

// A primary volume whose root (sector 20) holds one file.
IsoImage one_file_image(uint16_t block_size = 2048) {
  IsoImage img;
  // Extents count blocks, so sector 20 is block 20 at 2048 bytes but block 80 at 512. A block size
  // of 0 is laid out as 512 too.
  img.descriptor(16, 1, block_size, 20 * 2048 / (block_size <= 512 ? 512 : block_size));
  img.descriptor(17, 255);
  size_t at = img.dots(20 * 2048, 20, 20);
  // This record takes bytes 68 to 107 of sector 20. Other tests overwrite it there or append at
  // 108.
  img.record(at, "A.TXT;1", 30 * 2048 / (block_size <= 512 ? 512 : block_size), 5, 0);
  std::memcpy(&img.bytes[30 * 2048], "hello", 5);
  return img;
}

TEST(Iso9660, DescriptorErrorsAndChoices) {
  // Too short for a descriptor at sector 16.
  std::vector<uint8_t> small(32768 + 189);
  auto r = iso(memory(small), {});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "damaged archive: no ISO 9660 volume descriptor");

  // A terminator before any primary descriptor.
  IsoImage terminated;
  terminated.descriptor(16, 255);
  // The primary descriptor behind the terminator must not be found.
  terminated.descriptor(17, 1);
  EXPECT_FALSE(iso(memory(terminated.bytes), {}));

  // A block size of 0 reads blocks of 512 bytes.
  auto zero = iso(memory(one_file_image(0).bytes), {});
  ASSERT_TRUE(zero) << zero.error().message();
  ASSERT_EQ(names(*zero), std::vector<std::string>{"A.TXT"});
  EXPECT_EQ(text(*read_all(*zero, zero->entries[0])), "hello");
}

TEST(Iso9660, JolietOnlyWithItsEscapeSequence) {
  for (const bool with_escape : {false, true}) {
    IsoImage img = one_file_image();
    // Replaces the terminator with a supplementary descriptor that has its own root in sector 21;
    // the terminator moves to sector 18.
    img.descriptor(17, 2, 2048, 21);
    if (with_escape) img.escape(17, 100, 0x45);  // level 3, late in the field
    img.descriptor(18, 255);
    size_t at = img.dots(21 * 2048, 21, 21);
    // Big-endian UTF-16, two bytes a character. The length is given because the name contains zero
    // bytes, and "\0001" is a zero byte followed by the digit 1.
    const std::string name("\0a\xD5\x5C\0.\0t\0x\0t\0;\0001", 16);  // "a한.txt;1"
    img.record(at, name, 30, 5, 0);
    auto listing = iso(memory(img.bytes), {});
    ASSERT_TRUE(listing);
    // Without the escape sequence the reader must keep to the primary tree and its plain name.
    EXPECT_EQ(names(*listing), std::vector<std::string>{with_escape ? "a한.txt" : "A.TXT"});
  }
}

TEST(Iso9660, MultiExtentFileIsOneEntryOfItsPiecesInOrder) {
  IsoImage img = one_file_image();
  size_t at = 20 * 2048 + 34 * 2 + 40;  // after "A.TXT;1"
  std::memcpy(&img.bytes[31 * 2048], "one-", 4);
  std::memcpy(&img.bytes[32 * 2048], "two-", 4);
  std::memcpy(&img.bytes[33 * 2048], "three", 5);
  // Flag 0x80 says that another record of the same file follows; the last piece leaves it out. The
  // sizes add up to 4 + 4 + 5 = 13.
  at = img.record(at, "M.BIN;1", 31, 4, 0x80);
  at = img.record(at, "M.BIN;1", 32, 4, 0x80);
  at = img.record(at, "M.BIN;1", 33, 5, 0);
  // Three records of nearly 4 GiB each declare one file of about 12 GiB.
  at = img.record(at, "HUGE.BIN;1", 34, 0xFFFFF800, 0x80);
  at = img.record(at, "HUGE.BIN;1", 34, 0xFFFFF800, 0x80);
  at = img.record(at, "HUGE.BIN;1", 34, 0x1000, 0);
  // An ordinary file after the pieces shows that the last one closed its file.
  img.record(at, "AFTER.TXT;1", 30, 5, 0);
  auto listing = iso(memory(img.bytes), {});
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"A.TXT", "M.BIN", "HUGE.BIN", "AFTER.TXT"}));
  const auto entries = by_name(*listing);
  EXPECT_EQ(entries.at("M.BIN")->size, 13u);
  EXPECT_EQ(text(*read_all(*listing, *entries.at("M.BIN"))), "one-two-three");
  // Two pieces of 0xFFFFF800 and one of 0x1000 make exactly 8 GiB, which a 32-bit sum would turn
  // into 0. Only the listing is checked; this data is not read.
  EXPECT_EQ(entries.at("HUGE.BIN")->size, 2 * uint64_t(0xFFFFF800) + 0x1000);
  EXPECT_EQ(entries.at("HUGE.BIN")->packed_size, entries.at("HUGE.BIN")->size);
}

TEST(Iso9660, DirectoryLoopsAndDeepChainsEndTheWalk) {
  IsoImage img(120);
  img.descriptor(16, 1);
  img.descriptor(17, 255);
  // Root (20) holds LOOP, which points back at the root, and D, the top of a
  // chain of 80 nested directories (sectors 40 to 119).
  size_t at = img.dots(20 * 2048, 20, 20);
  at = img.record(at, "LOOP", 20, 2048, 2);
  img.record(at, "D", 40, 2048, 2);
  // Sectors 40 to 118 each hold a D that points at the next sector. Sector 119 stays zero, a
  // directory without records.
  for (uint32_t s = 40; s < 119; ++s) img.record(img.dots(s * 2048, s, s - 1), "D", s + 1, 2048, 2);
  auto listing = iso(memory(img.bytes), {});
  ASSERT_TRUE(listing) << listing.error().message();
  const auto entries = by_name(*listing);
  EXPECT_TRUE(entries.count("LOOP"));
  // LOOP itself is an entry, but its extent is the root, which has already been read, so it is not
  // entered again.
  EXPECT_FALSE(entries.count("LOOP/LOOP"));
  // Depths 0 to 64 are read: D/ repeated 65 times is the deepest entry.
  std::string deepest = "D";
  // The root is depth 0 and lists "D"; a directory at depth 64 lists a name of 65 parts. The entry
  // is there, but nothing below it is read.
  for (int i = 0; i < 64; ++i) deepest += "/D";
  EXPECT_TRUE(entries.count(deepest));
  EXPECT_FALSE(entries.count(deepest + "/D"));
  // 65 entries named D and one LOOP.
  EXPECT_EQ(listing->entries.size(), 66u);
}

TEST(Iso9660, OverlappingDirectoriesAreReadOnce) {
  // The root spans sectors 20 to 39; D1 to D19 start inside it at sectors 21
  // to 39. Read, each would list the D records that follow its start again,
  // under its own path: about n * n / 2 entries from n records.
  IsoImage img(60);
  img.descriptor(16, 1, 2048, 20, 20 * 2048);
  img.descriptor(17, 255);
  img.dots(20 * 2048, 20, 20);
  // Each record opens its own sector, and the zero length after it sends the reader on to the
  // next. The root thus finds all 19, while the range of directory k runs from its own sector to
  // the end of the root.
  for (uint32_t k = 1; k < 20; ++k)
    img.record((20 + k) * 2048, "D" + std::to_string(k), 20 + k, (20 - k) * 2048, 2);
  auto listing = iso(memory(img.bytes));
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->entries.size(), 19u);
  EXPECT_EQ(listing->entries.back().name, "D19");
}

TEST(Iso9660, ZeroRecordLengthSkipsToTheNextSector) {
  IsoImage img = one_file_image(512);  // blocks of 512 bytes; records still pack into 2048-byte sectors
  // Lengthens the root to two sectors in the descriptor, so that the record in sector 21 belongs
  // to it.
  img.put32(16 * 2048 + 166, 4096);
  img.record(20 * 2048 + 2048, "NEXT.TXT;1", 30 * 4, 5, 0);
  img.bytes[20 * 2048 + 1900] = 0;  // nothing more in the first sector
  auto listing = iso(memory(img.bytes), {});
  ASSERT_TRUE(listing);
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"A.TXT", "NEXT.TXT"}));
}

TEST(Iso9660, RecordingDateWithGmtOffset) {
  struct Case {
    std::array<uint8_t, 7> date;
    std::optional<int64_t> unix_seconds;
  };
  // The first byte counts years from 1900, so 100 is 2000. The last counts quarter hours from GMT:
  // 36 is 9 hours ahead, so 32,400 seconds are taken off, and -8 is 2 hours behind, so 7,200 are
  // added. Months 0 and 13 give no time at all.
  const Case cases[] = {
      {{100, 1, 1, 0, 0, 0, 0}, 946'684'800},
      {{100, 1, 1, 0, 0, 0, 36}, 946'684'800 - 32'400},
      {{100, 1, 1, 0, 0, 0, uint8_t(-8)}, 946'684'800 + 7'200},
      {{100, 0, 1, 0, 0, 0, 0}, std::nullopt},
      {{100, 13, 1, 0, 0, 0, 0}, std::nullopt},  // no such month
  };
  for (const Case& c : cases) {
    IsoImage img = one_file_image();
    // Rewrites the A.TXT record in place; the name is the same, so the size of 40 bytes is too.
    img.record(20 * 2048 + 68, "A.TXT;1", 30, 5, 0, c.date);
    auto listing = iso(memory(img.bytes), {});
    ASSERT_TRUE(listing);
    EXPECT_EQ(listing->entries[0].modified,
              c.unix_seconds ? file_time_from_unix(*c.unix_seconds) : std::optional<uint64_t>{});
  }
}

TEST(Iso9660, EntryLimit) {
  IsoImage img = one_file_image();
  img.record(20 * 2048 + 68 + 40, "B.TXT;1", 30, 5, 0);
  // The limit is inclusive: two entries pass a limit of 2. One entry too many fails the whole open
  // and does not give a shortened list.
  EXPECT_TRUE(iso(memory(img.bytes), {.max_entries = 2}));
  auto r = iso(memory(img.bytes), {.max_entries = 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind(), ArchiveError::Kind::Limit);
  EXPECT_EQ(r.error().message(), "safety limit: more than 1 entries");
}

TEST(Iso9660, DataPastTheImageIsAnUnexpectedEnd) {
  IsoImage img = one_file_image();
  // A record holds its extent at offset 2 and its length at offset 10. The image has 40 sectors,
  // so sector 39 is the last.
  img.put32(20 * 2048 + 68 + 2, 39);    // A.TXT starts in the last sector
  img.put32(20 * 2048 + 68 + 10, 4096);  // and runs 2048 bytes past the image
  auto listing = iso(memory(img.bytes), {});
  // Listing does not look at file data, so the error comes only with the read.
  ASSERT_TRUE(listing);
  auto data = read_all(*listing, listing->entries[0]);
  ASSERT_FALSE(data);
  EXPECT_EQ(data.error().message(), "damaged archive: unexpected end of data");
}

// An image that ends inside a directory is incomplete, not an image with
// fewer entries.
TEST(Iso9660, ImageCutInsideADirectoryIsDamaged) {
  IsoImage img = one_file_image();
  // The first cut removes the whole root directory; the second falls inside the A.TXT record, at
  // bytes 68 to 107. The descriptors are intact in both.
  for (const size_t cut : {size_t(20 * 2048), size_t(20 * 2048 + 100)}) {
    std::vector<uint8_t> bytes(img.bytes.begin(), img.bytes.begin() + cut);
    auto r = iso(memory(std::move(bytes)), {});
    ASSERT_FALSE(r) << "cut at " << cut << " lists " << r->entries.size() << " entries";
    EXPECT_EQ(r.error().message(), "damaged archive: unexpected end of data");
  }
}

}  // namespace iso9660_test
}  // namespace velk::archive
