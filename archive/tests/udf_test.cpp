#include "archive/udf.h"

#include <gtest/gtest.h>

#include <cstring>

#include "archive/iso9660.h"
#include "archive/tests/disc_test_util.h"
#include "kit/core/byte_reader.h"

namespace velk::archive {
namespace udf_test {

using disc_test::by_name;
using disc_test::memory;
using disc_test::names;
using disc_test::read_all;
using disc_test::text;

Result<Listing, ArchiveError> udf(std::shared_ptr<const SourceReader> bytes, ArchiveOptions options = {}) {
  return open_udf({disc_test::source_with(std::move(options)), std::move(bytes), ArchiveFormat::Iso});
}

Result<Listing, ArchiveError> disc(std::vector<uint8_t> bytes, ArchiveOptions options = {}) {
  std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 65536));
  return open_disc_image({disc_test::source_with(std::move(options)), memory(std::move(bytes)), ArchiveFormat::Iso}, prefix);
}

void put16(std::vector<uint8_t>& b, size_t at, uint16_t v) { b[at] = uint8_t(v), b[at + 1] = uint8_t(v >> 8); }
void put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
}
void put64(std::vector<uint8_t>& b, size_t at, uint64_t v) {
  for (int i = 0; i < 8; ++i) b[at + i] = uint8_t(v >> (8 * i));
}

// Fills in the tag of a descriptor of `length` bytes at `at`: identifier,
// location, CRC over the body and checksum.
void seal(std::vector<uint8_t>& b, size_t at, size_t length, uint16_t id, uint32_t location) {
  put16(b, at, id);
  put16(b, at + 2, 2);
  put16(b, at + 10, uint16_t(length - 16));
  put16(b, at + 8, udf_crc16(std::span<const uint8_t>(b).subspan(at + 16, length - 16)));
  put32(b, at + 12, location);
  uint8_t sum = 0;
  for (size_t i = 0; i < 16; ++i)
    if (i != 4) sum = uint8_t(sum + b[at + i]);
  b[at + 4] = sum;
}

std::vector<uint8_t> dstring(const std::string& latin1) {
  std::vector<uint8_t> out{8};
  out.insert(out.end(), latin1.begin(), latin1.end());
  return out;
}

// A UDF volume laid out by hand: anchor at block 256, the volume descriptor
// sequences at blocks 32 and 48, one partition from block 257. Descriptors
// of the file system go into the content partition (the physical one, or the
// metadata partition inside it); file data goes into the physical one.
class UdfImage {
 public:
  static constexpr uint32_t kPartitionStart = 257;
  // The metadata file: partition blocks 150-199, then 250-299.
  static constexpr uint32_t kMetadataPieces[2] = {150, 250};
  static constexpr uint32_t kMetadataPieceBlocks = 50;
  static constexpr uint32_t kMetadataFile = 100, kMirrorFile = 101;

  explicit UdfImage(uint32_t block_size = 2048, bool metadata = false, uint32_t partition_blocks = 300)
      : bs(block_size), metadata(metadata), partition_blocks(partition_blocks),
        bytes(size_t(kPartitionStart + partition_blocks + 1) * block_size) {}

  uint16_t content() const { return metadata ? 1 : 0; }

  uint32_t new_content_block() { return next_content_++; }
  uint32_t new_data_block(uint32_t n = 1) {
    const uint32_t b = next_data_;
    next_data_ += n;
    return b;
  }
  // Byte position of a block of the content partition.
  size_t content_at(uint32_t block) const {
    if (metadata) block = kMetadataPieces[block / kMetadataPieceBlocks] + block % kMetadataPieceBlocks;
    return size_t(kPartitionStart + block) * bs;
  }
  size_t data_at(uint32_t block) const { return size_t(kPartitionStart + block) * bs; }

  // A file entry (extended unless told otherwise) in the content partition.
  void file_entry(uint32_t block, uint8_t file_type, uint64_t info_length, uint16_t ad_type,
                  const std::vector<uint8_t>& ads, bool extended = true, std::array<uint8_t, 12> modified = {}) {
    const size_t p = content_at(block), header = extended ? 216 : 176;
    std::fill(bytes.begin() + p, bytes.begin() + p + bs, 0);
    bytes[p + 27] = file_type;
    put16(bytes, p + 34, ad_type);
    put64(bytes, p + 56, info_length);
    std::copy(modified.begin(), modified.end(), bytes.begin() + p + (extended ? 92 : 84));
    put32(bytes, p + header - 4, uint32_t(ads.size()));
    std::copy(ads.begin(), ads.end(), bytes.begin() + p + header);
    seal(bytes, p, header + ads.size(), extended ? 266 : 261, block);
  }

  // One file identifier; `name` as d-string bytes.
  static std::vector<uint8_t> fid(const std::vector<uint8_t>& name, uint16_t ref, uint32_t block,
                                  uint8_t characteristics = 0) {
    const size_t length = 38 + name.size();
    std::vector<uint8_t> f((length + 3) & ~size_t(3));
    put16(f, 16, 1);
    f[18] = characteristics;
    f[19] = uint8_t(name.size());
    put32(f, 20, 2048);
    put32(f, 24, block);
    put16(f, 28, ref);
    std::copy(name.begin(), name.end(), f.begin() + 38);
    seal(f, 0, length, 257, 0);
    return f;
  }

  // A directory of the given identifiers (with a parent identifier first),
  // embedded in its file entry.
  uint32_t directory(const std::vector<std::vector<uint8_t>>& fids, uint32_t block = 0) {
    if (block == 0) block = new_content_block();
    std::vector<uint8_t> data = fid({}, content(), block, 0x0A);
    for (const auto& f : fids) data.insert(data.end(), f.begin(), f.end());
    file_entry(block, 4, data.size(), 3, data);
    return block;
  }

  // A regular file whose data lies in data blocks of the physical partition.
  uint32_t file(const std::string& contents, uint8_t file_type = 5) {
    const uint32_t blocks = uint32_t((contents.size() + bs - 1) / bs);
    const uint32_t first = new_data_block(std::max<uint32_t>(blocks, 1));
    std::memcpy(&bytes[data_at(first)], contents.data(), contents.size());
    const uint32_t block = new_content_block();
    file_entry(block, file_type, contents.size(), 1, long_ad(uint32_t(contents.size()), first, 0));
    return block;
  }

  static std::vector<uint8_t> long_ad(uint32_t length, uint32_t block, uint16_t ref, unsigned type = 0) {
    std::vector<uint8_t> ad(16);
    put32(ad, 0, length | uint32_t(type) << 30);
    put32(ad, 4, block);
    put16(ad, 8, ref);
    return ad;
  }
  static std::vector<uint8_t> short_ad(uint32_t length, uint32_t block, unsigned type = 0) {
    std::vector<uint8_t> ad(8);
    put32(ad, 0, length | uint32_t(type) << 30);
    put32(ad, 4, block);
    return ad;
  }

  // Writes the recognition sequence, anchors, volume descriptors and the
  // file set descriptor naming `root`. `lvd_block_size` 0 means `bs`.
  std::vector<uint8_t> finish(uint32_t root, bool anchor_at_256 = true, bool anchor_at_end = false,
                              uint32_t lvd_block_size = 0) {
    const char* vrs[] = {"BEA01", "NSR02", "TEA01"};
    for (int k = 0; k < 3; ++k) {
      bytes[32768 + k * 2048] = 0;
      std::memcpy(&bytes[32768 + k * 2048 + 1], vrs[k], 5);
      bytes[32768 + k * 2048 + 6] = 1;
    }
    const uint64_t n = bytes.size() / bs;
    if (anchor_at_256) anchor(256);
    if (anchor_at_end) anchor(uint32_t(n - 1));
    for (const uint32_t start : {32u, 48u}) {
      partition_descriptor(start);
      logical_volume(start + 1, lvd_block_size ? lvd_block_size : bs);
      std::fill(bytes.begin() + (start + 2) * bs, bytes.begin() + (start + 3) * bs, 0);
      seal(bytes, size_t(start + 2) * bs, 512, 8, start + 2);
    }
    if (metadata) metadata_files();
    const size_t fsd = content_at(0);
    put32(bytes, fsd + 400, bs);
    put32(bytes, fsd + 404, root);
    put16(bytes, fsd + 408, content());
    seal(bytes, fsd, 512, 256, 0);
    return bytes;
  }

  const uint32_t bs;
  const bool metadata;
  const uint32_t partition_blocks;
  std::vector<uint8_t> bytes;

 private:
  void anchor(uint32_t block) {
    const size_t p = size_t(block) * bs;
    put32(bytes, p + 16, 16 * bs);
    put32(bytes, p + 20, 32);
    put32(bytes, p + 24, 16 * bs);
    put32(bytes, p + 28, 48);
    seal(bytes, p, 512, 2, block);
  }
  void partition_descriptor(uint32_t block) {
    const size_t p = size_t(block) * bs;
    put16(bytes, p + 22, 7);  // partition number
    put32(bytes, p + 188, kPartitionStart);
    put32(bytes, p + 192, partition_blocks);
    seal(bytes, p, 512, 5, block);
  }
  void logical_volume(uint32_t block, uint32_t block_size) {
    const size_t p = size_t(block) * bs;
    std::vector<uint8_t> maps = {1, 6, 1, 0, 7, 0};
    if (metadata) {
      std::vector<uint8_t> m(64);
      m[0] = 2, m[1] = 64;
      std::memcpy(&m[5], "*UDF Metadata Partition", 23);
      put16(m, 38, 7);
      put32(m, 40, kMetadataFile);
      put32(m, 44, kMirrorFile);
      maps.insert(maps.end(), m.begin(), m.end());
    }
    put32(bytes, p + 212, block_size);
    put32(bytes, p + 248, bs);
    put32(bytes, p + 252, 0);
    put16(bytes, p + 256, content());
    put32(bytes, p + 264, uint32_t(maps.size()));
    put32(bytes, p + 268, metadata ? 2 : 1);
    std::copy(maps.begin(), maps.end(), bytes.begin() + p + 440);
    seal(bytes, p, 440 + maps.size(), 6, block);
  }
  // The metadata file and its mirror, both over the two pieces where the
  // content partition's descriptors were written.
  void metadata_files() {
    for (const uint32_t block : {kMetadataFile, kMirrorFile}) {
      const size_t p = data_at(block);
      std::fill(bytes.begin() + p, bytes.begin() + p + bs, 0);
      bytes[p + 27] = block == kMetadataFile ? 250 : 251;
      put64(bytes, p + 56, uint64_t(2 * kMetadataPieceBlocks) * bs);
      auto ad = short_ad(kMetadataPieceBlocks * bs, kMetadataPieces[0]);
      const auto second = short_ad(kMetadataPieceBlocks * bs, kMetadataPieces[1]);
      ad.insert(ad.end(), second.begin(), second.end());
      put32(bytes, p + 212, uint32_t(ad.size()));
      std::copy(ad.begin(), ad.end(), bytes.begin() + p + 216);
      seal(bytes, p, 216 + ad.size(), 266, block);
    }
  }

  uint32_t next_content_ = 1;  // block 0 holds the file set descriptor
  uint32_t next_data_ = 102;
};

// Images made by real tools.

TEST(Udf, GenisoimageBridgeReadsThroughUdf) {
  const auto bytes = disc_test::load_fixture("bridge.iso");
  auto listing = disc(bytes);
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->kind, ArchiveKind::Udf);
  EXPECT_FALSE(listing->solid);
  const auto entries = by_name(*listing);
  for (const char* name : {"Readme.txt", "NOEXT", "dir", "dir/big.bin", "dir/sub", "dir/sub/page01.png", "한글.txt"})
    EXPECT_TRUE(entries.count(name)) << name;
  ASSERT_TRUE(entries.count("dir/big.bin") && entries.count("Readme.txt"));
  EXPECT_EQ(*read_all(*listing, *entries.at("dir/big.bin")), disc_test::big_pattern());
  EXPECT_EQ(text(*read_all(*listing, *entries.at("Readme.txt"))), "hello\n");
  EXPECT_EQ(entries.at("Readme.txt")->modified, file_time_from_unix(1582979696));
  EXPECT_EQ(entries.at("dir")->kind, EntryKind::Directory);
  EXPECT_EQ(entries.at("dir")->attributes, kAttributeDirectory);
  EXPECT_EQ(entries.at("Readme.txt")->attributes, kAttributeReadOnly);
}

// Breaks the tag checksum of every logical volume descriptor in the first
// 64 KiB blocks.
void damage_logical_volumes(std::vector<uint8_t>& bytes) {
  for (size_t block = 16; block < 300; ++block) {
    const size_t p = block * 2048;
    if (load_u16le(bytes, p) == 6 && check_udf_tag(std::span<const uint8_t>(bytes).subspan(p, 2048), true, uint32_t(block)))
      bytes[p + 4] ^= 0xFF;
  }
}

TEST(Udf, DamagedBridgeFallsBackToIso9660ButALimitStands) {
  auto bytes = disc_test::load_fixture("bridge.iso");
  damage_logical_volumes(bytes);
  auto direct = udf(memory(bytes));
  ASSERT_FALSE(direct);
  EXPECT_EQ(direct.error().kind(), ArchiveError::Kind::Corrupt);

  auto listing = disc(bytes);
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->kind, ArchiveKind::Iso9660);
  EXPECT_TRUE(by_name(*listing).count("README.TXT"));

  // Undamaged, with room for only two entries: the UDF limit is the answer.
  auto limited = disc(disc_test::load_fixture("bridge.iso"), {.max_entries = 2});
  ASSERT_FALSE(limited);
  EXPECT_EQ(limited.error().message(), "safety limit: more than 2 entries");
}

class MkudffsImages : public testing::TestWithParam<int> {};

TEST_P(MkudffsImages, Revision201OpensAtEachBlockSize) {
  const std::string name = "udf201_" + std::to_string(GetParam()) + ".img";
  auto bytes = disc_test::load_fixture(name);
  EXPECT_TRUE(detect_udf(std::span<const uint8_t>(bytes).first(65536)));
  auto listing = udf(disc_test::open_fixture(name));
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(listing->kind, ArchiveKind::Udf);
  EXPECT_TRUE(listing->entries.empty()) << names(*listing).front();
}

INSTANTIATE_TEST_SUITE_P(RealTools, MkudffsImages, testing::Values(512, 2048, 4096));

TEST(Udf, Revision250OnWriteOnceMediaHasAVirtualPartition) {
  auto r = udf(disc_test::open_fixture("udf250_bdr.img"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "not supported: UDF virtual partitions (VAT)");
}

// Hand-built volumes.

TEST(Udf, NamesKindsTargetsAndData) {
  UdfImage img;
  const uint32_t file = img.file("page bytes");
  // A link with the components root, "a", parent, "b".
  std::vector<uint8_t> link_data = {2, 0, 0, 0, 5, 2, 0, 0, 8, 'a', 3, 0, 0, 0, 5, 2, 0, 0, 8, 'b'};
  const uint32_t link_block = img.new_content_block();
  const uint32_t link_data_block = img.new_data_block();
  std::memcpy(&img.bytes[img.data_at(link_data_block)], link_data.data(), link_data.size());
  img.file_entry(link_block, 12, link_data.size(), 1, UdfImage::long_ad(uint32_t(link_data.size()), link_data_block, 0));
  const std::vector<uint8_t> wide = {16, 0xD5, 0x5C, 0, '.', 0, 't', 0, 'x', 0, 't'};  // "한.txt"
  const uint32_t sub = img.directory({UdfImage::fid(dstring("inner.png"), 0, file)});
  const uint32_t root = img.directory({
      UdfImage::fid(dstring("a/b.png"), 0, file),
      UdfImage::fid(dstring("gone.png"), 0, file, 0x04),  // deleted
      UdfImage::fid(dstring("secret.png"), 0, file, 0x01),
      UdfImage::fid(wide, 0, file),
      UdfImage::fid({}, 0, file),  // no name
      UdfImage::fid(dstring("link"), 0, link_block),
      UdfImage::fid(dstring("sub"), 0, sub, 0x02),
  });
  auto listing = udf(memory(img.finish(root)));
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(names(*listing),
            (std::vector<std::string>{"a_b.png", "secret.png", "한.txt", "link", "sub", "sub/inner.png"}));
  const auto entries = by_name(*listing);
  EXPECT_EQ(entries.at("secret.png")->attributes, kAttributeReadOnly | kAttributeHidden);
  EXPECT_EQ(entries.at("a_b.png")->size, 10u);
  EXPECT_EQ(entries.at("a_b.png")->method, "Store");
  EXPECT_EQ(text(*read_all(*listing, *entries.at("sub/inner.png"))), "page bytes");
  EXPECT_EQ(entries.at("link")->kind, EntryKind::Symlink);
  EXPECT_EQ(entries.at("link")->link_target, "a/../b");
  EXPECT_EQ(entries.at("link")->size, 0u);
  EXPECT_EQ(entries.at("sub")->kind, EntryKind::Directory);
  EXPECT_TRUE(read_all(*listing, *entries.at("sub"))->empty());
}

TEST(Udf, AnchorSearchAndBlockSizes) {
  // Only the last block holds an anchor.
  {
    UdfImage img;
    auto listing = udf(memory(img.finish(img.directory({UdfImage::fid(dstring("x"), 0, img.file("x"))}), false, true)));
    ASSERT_TRUE(listing) << listing.error().message();
    EXPECT_EQ(names(*listing), std::vector<std::string>{"x"});
  }
  // 512- and 4096-byte blocks are found after the 2048-byte attempts.
  for (const uint32_t bs : {512u, 4096u}) {
    UdfImage img(bs);
    auto listing = udf(memory(img.finish(img.directory({UdfImage::fid(dstring("x"), 0, img.file("xyz"))}))));
    ASSERT_TRUE(listing) << bs << ": " << listing.error().message();
    EXPECT_EQ(text(*read_all(*listing, listing->entries[0])), "xyz");
  }
  // A 512-byte volume whose logical volume says 2048.
  {
    UdfImage img(512);
    auto r = udf(memory(img.finish(img.directory({}), true, false, 2048)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "not supported: UDF logical blocks of 2048 bytes on 512-byte sectors");
  }
  // No anchor at all.
  {
    UdfImage img;
    auto r = udf(memory(img.finish(img.directory({}), false, false)));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message(), "damaged archive: no UDF anchor volume descriptor");
  }
}

TEST(Udf, MetadataPartitionAndItsMirror) {
  for (const int damaged : {0, 1, 2}) {
    UdfImage img(2048, true);
    for (int i = 0; i < 60; ++i) img.new_content_block();  // the file's entry lands in the second piece
    const uint32_t file = img.file("through metadata");
    auto bytes = img.finish(img.directory({UdfImage::fid(dstring("m.png"), img.content(), file)}));
    if (damaged >= 1) bytes[img.data_at(UdfImage::kMetadataFile) + 20] ^= 1;  // CRC of the main metadata file
    if (damaged >= 2) bytes[img.data_at(UdfImage::kMirrorFile) + 20] ^= 1;
    auto listing = udf(memory(bytes));
    if (damaged == 2) {
      ASSERT_FALSE(listing);
      EXPECT_EQ(listing.error().message(), "damaged archive: UDF descriptor CRC mismatch");
      continue;
    }
    ASSERT_TRUE(listing) << damaged << ": " << listing.error().message();
    ASSERT_EQ(names(*listing), std::vector<std::string>{"m.png"});
    EXPECT_EQ(text(*read_all(*listing, listing->entries[0])), "through metadata");
  }
}

TEST(Udf, ExtentsZerosAndTheirLimits) {
  struct Case {
    const char* what;
    std::vector<uint8_t> ads;
    uint64_t info_length;
    std::optional<std::string> data;   // expected contents
    std::optional<std::string> error;  // or the error
  };
  UdfImage base;
  const uint32_t data_block = base.new_data_block();
  std::memcpy(&base.bytes[base.data_at(data_block)], "ABCDEFGH", 8);
  auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
    std::vector<uint8_t> out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
  };
  const Case cases[] = {
      {"recorded, then unrecorded and unallocated zeros",
       cat({UdfImage::long_ad(4, data_block, 0), UdfImage::long_ad(2, 0, 0, 1), UdfImage::long_ad(2, 0, 0, 2)}), 8,
       std::string("ABCD\0\0\0\0", 8), {}},
      {"an extent beyond the length is cut", UdfImage::long_ad(8, data_block, 0), 3, "ABC", {}},
      {"extents shorter than the file", UdfImage::long_ad(4, data_block, 0), 6, {},
       "damaged archive: UDF file larger than its extents"},
      {"a length of zero ends the list", cat({UdfImage::long_ad(0, 0, 0), UdfImage::long_ad(4, data_block, 0)}), 4,
       {}, "damaged archive: UDF file larger than its extents"},
      {"a partition beyond the maps", UdfImage::long_ad(4, data_block, 5), 4, {},
       "damaged archive: UDF partition reference"},
      {"a block outside the partition", UdfImage::long_ad(4, 100000, 0), 4, {},
       "damaged archive: UDF address outside its partition"},
  };
  for (const Case& c : cases) {
    UdfImage img = base;
    const uint32_t fe = img.new_content_block();
    img.file_entry(fe, 5, c.info_length, 1, c.ads);
    auto listing = udf(memory(img.finish(img.directory({UdfImage::fid(dstring("f"), 0, fe)}))));
    if (c.error) {
      ASSERT_FALSE(listing) << c.what;
      EXPECT_EQ(listing.error().message(), *c.error) << c.what;
      continue;
    }
    ASSERT_TRUE(listing) << c.what << ": " << listing.error().message();
    EXPECT_EQ(listing->entries[0].size, c.info_length) << c.what;
    EXPECT_EQ(text(*read_all(*listing, listing->entries[0])), *c.data) << c.what;
  }
}

// A file whose short descriptors continue through a chain of allocation
// extent descriptors, each holding `per_block` unrecorded extents of one byte.
std::vector<uint8_t> chained_file_image(uint32_t extents, bool loop) {
  UdfImage img(2048, false, 700);
  const uint32_t per_block = (2048 - 24) / 8 - 1;
  const uint32_t blocks = (extents + per_block - 1) / per_block;
  const uint32_t first = img.new_content_block();
  for (uint32_t i = 0; i < blocks; ++i) img.new_content_block();
  for (uint32_t i = 0; i < blocks; ++i) {
    const uint32_t block = first + i;
    const size_t p = img.content_at(block);
    std::vector<uint8_t> ads;
    const uint32_t here = std::min(per_block, extents - i * per_block);
    for (uint32_t k = 0; k < here; ++k) {
      const auto ad = UdfImage::short_ad(1, 0, 1);
      ads.insert(ads.end(), ad.begin(), ad.end());
    }
    if (i + 1 < blocks || loop) {
      const auto next = UdfImage::short_ad(2048, loop && i + 1 == blocks ? first : block + 1, 3);
      ads.insert(ads.end(), next.begin(), next.end());
    }
    put32(img.bytes, p + 20, uint32_t(ads.size()));
    std::copy(ads.begin(), ads.end(), img.bytes.begin() + p + 24);
    seal(img.bytes, p, 24 + ads.size(), 258, block);
  }
  const uint32_t fe = img.new_content_block();
  img.file_entry(fe, 5, loop ? uint64_t(extents) + 1 : extents, 0, UdfImage::short_ad(2048, first, 3));
  return img.finish(img.directory({UdfImage::fid(dstring("many"), 0, fe)}));
}

TEST(Udf, ChainedAllocationExtents) {
  auto ok = udf(memory(chained_file_image(1000, false)));
  ASSERT_TRUE(ok) << ok.error().message();
  const auto data = read_all(*ok, ok->entries[0]);
  ASSERT_TRUE(data);
  EXPECT_EQ(*data, std::vector<uint8_t>(1000, 0));

  auto many = udf(memory(chained_file_image(70000, false)));
  ASSERT_FALSE(many);
  EXPECT_EQ(many.error().message(), "safety limit: a UDF file in more than 65536 extents");

  auto loop = udf(memory(chained_file_image(300, true)));
  ASSERT_FALSE(loop);
  EXPECT_EQ(loop.error().message(), "damaged archive: UDF allocation descriptors chained in a loop or too long");
}

TEST(Udf, DirectoryLoopsAreWalkedOnce) {
  UdfImage img;
  const uint32_t root = img.new_content_block();
  const uint32_t sub = img.directory({UdfImage::fid(dstring("up"), 0, root, 0x02)});
  img.directory({UdfImage::fid(dstring("sub"), 0, sub, 0x02), UdfImage::fid(dstring("self"), 0, root, 0x02)}, root);
  auto listing = udf(memory(img.finish(root)));
  ASSERT_TRUE(listing) << listing.error().message();
  EXPECT_EQ(names(*listing), (std::vector<std::string>{"sub", "self", "sub/up"}));
}

TEST(Udf, EntryLimit) {
  UdfImage img;
  const uint32_t f = img.file("x");
  const auto bytes = img.finish(img.directory({UdfImage::fid(dstring("a"), 0, f), UdfImage::fid(dstring("b"), 0, f)}));
  EXPECT_TRUE(udf(memory(bytes), {.max_entries = 2}));
  auto r = udf(memory(bytes), {.max_entries = 1});
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message(), "safety limit: more than 1 entries");
}

TEST(Udf, Timestamps) {
  struct Case {
    std::array<uint8_t, 12> stamp;
    std::optional<uint64_t> expected;
  };
  // 2000-01-01 00:00:00 is 946,684,800 s after 1970.
  auto stamp = [](uint16_t type_zone, uint8_t month, uint8_t hour, uint8_t cs, uint8_t hus, uint8_t us) {
    return std::array<uint8_t, 12>{uint8_t(type_zone), uint8_t(type_zone >> 8), 0xD0, 0x07, month, 1, hour, 0, 0,
                                   cs, hus, us};
  };
  const Case cases[] = {
      {stamp(0x1000, 1, 0, 0, 0, 0), file_time_from_unix(946'684'800)},
      {stamp(0x1000 | 540, 1, 9, 0, 0, 0), file_time_from_unix(946'684'800)},         // 09:00 at UTC+9
      {stamp(0x1000 | (0x1000 - 60), 1, 0, 0, 0, 0), file_time_from_unix(946'688'400)},  // UTC-1
      {stamp(0x1000 | 0x801, 1, 0, 0, 0, 0), file_time_from_unix(946'684'800)},     // -2047: no zone
      {stamp(0x0000 | 540, 1, 0, 0, 0, 0), file_time_from_unix(946'684'800)},        // type 0 ignores the zone
      {stamp(0x1000, 1, 0, 12, 34, 56), file_time_from_unix(946'684'800, 123'456)},
      {stamp(0x1000, 13, 0, 0, 0, 0), std::nullopt},
      {stamp(0x1000, 1, 24, 0, 0, 0), std::nullopt},
  };
  for (const Case& c : cases) {
    UdfImage img;
    const uint32_t fe = img.new_content_block();
    img.file_entry(fe, 5, 0, 1, {}, true, c.stamp);
    auto listing = udf(memory(img.finish(img.directory({UdfImage::fid(dstring("t"), 0, fe)}))));
    ASSERT_TRUE(listing) << listing.error().message();
    EXPECT_EQ(listing->entries[0].modified, c.expected);
  }
}

TEST(Udf, Crc16AndTags) {
  const std::string check = "123456789";
  EXPECT_EQ(udf_crc16(std::span(reinterpret_cast<const uint8_t*>(check.data()), check.size())), 0x31C3);

  std::vector<uint8_t> tag(64);
  seal(tag, 0, 64, 257, 42);
  EXPECT_EQ(*check_udf_tag(tag, true, 42), 257);
  EXPECT_EQ(*check_udf_tag(tag, false, 7), 257);
  struct Case {
    std::vector<uint8_t> bytes;
    uint32_t expected_block;
    const char* error;
  };
  auto changed = [&](size_t at, uint8_t x) {
    auto b = tag;
    b[at] ^= x;
    return b;
  };
  const Case cases[] = {
      {std::vector<uint8_t>(tag.begin(), tag.begin() + 15), 42, "damaged archive: UDF descriptor cut short"},
      {changed(0, 1), 42, "damaged archive: UDF descriptor checksum mismatch"},
      {std::vector<uint8_t>(tag.begin(), tag.begin() + 63), 42, "damaged archive: UDF descriptor cut short"},
      {changed(40, 1), 42, "damaged archive: UDF descriptor CRC mismatch"},
      {tag, 41, "damaged archive: UDF descriptor out of place"},
  };
  for (const Case& c : cases) {
    auto r = check_udf_tag(c.bytes, true, c.expected_block);
    ASSERT_FALSE(r) << c.error;
    EXPECT_EQ(r.error().message(), c.error);
  }
}

TEST(Udf, DetectAndDstrings) {
  std::vector<uint8_t> prefix(65536);
  EXPECT_FALSE(detect_udf(prefix));
  std::memcpy(&prefix[32769 + 15 * 2048], "NSR03", 5);
  EXPECT_TRUE(detect_udf(prefix));
  EXPECT_FALSE(detect_udf(std::span<const uint8_t>(prefix).first(32769 + 15 * 2048 + 4)));  // cut inside
  std::fill(prefix.begin(), prefix.end(), 0);
  std::memcpy(&prefix[32769 + 7 * 4096], "NSR02", 5);
  EXPECT_TRUE(detect_udf(prefix));

  const std::vector<uint8_t> latin = {8, 'C', 0xE9};
  const std::vector<uint8_t> wide = {255, 0xD5, 0x5C, 0xD8, 0x00, 0x41};  // a lone surrogate and an odd byte
  const std::vector<uint8_t> unknown = {9, 'x'};
  EXPECT_EQ(decode_udf_dstring(latin), "Cé");
  EXPECT_EQ(decode_udf_dstring(wide), "한\xEF\xBF\xBD");
  EXPECT_EQ(decode_udf_dstring(unknown), "");
  EXPECT_EQ(decode_udf_dstring({}), "");
}

// A bridge image cut short fails as damaged, through UDF and through its
// ISO 9660 fallback alike, instead of listing nothing.
TEST(Udf, CutBridgeImageIsDamaged) {
  const auto whole = disc_test::load_fixture("bridge.iso");
  for (const int percent : {5, 10, 20, 30, 40, 50}) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(whole.size() * percent / 100));
    auto listing = disc(std::move(bytes));
    ASSERT_FALSE(listing) << percent << "%: " << listing->entries.size() << " entries";
    EXPECT_EQ(listing.error().kind(), ArchiveError::Kind::Corrupt) << percent << "%: " << listing.error().message();
  }
}

}  // namespace udf_test
}  // namespace velk::archive
