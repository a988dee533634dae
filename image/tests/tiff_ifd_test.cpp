/*
 * Assembles small TIFF files in memory, byte by byte, and checks how the reader finds the layout,
 * walks the chain of directories, decodes entry values and lists pages. A test writes its
 * out-of-line values first, then appends directories, and last patches the header and the next
 * links, because an offset is known only once its target has been placed. The reader is then run
 * on the bytes as a whole. Many cases damage a well-formed file on purpose, and the expected
 * result is then a shorter chain, fewer entries or fewer values.
 */
#include "image/decode/tiff_ifd.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "image/messages.h"
#include "kit/core/os.h"

namespace velk::image {
namespace tiff_ifd_test {

using Bytes = std::vector<uint8_t>;

struct Entry {
  uint16_t tag;
  uint16_t type;
  uint64_t count;
  uint64_t value;       // the value field: an offset, or one inline value
  // The size matters in big-endian files: SHORT 13 written with size 2 gives 00 0D 00 00, while a
  // four-byte write would give 00 00 00 0D and the SHORT would read as 0. With size 4, a classic
  // field can also hold several small elements packed into one number.
  size_t inline_size = 0;  // >0: `value` is one element of this size at the field's start
};

// Builds TIFF files of either byte order, classic or BigTIFF.
class TiffWriter {
 public:
  // The first-directory offset stays zero here, so a file has no page until set_first is called.
  TiffWriter(bool bigtiff, bool big_endian) : big_(bigtiff), be_(big_endian) {
    bytes.assign(big_ ? 16 : 8, 0);
    bytes[0] = bytes[1] = be_ ? 'M' : 'I';
    put(2, big_ ? 43 : 42, 2);
    if (big_) put(4, 8, 2);
  }
  size_t width() const { return big_ ? 8 : 4; }
  // The entry count is two bytes in classic files but eight in BigTIFF, so it cannot share
  // width(), which is four in classic files.
  size_t count_width() const { return big_ ? 8 : 2; }
  size_t entry_size() const { return big_ ? 20 : 12; }

  // Overwrites in place and grows the file with zeros when the field runs past the end, so it
  // serves both for appending and for later patching. Bits of `v` above `w` bytes are dropped. For
  // 0x0102 in two bytes, big-endian shifts by 8 and then 0, giving 01 02; little-endian shifts by
  // 0 and then 8, giving 02 01.
  void put(size_t at, uint64_t v, size_t w) {
    if (bytes.size() < at + w) bytes.resize(at + w, 0);
    for (size_t i = 0; i < w; ++i) {
      const size_t shift = 8 * (be_ ? w - 1 - i : i);
      bytes[at + i] = uint8_t(v >> shift);
    }
  }
  void set_first(uint64_t offset) { put(big_ ? 8 : 4, offset, width()); }

  // Appends an IFD; returns its offset.
  size_t add_ifd(const std::vector<Entry>& entries, uint64_t next = 0) {
    // Rounds an odd size up so that the directory starts on an even offset, for example 29 becomes
    // 30; put() fills the gap with zero.
    const size_t at = bytes.size() + (bytes.size() & 1);
    put(at, entries.size(), count_width());
    for (size_t i = 0; i < entries.size(); ++i) {
      const size_t e = at + count_width() + i * entry_size();
      const auto& en = entries[i];
      put(e, en.tag, 2);
      put(e + 2, en.type, 2);
      put(e + 4, en.count, width());
      put(e + 4 + width(), 0, width());
      put(e + 4 + width(), en.value, en.inline_size ? en.inline_size : width());
    }
    put(next_field(at, entries.size()), next, width());
    return at;
  }
  size_t next_field(size_t ifd, size_t n) const { return ifd + count_width() + n * entry_size(); }
  // `n` must be the entry count the directory was built with, because the link is located by
  // skipping that many entries; another number would overwrite an entry or miss the field.
  void set_next(size_t ifd, size_t n, uint64_t next) { put(next_field(ifd, n), next, width()); }

  // Public so that tests can truncate, extend or inspect the file directly.
  Bytes bytes;

 private:
  bool big_, be_;
};


TEST(TiffHeader, DamagedHeadersAreRefused) {
  const Bytes cases[] = {
      {'I', 'I', 42},
      {'I', 'I', 0, 42, 8, 0, 0, 0},      // version written big-endian in a little-endian file
      {'I', 'I', 44, 0, 8, 0, 0, 0},
      {'M', 'M', 42, 0, 0, 0, 0, 8},
      {'M', 'I', 0, 42, 0, 0, 0, 8},
  };
  // All three ways in must agree: no layout, a header error on opening, and an empty list rather
  // than a failure when listing.
  for (const auto& b : cases) {
    EXPECT_FALSE(tiff_layout(b));
    auto page = tiff_open_page(b, 0);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().id, ImageMsg::DecodeTiffHeaderCorrupt);
    EXPECT_TRUE(tiff_list_pages(b).empty());
  }
}

// The header itself is valid here, so the layout can be dereferenced and the error is about the
// missing page, not about a corrupt header. Zero is the end mark of a chain, and 4096 lies far
// beyond the 8-byte file.
TEST(TiffHeader, FirstOffsetZeroOrOutsideIsNoPage) {
  for (uint64_t first : {0ull, 4096ull}) {
    TiffWriter w(false, false);
    w.set_first(first);
    EXPECT_TRUE(tiff_ifd_offsets(*tiff_layout(w.bytes)).empty());
    auto page = tiff_open_page(w.bytes, 0);
    ASSERT_FALSE(page.ok());
    EXPECT_EQ(page.error().id, ImageMsg::DecodeTiffPageDoesNot);
  }
}

// Both byte orders, classic and BigTIFF: a two-page chain with inline and
// out-of-line values.
TEST(TiffLayouts, AllFourLayoutsReadTheSameStructure) {
  for (bool big : {false, true}) {
    for (bool be : {false, true}) {
      SCOPED_TRACE(std::string(big ? "BigTIFF " : "classic ") + (be ? "MM" : "II"));
      TiffWriter w(big, be);
      const size_t values_at = w.bytes.size();
      // Five LONGs take 20 bytes, more than even the 8-byte BigTIFF value field holds, so they are
      // out of line in all four layouts.
      for (int i = 0; i < 5; ++i) w.put(values_at + 4 * i, 1000 + i, 4);
      const std::vector<Entry> first = {
          {256, 3, 1, 13, 2},                // ImageWidth, one inline SHORT
          {273, 4, 5, values_at},            // five LONGs out of line (20 bytes)
          {274, 3, 1, 6, 2},                 // Orientation 6
      };
      const size_t ifd0 = w.add_ifd(first);
      w.set_first(ifd0);
      const size_t ifd1 = w.add_ifd({{256, 16, 1, 77, w.width()}});  // LONG8: inline only in BigTIFF
      // The first directory was appended with a next link of 0, since the offset of the second was
      // not known yet.
      w.set_next(ifd0, first.size(), ifd1);

      const auto layout = tiff_layout(w.bytes);
      ASSERT_TRUE(layout);
      EXPECT_EQ(layout->big_endian, be);
      EXPECT_EQ(layout->offset_width, big ? 8 : 4);
      EXPECT_EQ(layout->entry_size, big ? 20 : 12);
      EXPECT_EQ(tiff_ifd_offsets(*layout), (std::vector<uint64_t>{ifd0, ifd1}));

      auto page = tiff_open_page(w.bytes, 0);
      ASSERT_TRUE(page.ok());
      ASSERT_EQ(page->entries.size(), 3u);
      EXPECT_EQ(tiff_entry_values(*layout, *page->find(256)), (std::vector<uint64_t>{13}));
      EXPECT_EQ(tiff_entry_values(*layout, *page->find(273)),
                (std::vector<uint64_t>{1000, 1001, 1002, 1003, 1004}));
      const auto pages = tiff_list_pages(w.bytes);
      ASSERT_EQ(pages.size(), 2u);
      EXPECT_EQ(pages[0].orientation, 6);
      // The second directory has no Orientation entry, so the default of 1 applies.
      EXPECT_EQ(pages[1].orientation, 1);

      auto second = tiff_open_page(w.bytes, 1);
      ASSERT_TRUE(second.ok());
      if (big) {
        EXPECT_EQ(tiff_entry_values(*layout, second->entries[0]), (std::vector<uint64_t>{77}));
      } else {
        // Eight bytes do not fit in a classic value field: 77 is an offset past the end.
        EXPECT_EQ(second->entries[0].value_offset, 77u);
      }
      // The chain has two directories, so index 2 is the first one past its end.
      auto missing = tiff_open_page(w.bytes, 2);
      ASSERT_FALSE(missing.ok());
      EXPECT_EQ(missing.error().id, ImageMsg::DecodeTiffPageDoesNot);
    }
  }
}

// An empty directory takes 6 bytes, a 2-byte count and a 4-byte link, so a, b and c lie at 8, 14
// and 20 in a 26-byte file. Whatever the bad link is, the directories reached before it must be
// kept.
TEST(TiffChain, LoopsAndOutOfFileOffsetsStopTheWalk) {
  TiffWriter w(false, true);
  const size_t a = w.add_ifd({});
  const size_t b = w.add_ifd({});
  const size_t c = w.add_ifd({});
  w.set_first(a);
  w.set_next(a, 0, b);
  w.set_next(b, 0, c);
  w.set_next(c, 0, a);  // back to the first
  EXPECT_EQ(tiff_ifd_offsets(*tiff_layout(w.bytes)), (std::vector<uint64_t>{a, b, c}));

  w.set_next(c, 0, w.bytes.size() + 100);  // outside the file
  EXPECT_EQ(tiff_ifd_offsets(*tiff_layout(w.bytes)), (std::vector<uint64_t>{a, b, c}));
  w.set_next(c, 0, w.bytes.size() - 1);  // a count field that runs past the end
  EXPECT_EQ(tiff_ifd_offsets(*tiff_layout(w.bytes)), (std::vector<uint64_t>{a, b, c}));
  // The largest classic offset: adding the size of the count field to it in 32 bits would wrap
  // round to a small number.
  w.set_next(c, 0, UINT32_MAX);
  EXPECT_EQ(tiff_ifd_offsets(*tiff_layout(w.bytes)).size(), 3u);
}

TEST(TiffChain, BigTiffOffsetsNearTwoToTheSixtyFourStop) {
  TiffWriter w(true, false);
  const size_t a = w.add_ifd({});
  w.set_first(a);
  // This offset plus the 8-byte count field wraps to 4 in 64 bits, so a bounds check made by plain
  // addition would take it for a place inside the file.
  w.set_next(a, 0, UINT64_MAX - 3);
  EXPECT_EQ(tiff_ifd_offsets(*tiff_layout(w.bytes)), (std::vector<uint64_t>{a}));
  // An entry count whose entries would overflow 64 bits.
  w.put(a, UINT64_MAX, 8);
  // The directory still belongs to the chain, but its next link can no longer be located. Only 8
  // bytes follow the count, less than one 20-byte entry, so no entries are read.
  EXPECT_EQ(tiff_ifd_offsets(*tiff_layout(w.bytes)), (std::vector<uint64_t>{a}));
  EXPECT_TRUE(tiff_read_ifd(*tiff_layout(w.bytes), a).empty());
}

TEST(TiffChain, AtMost65536Directories) {
  TiffWriter w(false, false);
  // Five directories beyond the cap and no loop among them, so only the cap can end this walk.
  constexpr size_t kIfds = kTiffMaxIfds + 5;
  const size_t first = w.bytes.size();
  w.bytes.resize(first + kIfds * 6, 0);
  for (size_t i = 0; i < kIfds; ++i) {
    const size_t at = first + i * 6;  // count 0, then the next offset
    w.put(at + 2, i + 1 < kIfds ? at + 6 : 0, 4);
  }
  w.set_first(first);
  const auto chain = tiff_ifd_offsets(*tiff_layout(w.bytes));
  EXPECT_EQ(chain.size(), kTiffMaxIfds);
  EXPECT_EQ(chain.back(), first + (kTiffMaxIfds - 1) * 6);
}

TEST(TiffIfd, EntriesRunningPastTheEndAreCut) {
  TiffWriter w(false, false);
  const size_t at = w.add_ifd({{256, 3, 1, 5, 2}, {257, 3, 1, 6, 2}, {258, 3, 1, 8, 2}});
  w.set_first(at);
  w.put(at, 40, 2);              // declares 40 entries
  w.bytes.resize(at + 2 + 2 * 12 + 6);  // two whole entries and tag, type and a half count of the third
  const auto layout = *tiff_layout(w.bytes);
  // A directory with cut entries stays in the chain although its declared end, and with it the
  // next link, lies outside the file.
  EXPECT_EQ(tiff_ifd_offsets(layout), (std::vector<uint64_t>{at}));
  const auto entries = tiff_read_ifd(layout, at);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[1].tag, 257);
  // One byte is left at this offset, too few for the 2-byte count.
  EXPECT_TRUE(tiff_read_ifd(layout, w.bytes.size() - 1).empty());
}

TEST(TiffValues, InlineOffsetsTypesAndLimits) {
  TiffWriter w(false, true);
  const size_t data = w.bytes.size();
  w.put(data, 0x0102, 2);
  w.put(data + 2, 0x0304, 2);
  w.put(data + 4, 0x0506, 2);
  const std::vector<Entry> entries = {
      {1, 3, 2, 0x00070008, 4},      // SHORT x2: both inline
      {2, 3, 3, data},                // SHORT x3: at an offset
      {3, 8, 1, 0xFFFF, 2},           // SSHORT: zero-extended
      {4, 5, 1, data},                // RATIONAL: no integer values
      {5, 2, 4, 0x41424300, 4},       // ASCII
      {6, 11, 1, 0, 4},               // FLOAT
      {7, 12, 1, data},               // DOUBLE
      {8, 4, 1000000, data},          // LONG x 1,000,000: cut at the end of the file
      {9, 7, 3, 0x090A0B00, 4},       // UNDEFINED bytes inline
      {10, 9, 1, 0xFFFFFFFF, 4},      // SLONG: zero-extended
      {11, 4, 2, 1u << 30},           // values far outside the file
  };
  const size_t ifd = w.add_ifd(entries);
  w.set_first(ifd);
  // Fixes the file size that cuts tag 8: the data starts at 8, so (10000 - 8) / 4 = 2498 LONGs are
  // left of the million declared.
  w.bytes.resize(10000, 0);
  const auto layout = *tiff_layout(w.bytes);
  auto page = tiff_open_page(w.bytes, 0);
  ASSERT_TRUE(page.ok());
  auto values = [&](uint16_t tag) { return tiff_entry_values(layout, *page->find(tag)); };
  // Two bytes of entry count, then 8 bytes of tag, type and count, lead to the value field of the
  // first entry.
  EXPECT_EQ(page->find(1)->value_offset, ifd + 2 + 8);  // the entry's own value field
  EXPECT_EQ(values(1), (std::vector<uint64_t>{7, 8}));
  EXPECT_EQ(page->find(2)->value_offset, data);
  EXPECT_EQ(values(2), (std::vector<uint64_t>{0x0102, 0x0304, 0x0506}));
  // The stored bits are returned without sign extension, so -1 as an SSHORT reads as 65535.
  EXPECT_EQ(values(3), (std::vector<uint64_t>{65535}));
  EXPECT_TRUE(values(4).empty());
  EXPECT_TRUE(values(5).empty());
  EXPECT_TRUE(values(6).empty());
  EXPECT_TRUE(values(7).empty());
  EXPECT_EQ(values(8).size(), (10000 - data) / 4);
  EXPECT_LE(values(8).size(), 2500u);
  EXPECT_EQ(values(9), (std::vector<uint64_t>{9, 10, 11}));
  EXPECT_EQ(values(10), (std::vector<uint64_t>{0xFFFFFFFF}));
  EXPECT_TRUE(values(11).empty());
}

TEST(TiffPages, ReducedCopiesAreNotPages) {
  TiffWriter w(false, false);
  const size_t a = w.add_ifd({{256, 3, 1, 100, 2}});
  const size_t b = w.add_ifd({{254, 4, 1, 1, 4}, {256, 3, 1, 50, 2}});   // reduced-resolution copy
  const size_t c = w.add_ifd({{254, 4, 1, 2, 4}, {274, 3, 1, 8, 2}});    // a page of a document
  w.set_first(a);
  w.set_next(a, 1, b);
  w.set_next(b, 2, c);
  const auto pages = tiff_list_pages(w.bytes);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].ifd_index, 0u);
  EXPECT_EQ(pages[0].orientation, 1);
  // The index counts directories in the chain, not listed pages: the skipped copy keeps index 1
  // and the second page is therefore 2.
  EXPECT_EQ(pages[1].ifd_index, 2u);
  EXPECT_EQ(pages[1].orientation, 8);
}

// Directories 6 bytes apart that each claim 1000 entries: their entries
// overlap, so listing every one would read 1000 entries per directory.
TEST(TiffPages, OverlappingDirectoriesEndTheListing) {
  TiffWriter w(false, false);
  constexpr size_t kIfds = 20000, kClaimed = 1000;
  const size_t first = w.bytes.size();
  // The extra room holds the claimed entries of the last directory, so that its next link still
  // ends exactly at the end of the file.
  w.bytes.resize(first + kIfds * 6 + kClaimed * 12, 0);
  for (size_t i = 0; i < kIfds; ++i) {
    const size_t at = first + i * 6;
    w.put(at, kClaimed, 2);
    // The link lands 12,002 bytes after its directory, which is 2000 slots of 6 bytes plus 2. It
    // thus fills the four bytes behind the count of slot i + 2000 and never overwrites a count, so
    // the overlapping directories still form one valid chain.
    w.put(at + 2 + kClaimed * 12, i + 1 < kIfds ? at + 6 : 0, 4);
  }
  w.set_first(first);
  const auto chain = tiff_ifd_offsets(*tiff_layout(w.bytes));
  ASSERT_EQ(chain.size(), kIfds);  // the chain itself is sound
  const auto pages = tiff_list_pages(w.bytes);
  EXPECT_GT(pages.size(), 0u);
  // The listing must give up before a tenth of the chain, here 2000 directories, yet still return
  // the pages it had found.
  EXPECT_LT(pages.size(), kIfds / 10);
}

TEST(TiffFixtures, FilesWrittenByTiffcp) {
  const char* dir = std::getenv("VELK_FIXTURES_IMAGE_FORMATS");
  // An unset fixture variable fails the test instead of skipping it.
  ASSERT_NE(dir, nullptr);
  // The four files cover classic and BigTIFF in both byte orders and must all report the same 13 x
  // 7 size.
  for (const char* name : {"image.tif", "bigtiff.tif", "motorola.tif", "bigtiff-motorola.tif"}) {
    SCOPED_TRACE(name);
    auto data = os::read_file(std::string(dir) + "/" + name);
    ASSERT_TRUE(data.ok());
    auto page = tiff_open_page(*data, 0);
    ASSERT_TRUE(page.ok());
    const auto* width = page->find(256);
    const auto* height = page->find(257);
    ASSERT_TRUE(width && height);
    EXPECT_EQ(tiff_first_value(page->layout, *width), 13u);
    EXPECT_EQ(tiff_first_value(page->layout, *height), 7u);
    EXPECT_FALSE(tiff_entry_values(page->layout, *page->find(273)).empty());  // strip offsets
  }
  auto pages = os::read_file(std::string(dir) + "/pages.tif");
  ASSERT_TRUE(pages.ok());
  EXPECT_EQ(tiff_list_pages(*pages).size(), 3u);
}

// A chain of `count` empty directories, 6 bytes each, after the header.
Bytes empty_directories(uint32_t count) {
  Bytes b(8 + 6 * size_t(count), 0);
  b[0] = b[1] = 'I';
  b[2] = 42;
  b[4] = 8;
  // Directory i links to 8 + 6 * (i + 1), so the first one links to 14, stored low byte first to
  // match the II mark. The loop stops one short, which leaves the last link at zero.
  for (uint32_t i = 0; i + 1 < count; ++i) {
    const uint32_t next = 8 + 6 * (i + 1);
    for (int k = 0; k < 4; ++k) b[8 + 6 * size_t(i) + 2 + size_t(k)] = uint8_t(next >> (8 * k));
  }
  return b;
}

TEST(TiffPageList, AChainLongerThanTheCapIsCutAndSaysSo) {
  const TiffPageList many = tiff_read_page_list(empty_directories(100000));
  EXPECT_EQ(many.pages.size(), kTiffMaxIfds);
  EXPECT_TRUE(many.cut);
  // A chain of exactly the cap must not count as cut, so the reader has to tell a full list from
  // one with more behind it.
  const TiffPageList exact = tiff_read_page_list(empty_directories(uint32_t(kTiffMaxIfds)));
  EXPECT_EQ(exact.pages.size(), kTiffMaxIfds);
  EXPECT_FALSE(exact.cut);
  const TiffPageList three = tiff_read_page_list(empty_directories(3));
  EXPECT_EQ(three.pages.size(), 3u);
  EXPECT_FALSE(three.cut);
  EXPECT_EQ(tiff_list_pages(empty_directories(3)).size(), 3u);
}

}  // namespace tiff_ifd_test
}  // namespace velk::image
