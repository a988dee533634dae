/*
 * Hand-built archives are opened to check how the central directory is parsed, and their entries
 * are read to check decoding. Faults in the directory, its extra fields, entry ranges or the entry
 * limit must already fail open_bytes. A missing local header, an unsupported method or a wrong CRC
 * leaves the listing usable and shows up when that entry is read. Most tests change a few fields
 * of a TestEntry or TestZip, or patch the built bytes, and compare the exact message.
 */
#include <gtest/gtest.h>
#include <lzma.h>
#include <zstd.h>

#include "archive/tests/zip_test_writer.h"

namespace velk::archive::testing {
namespace zip_directory_test {

using Kind = ArchiveError::Kind;

// Builds an NTFS extra field of 32 data bytes: 4 reserved, then attribute tag 1 with its size 24,
// then the three times as 64-bit FILETIMEs in the order modified, accessed, created.
Bytes ntfs_times(uint64_t modified, uint64_t accessed, uint64_t created) {
  Bytes d;
  put32(d, 0);
  put16(d, 1);
  put16(d, 24);
  put64(d, modified);
  put64(d, accessed);
  put64(d, created);
  return extra_field(0x000A, d);
}

// The leading flag byte 1 says that just the modification time follows, as signed 32-bit Unix
// seconds.
Bytes ext_time(int32_t unix_seconds) {
  Bytes d{1};
  put32(d, uint32_t(unix_seconds));
  return extra_field(0x5455, d);
}

// Holds version 1, the CRC-32 of the header's raw name and then the UTF-8 name. A nonzero
// `crc_delta` makes the field look as if the entry had been renamed after the field was written.
Bytes unicode_path(const Bytes& raw_name, std::string_view name, uint32_t crc_delta = 0) {
  Bytes d{1};
  put32(d, crc_of(raw_name) + crc_delta);
  append(d, bytes_of(name));
  return extra_field(0x7075, d);
}

// Unix seconds become 100 ns ticks and are moved from the 1970 epoch to that of 1601, giving
// 126,227,808,000,000,000.
constexpr uint64_t kFiletime2001 = 978'307'200ull * 10'000'000 + 116'444'736'000'000'000ull;  // 2001-01-01 UTC

TEST(ZipDirectory, TinyAndTruncatedSourcesFailWithTheirTexts) {
  const Bytes sig{0x50, 0x4B, 0x05, 0x06};
  Bytes starts_with_sig = sig;
  // An end record takes at least 22 bytes. With 21 the signature is found but the record cannot be
  // complete, which gives another message than 21 zeros without a signature.
  starts_with_sig.resize(21, 0);
  struct Case {
    Bytes bytes;
    std::string message;
  } cases[] = {
      {Bytes(3, 0), "damaged archive: a header ends early"},
      {Bytes(21, 0), "damaged archive: no zip end record"},
      {starts_with_sig, "damaged archive: a header ends early"},
      {Bytes(1000, 0), "damaged archive: no zip end record"},
  };
  for (const Case& c : cases) {
    auto a = open_bytes(c.bytes);
    ASSERT_FALSE(a) << c.message;
    EXPECT_EQ(a.error().message(), c.message);
  }
  // A directory that claims more bytes than there are.
  TestZip z;
  z.entries.push_back(stored("a.txt", bytes_of("hello")));
  Bytes b = z.build();
  // Without a comment the end record is the last 22 bytes, and the directory size sits at its
  // offset 12. The real size is 46 + 5 = 51; setting the low byte to 0xFF claims 255.
  b[b.size() - 22 + 12] = 0xFF;  // directory size
  auto cut = open_bytes(b);
  ASSERT_FALSE(cut);
  EXPECT_EQ(cut.error().message(), "damaged archive: central directory cut short");
}

TEST(ZipDirectory, FindsTheArchiveBehindAStubByItsPrefixShift) {
  TestZip z;
  // The recorded offsets do not count these 4096 bytes. The shift follows from the end record: its
  // real position minus the directory's size and offset gives 4096.
  z.prefix = Bytes(4096, 'M');
  z.entries.push_back(deflated("page1.png", Bytes(5000, 7)));
  z.entries.push_back(stored("page2.png", bytes_of("second page")));
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a) << a.error().message();
  ASSERT_EQ(a->entries.size(), 2u);
  EXPECT_EQ(a->entries[0].method, "Deflate");
  auto page1 = read_all(*a, 0);
  ASSERT_TRUE(page1) << page1.error().message();
  EXPECT_EQ(*page1, Bytes(5000, 7));
  EXPECT_EQ(*read_all(*a, 1), bytes_of("second page"));
}

TEST(ZipDirectory, OverlappingEntriesAreRefusedAsAZipBomb) {
  // Ranges are [offset, offset + 30 + packed size).
  auto build = [](uint32_t second_offset) {
    TestZip z;
    z.entries.push_back(stored("a", Bytes(100, 1)));
    z.entries.push_back(stored("b", Bytes(100, 2)));
    z.entries[0].offset = 0;
    z.entries[1].offset = second_offset;
    return z.build();
  };
  // Entry "a" covers [0, 130) by this rule, so a second offset of 129 shares one byte with it and
  // 130 shares none. The names are not counted: the second header really lies at 131, but opening
  // does not look at local headers, so 130 still lists.
  auto overlap = open_bytes(build(129));
  ASSERT_FALSE(overlap);
  EXPECT_EQ(overlap.error().kind(), Kind::Limit);
  EXPECT_EQ(overlap.error().message(), "safety limit: entries overlap (a zip bomb)");
  EXPECT_TRUE(open_bytes(build(130))) << "touching ranges are fine";

  // Empty entries may share one offset.
  TestZip empty;
  for (const char* name : {"x", "y", "z"}) {
    empty.entries.push_back(stored(name, {}));
    // All three entries claim the same 30 header bytes, which must pass because they hold no data
    // that could be unpacked repeatedly.
    empty.entries.back().offset = 0;
  }
  EXPECT_TRUE(open_bytes(empty.build()));

  // A range past the end of the data.
  TestZip past;
  past.entries.push_back(stored("a", Bytes(10, 1)));
  past.entries[0].offset = 100;  // 100 + 30 + 10 lies past the 110-byte archive
  auto p = open_bytes(past.build());
  ASSERT_FALSE(p);
  EXPECT_EQ(p.error().message(), "damaged archive: an entry runs past the end of the archive");
}

TEST(ZipDirectory, TimeFieldsTakeTheirPrecedence) {
  const uint64_t ext2001 = kFiletime2001;
  // This tick count falls in June 2022, so it cannot be mistaken for the extended time of 2001 or
  // the DOS date of 2025.
  const uint64_t ntfs = 133'000'000'000'000'000ull;
  // The NTFS field replaces whatever came before it, and a zero time in it clears the value. The
  // extended field fills in just when no time is set. So NTFS 0 then extended gives 2001, while
  // the reverse order falls back to the DOS time. A created time of 0 likewise reads as absent.
  struct Case {
    const char* what;
    Bytes extra;
    uint16_t dos_date;
    std::optional<uint64_t> modified;  // nullopt: the DOS time is expected
    std::optional<uint64_t> created;
  } cases[] = {
      {"NTFS then extended", [&] { Bytes e = ntfs_times(ntfs, 5, 6); append(e, ext_time(978'307'200)); return e; }(),
       0x5A21, ntfs, 6},
      {"extended then NTFS", [&] { Bytes e = ext_time(978'307'200); append(e, ntfs_times(ntfs, 0, 0)); return e; }(),
       0x5A21, ntfs, std::nullopt},
      {"NTFS 0 then extended", [&] { Bytes e = ntfs_times(0, 0, 0); append(e, ext_time(978'307'200)); return e; }(),
       0x5A21, ext2001, std::nullopt},
      {"extended then NTFS 0", [&] { Bytes e = ext_time(978'307'200); append(e, ntfs_times(0, 0, 0)); return e; }(),
       0x5A21, std::nullopt, std::nullopt},
      {"extended alone", ext_time(978'307'200), 0x5A21, ext2001, std::nullopt},
  };
  for (const Case& c : cases) {
    TestZip z;
    z.entries.push_back(stored("a", bytes_of("data")));
    z.entries[0].extra = c.extra;
    z.entries[0].dos_date = c.dos_date;
    auto a = open_bytes(z.build());
    ASSERT_TRUE(a) << c.what << ": " << a.error().message();
    const ArchiveEntry& e = a->entries[0];
    // The entry keeps the writer's default DOS time 0x6000, so the fallback is computed from that
    // same value.
    const auto expected = c.modified ? c.modified : dos_datetime_to_filetime(c.dos_date, 0x6000);
    EXPECT_EQ(e.modified, expected) << c.what;
    EXPECT_EQ(e.created, c.created) << c.what;
  }
}

TEST(ZipDirectory, NtfsTimesCutShortFailTheListing) {
  Bytes d;
  put32(d, 0);
  // The reader has to step over this attribute by its size of 4 to reach the times behind it.
  put16(d, 2);  // another attribute first
  put16(d, 4);
  put32(d, 0);
  put16(d, 1);  // the times, claiming 24 bytes with 16 left in the field
  put16(d, 24);
  put64(d, 1);
  put64(d, 2);
  // 4 reserved bytes, 8 for the first attribute, 4 for the second one's tag and size, and 16 of
  // its claimed 24 bytes. The field's own length is right, so the fault lies inside it and must
  // fail the whole listing.
  ASSERT_EQ(d.size(), 32u);
  TestZip z;
  z.entries.push_back(stored("a", bytes_of("data")));
  z.entries[0].extra = extra_field(0x000A, d);
  auto a = open_bytes(z.build());
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "damaged archive: a header ends early");
}

TEST(ZipDirectory, DosTimesAreCheckedAndRunOnPastTheMonth) {
  // A DOS date packs year since 1980, month and day into 7, 4 and 5 bits: 0x5A01 is year 45, month
  // 0, day 1. A DOS time packs hour, minute and half seconds into 5, 6 and 5 bits, so 0x601E is
  // 12:00 with 30 * 2 = 60 seconds.
  EXPECT_FALSE(dos_datetime_to_filetime(0x5A01, 0x6000)) << "month 0";
  EXPECT_FALSE(dos_datetime_to_filetime(0x5A20, 0x6000)) << "day 0";
  EXPECT_FALSE(dos_datetime_to_filetime(0x5A21, 0x601E)) << "60 seconds";
  EXPECT_FALSE(dos_datetime_to_filetime(0x5A21, 0xC000)) << "hour 24";
  // 2025-02-31 is 2025-03-03; a day later than 2025-03-02.
  const auto feb31 = dos_datetime_to_filetime(uint16_t((45 << 9) | (2 << 5) | 31), 0);
  const auto mar2 = dos_datetime_to_filetime(uint16_t((45 << 9) | (3 << 5) | 2), 0);
  ASSERT_TRUE(feb31 && mar2);
  // One day in 100 ns ticks. February 2025 has 28 days, so day 31 runs on to 3 March.
  EXPECT_EQ(*feb31 - *mar2, 86'400ull * 10'000'000);
}

TEST(ZipDirectory, UnicodePathFieldNamesTheEntryWhenItsCrcMatches) {
  const Bytes raw = {'c', 'a', 'f', 0x82, '.', 'j', 'p', 'g'};  // CP437 e-acute
  struct Case {
    Bytes extra;
    std::string name;
  } cases[] = {
      {unicode_path(raw, "caf\xC3\xA9-unicode.jpg"), "caf\xC3\xA9-unicode.jpg"},
      {unicode_path(raw, "other.jpg", 1), "caf\xC3\xA9.jpg"},  // stale CRC: the raw name, CP437
      {[&] {  // a later valid field replaces an earlier one
         Bytes e = unicode_path(raw, "first.jpg");
         append(e, unicode_path(raw, "second.jpg"));
         return e;
       }(),
       "second.jpg"},
      {[&] {  // invalid UTF-8 with a matching CRC removes the earlier name
         Bytes e = unicode_path(raw, "first.jpg");
         append(e, unicode_path(raw, "bad\xFF"));
         return e;
       }(),
       "caf\xC3\xA9.jpg"},
  };
  for (const Case& c : cases) {
    TestZip z;
    TestEntry e = stored("", bytes_of("x"));
    // The name has to be the very bytes over which unicode_path took its CRC, or the matching
    // cases would count as stale.
    e.name = raw;
    e.extra = c.extra;
    z.entries.push_back(e);
    ArchiveOptions cp437;
    cp437.name_encoding = NameEncoding::Cp437;
    auto a = open_bytes(z.build(), cp437);
    ASSERT_TRUE(a);
    EXPECT_EQ(a->entries[0].name, c.name);
    // The header's own bytes are kept in each case, even where the Unicode field supplies the
    // displayed name.
    EXPECT_EQ(a->entries[0].raw_name, std::string(raw.begin(), raw.end()));
  }
}

TEST(ZipDirectory, NamesKindsAndAttributes) {
  TestZip z;
  z.entries.push_back(stored("dir\\sub\\a.jpg", bytes_of("a")));
  // A trailing backslash makes this a directory although its external attributes are 0. The
  // directory bit 0x10 expected below therefore comes from the name.
  z.entries.push_back(stored("folder\\", {}));
  TestEntry bad = stored("", bytes_of("b"));
  bad.name = {'b', 0xFF, '.', 'p', 'n', 'g'};
  // Bit 11 declares the name to be UTF-8. 0xFF can't occur in UTF-8, so it is expected to come
  // back as U+FFFD (EF BF BD) rather than fail the listing.
  bad.flags = 0x800;
  z.entries.push_back(bad);
  z.entries.push_back(stored("\xED\x95\x9C.png", bytes_of("c")));  // UTF-8 without the flag
  TestEntry link = stored("link", bytes_of("target"));
  // Host 3 is Unix, which puts the file mode in the upper 16 bits of the external attributes. The
  // file type bits 0120000 mark a symbolic link.
  link.host = 3;
  link.external = 0120777u << 16;
  z.entries.push_back(link);
  TestEntry unix_dir = stored("udir", {});
  unix_dir.host = 3;
  // The name has no trailing slash, so the kind must come from the mode's type bits 040000 or the
  // DOS directory bit 0x10.
  unix_dir.external = (040755u << 16) | 0x10;
  z.entries.push_back(unix_dir);
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a) << a.error().message();
  const auto& e = a->entries;
  EXPECT_EQ(e[0].name, "dir/sub/a.jpg");
  EXPECT_EQ(e[0].kind, EntryKind::File);
  EXPECT_EQ(e[1].kind, EntryKind::Directory);
  EXPECT_EQ(e[1].attributes & 0x10, 0x10u);
  EXPECT_EQ(e[2].name, "b\xEF\xBF\xBD.png");
  EXPECT_EQ(e[3].name, "\xED\x95\x9C.png");
  EXPECT_EQ(e[4].kind, EntryKind::Symlink);
  EXPECT_EQ(e[4].unix_mode, 0120777u);
  EXPECT_EQ(e[5].kind, EntryKind::Directory);
  EXPECT_EQ(e[5].unix_mode, 040755u);
}

TEST(ZipDirectory, EntryCountOf65535ReadsTheHeadersThatAreThere) {
  TestZip z;
  for (int i = 0; i < 10; ++i) z.entries.push_back(stored("e" + std::to_string(i), {}));
  // 0xFFFF is the largest value the 16-bit count can hold and also serves as the Zip64 marker. No
  // Zip64 record exists here, so the headers present decide the count.
  z.total_override = 0xFFFF;
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a) << a.error().message();
  EXPECT_EQ(a->entries.size(), 10u);

  // Any other count is binding: the eleventh header would have to start where the directory has
  // already ended.
  z.total_override = 11;
  auto short_dir = open_bytes(z.build());
  ASSERT_FALSE(short_dir);
  EXPECT_EQ(short_dir.error().message(), "damaged archive: central directory record");
}

TEST(ZipDirectory, EntryLimitComesFromTheOptions) {
  TestZip z;
  for (int i = 0; i < 5; ++i) z.entries.push_back(stored("e" + std::to_string(i), {}));
  ArchiveOptions options;
  options.max_entries = 4;
  auto a = open_bytes(z.build(), options);
  ASSERT_FALSE(a);
  EXPECT_EQ(a.error().message(), "safety limit: 5 entries (limit 4)");
}

TEST(ZipEntries, ZstdAndXzEntriesDecode) {
  Bytes content;
  // The sequence repeats every 251 bytes, so it compresses well without being a run of one value.
  for (int i = 0; i < 20000; ++i) content.push_back(uint8_t(i * 7 % 251));
  // The bound is the worst-case output size, so compression can't run out of room. The buffer is
  // cut to the real length afterwards.
  Bytes zstd(ZSTD_compressBound(content.size()));
  zstd.resize(ZSTD_compress(zstd.data(), zstd.size(), content.data(), content.size(), 3));
  Bytes xz(lzma_stream_buffer_bound(content.size()));
  size_t xz_len = 0;
  ASSERT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, content.data(), content.size(), xz.data(), &xz_len,
                                    xz.size()),
            LZMA_OK);
  xz.resize(xz_len);
  TestZip z;
  // 93 and 20 both stand for Zstandard, 20 being the older number, so the same data must decode
  // under either. 95 is XZ.
  for (auto [method, data] : {std::pair<uint16_t, Bytes>{93, zstd}, {20, zstd}, {95, xz}}) {
    // stored() sets the size and CRC of the plain content; replacing method and data afterwards
    // keeps them valid for the decoded result.
    TestEntry e = stored("m" + std::to_string(method), content);
    e.method = method;
    e.data = data;
    z.entries.push_back(e);
  }
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entries[0].method, "Zstd");
  EXPECT_EQ(a->entries[2].method, "XZ");
  for (uint64_t i = 0; i < 3; ++i) {
    auto got = read_all(*a, i);
    ASSERT_TRUE(got) << i << ": " << got.error().message();
    EXPECT_EQ(*got, content);
  }
}

TEST(ZipEntries, UnknownMethodsAndMethod99WithoutItsAesFieldAreUnsupported) {
  TestZip z;
  TestEntry aes_less = stored("a", bytes_of("data"));
  // 99 just says that the entry is AES encrypted; the real compression method is in the 0x9901
  // extra field, which is left out here.
  aes_less.method = 99;
  z.entries.push_back(aes_less);
  TestEntry unknown = stored("b", bytes_of("data"));
  unknown.method = 97;
  z.entries.push_back(unknown);
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entries[0].method, "method 99");
  auto r = read_all(*a, 0);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not supported: zip compression method 99");
  EXPECT_EQ(read_all(*a, 1).error().message(), "not supported: zip compression method 97");
}

TEST(ZipEntries, CrcIsTestedAtTheEndOnly) {
  TestZip z;
  z.entries.push_back(stored("a", bytes_of("0123456789")));
  // The writer puts this value into both headers, so they agree with each other and differ from
  // the data alone.
  z.entries[0].crc ^= 1;
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a);
  auto whole = read_all(*a, 0);
  ASSERT_FALSE(whole);
  EXPECT_EQ(whole.error().message(), "checksum mismatch: CRC-32");
  // A second, fresh stream over the same entry: 4 of its 10 bytes are read, so it does not reach
  // the end where the CRC is compared.
  auto r = open_entry(*a, 0);
  ASSERT_TRUE(r);
  Bytes part(4);
  EXPECT_EQ(*(*r)->read(part), 4u) << "a reader that stops early sees no error";
}

TEST(ZipEntries, LocalHeaderDecidesWhereTheDataStarts) {
  TestZip z;
  z.entries.push_back(stored("a.txt", bytes_of("payload")));
  // Just the local header carries these 44 bytes. The data starts at 30 + 5 + 44 = 79, whereas the
  // central header's lengths would suggest 35.
  z.entries[0].local_extra = extra_field(0xCAFE, Bytes(40, 9));
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a);
  EXPECT_EQ(*read_all(*a, 0), bytes_of("payload"));

  TestZip broken;
  broken.entries.push_back(stored("a.txt", bytes_of("payload")));
  Bytes b = broken.build();
  // Breaks the first local signature and leaves the directory intact, so the archive still opens
  // and the error waits for the read.
  b[0] = 'X';
  auto bad = open_bytes(b);
  ASSERT_TRUE(bad);
  EXPECT_EQ(read_all(*bad, 0).error().message(), "damaged archive: local header missing");
}

TEST(ZipEntries, Deflate64DecodesWindowsBeyond32KiB) {
  // A hand-made Deflate64 block: fixed codes, literal 'A' then a copy of
  // length 3 + 65,000 (code 285, 16 extra bits) at distance 1.
  struct Bits {
    Bytes out;
    uint32_t acc = 0;
    int n = 0;
    // Adds the low `count` bits of `v`, lowest first, filling each byte from its low end. This is
    // the order Deflate uses for header fields and extra bits.
    void put(uint32_t v, int count) {
      for (int i = 0; i < count; ++i) {
        acc |= ((v >> i) & 1) << n;
        if (++n == 8) out.push_back(uint8_t(acc)), acc = 0, n = 0;
      }
    }
    void code(uint32_t c, int len) {  // Huffman codes go most significant bit first
      for (int i = len - 1; i >= 0; --i) put((c >> i) & 1, 1);
    }
    // Writes out a partly filled byte with zeros in its unused high bits. The block here has 1 + 2
    // + 8 + 8 + 16 + 5 + 7 = 47 bits, so it takes 6 bytes.
    Bytes finish() {
      if (n) out.push_back(uint8_t(acc));
      return out;
    }
  } bits;
  // Marks this block as the last one.
  bits.put(1, 1);
  bits.put(1, 2);                       // fixed Huffman
  bits.code(0x30 + 'A', 8);             // literal 'A'
  bits.code(0xC5, 8);                   // 285 = 280 + 5: 8-bit code 0xC0 + 5
  bits.put(65000, 16);                  // length 3 + 65000
  bits.code(0, 5);                      // distance code 0: distance 1
  bits.code(0, 7);                      // end of block (256)
  // One literal plus a copy of 65,003 bytes makes 65,004. stored() supplies the CRC and size of
  // that result before the hand-made data replaces it.
  TestEntry e = stored("d64", Bytes(65004, 'A'));
  e.method = 9;
  e.data = bits.finish();
  TestZip z;
  z.entries.push_back(e);
  auto a = open_bytes(z.build());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->entries[0].method, "Deflate64");
  auto got = read_all(*a, 0);
  ASSERT_TRUE(got) << got.error().message();
  EXPECT_EQ(*got, Bytes(65004, 'A'));
}

}  // namespace zip_directory_test
}  // namespace velk::archive::testing
