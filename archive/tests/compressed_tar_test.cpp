// A tar inside a gzip, bzip2, xz or Zstandard stream: listing, reading every
// member in any order, and restarting a gzip stream from a checkpoint.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <random>
#include <string>

#include "archive/open.h"
#include "archive/read.h"
#include "archive/tar_stream.h"
#include "archive/tests/test_files.h"

namespace velk::archive {
namespace compressed_tar_test {

using Bytes = std::vector<uint8_t>;
using test::read_all;

// An unset variable gives a path under "fixtures-not-made", so a failed open names the reason in
// its own path.
std::string stream_fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_STREAM_FIXTURES");
  return std::string(dir ? dir : "fixtures-not-made") + "/" + name;
}

// Opens entry i and drains its stream, passing on the listed size and a cap of 1 GiB. An error
// from opening and one from reading come back through the same Result, so callers check once.
Result<Bytes, ArchiveError> read_whole(const Archive& a, uint64_t i) {
  auto r = read_entry(a, i);
  if (!r) return Err(std::move(r).error());
  return read_entry_to_vec(*r, a.entries[i].size, uint64_t(1) << 30);
}

// Reaches through the backend to the tar format so that tests can read its checkpoints, blocks and
// counters. The reference owns nothing: it is valid only while the backend, or a shared_ptr from
// seq_format(), holds the format. An archive of another kind aborts the test run.
TarStreamFormat& format_of(const Archive& a) {
  auto* backend = dynamic_cast<SequentialBackend*>(a.backend.get());
  if (!backend) std::abort();
  auto* format = dynamic_cast<TarStreamFormat*>(backend->seq_format().get());
  if (!format) std::abort();
  return *format;
}

// A cast to a reference throws std::bad_cast on a mismatch, so there is no null to check as in
// format_of.
const SequentialBackend& backend_of(const Archive& a) { return dynamic_cast<const SequentialBackend&>(*a.backend); }

TEST(CompressedTar, EveryCompressionListsAndReadsEveryEntry) {
  const std::pair<const char*, ArchiveKind> cases[] = {{"book.tar.gz", ArchiveKind::TarGzip},
                                                       {"book.tar.bz2", ArchiveKind::TarBzip2},
                                                       {"book.tar.xz", ArchiveKind::TarXz},
                                                       {"book.tar.zst", ArchiveKind::TarZstd}};
  // Compared as a whole map, so a member that is absent, extra or of the wrong kind fails, while
  // the order in the archive does not matter.
  const std::map<std::string, EntryKind> names = {
      {"pages", EntryKind::Directory},        {"pages/001.txt", EntryKind::File}, {"pages/002.bin", EntryKind::File},
      {"pages/empty.txt", EntryKind::File},   {"pages/link", EntryKind::Symlink}, {"pages/sub", EntryKind::Directory},
      {"pages/sub/003.txt", EntryKind::File},
  };
  for (auto [file, kind] : cases) {
    ArchiveOptions options;
    options.read_ahead_budget = 0;  // nothing kept while listing: every read decodes
    auto a = open_archive_file(stream_fixture(file), options);
    ASSERT_TRUE(a.ok()) << file << ": " << a.error().message();
    EXPECT_EQ(a->kind, kind) << file;
    EXPECT_TRUE(a->solid);
    std::map<std::string, EntryKind> listed;
    for (const ArchiveEntry& e : a->entries) {
      listed[e.name] = e.kind;
      EXPECT_TRUE(e.solid) << e.name;
      // The members share one compressed stream, so none has a compressed size of its own.
      EXPECT_FALSE(e.packed_size) << e.name;
    }
    EXPECT_EQ(listed, names) << file;  // the FIFO is not listed
    // Back to front: the one pass that serves the last member collects the
    // others on its way, so they need no pass of their own.
    for (size_t i = a->entries.size(); i-- > 0;) {
      const ArchiveEntry& e = a->entries[i];
      auto bytes = read_whole(*a, i);
      ASSERT_TRUE(bytes.ok()) << file << " " << e.name << ": " << bytes.error().message();
      if (e.kind == EntryKind::File) {
        EXPECT_EQ(*bytes, read_all(stream_fixture("src/" + e.name))) << file << " " << e.name;
      } else {
        EXPECT_TRUE(bytes->empty());
      }
    }
    // Counted after the whole loop: had the first pass not kept the earlier files, each one with
    // data would have needed another pass.
    EXPECT_EQ(backend_of(*a).passes_started(), 1u) << file;
  }
}

TEST(CompressedTar, SmallMembersReadWhileListingNeedNoPass) {
  // Default options leave the read-ahead budget on, unlike the test above, so the listing keeps
  // these small members as it decodes past them. Both counters staying at 0 also shows that they
  // leave out what the listing itself decodes.
  auto a = open_archive_file(stream_fixture("book.tar.zst"), {});
  ASSERT_TRUE(a.ok());
  for (size_t i = 0; i < a->entries.size(); ++i) {
    auto bytes = read_whole(*a, i);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    if (a->entries[i].kind == EntryKind::File) {
      EXPECT_EQ(*bytes, read_all(stream_fixture("src/" + a->entries[i].name)));
    }
  }
  EXPECT_EQ(backend_of(*a).passes_started(), 0u);
  EXPECT_EQ(format_of(*a).decoded_bytes.load(), 0u);
}

TEST(CompressedTar, TheLastMemberOfALargeTarGzResumesFromACheckpoint) {
  auto a = open_archive_file(stream_fixture("big.tar.gz"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  TarStreamFormat& format = format_of(*a);
  // Checkpoints at 4, 8, up to 36 MiB make 9; one at the very end may or may not be added, hence
  // the lower bound.
  EXPECT_GE(format.checkpoints.size(), 9u);  // every 4 MiB of 40
  EXPECT_GE(format.blocks.size(), 9u);
  const size_t last = a->entries.size() - 1;
  // The byte bounds below hold only for a member at the end of the stream, so the fixture's layout
  // is checked first.
  ASSERT_EQ(a->entries[last].name, "big/m20.bin");
  auto bytes = read_whole(*a, last);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, read_all(stream_fixture("big/m20.bin")));
  // The member starts near 38 MiB; a restart within 4 MiB before it and the
  // member itself are all that was decoded. A pass counts what it decoded
  // as it ends, which may be after the reader got its last byte: the
  // archive's release joins it first.
  const std::shared_ptr<SequentialFormat> kept = dynamic_cast<SequentialBackend&>(*a->backend).seq_format();
  a->backend.reset();
  const uint64_t decoded = format.decoded_bytes.load();
  // The member itself, from about 38 to 40 MiB, has to be decoded, which gives the lower bound. At
  // most 4 MiB from the checkpoint plus those 2 make about 6, under the upper bound of 7; decoding
  // from the start would give about 40.
  EXPECT_GE(decoded, uint64_t(2) << 20);
  EXPECT_LT(decoded, uint64_t(7) << 20);
}

TEST(CompressedTar, EveryMemberOfALargeTarGzInRandomOrder) {
  ArchiveOptions options;
  // With no budget the listing keeps nothing, so the reads below cannot be served from memory left
  // over from it.
  options.read_ahead_budget = 0;
  auto a = open_archive_file(stream_fixture("big.tar.gz"), options);
  ASSERT_TRUE(a.ok()) << a.error().message();
  std::vector<size_t> order;
  for (size_t i = 0; i < a->entries.size(); ++i)
    if (a->entries[i].kind == EntryKind::File) order.push_back(i);
  // The fixed seed gives the same order on each run with a given standard library, so a failure
  // can be repeated.
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (size_t i : order) {
    auto bytes = read_whole(*a, i);
    ASSERT_TRUE(bytes.ok()) << a->entries[i].name << ": " << bytes.error().message();
    EXPECT_EQ(*bytes, read_all(stream_fixture(a->entries[i].name))) << a->entries[i].name;
  }
  // Far less than decoding from the start for each of the 20 members.
  EXPECT_LT(format_of(*a).decoded_bytes.load(), uint64_t(200) << 20);
}

TEST(CompressedTar, EntriesWithoutDataNeverDecode) {
  ArchiveOptions options;
  // Without read-ahead, the zero counts at the end cannot be explained by data kept from the
  // listing.
  options.read_ahead_budget = 0;
  auto a = open_archive_file(stream_fixture("book.tar.bz2"), options);
  ASSERT_TRUE(a.ok());
  for (size_t i = 0; i < a->entries.size(); ++i) {
    const ArchiveEntry& e = a->entries[i];
    // Leaves directories, the link and the empty file. A file whose size is unknown is skipped
    // too, because an empty optional compares unequal to 0.
    if (e.kind == EntryKind::File && e.size != uint64_t{0}) continue;
    auto bytes = read_whole(*a, i);
    ASSERT_TRUE(bytes.ok()) << e.name;
    EXPECT_TRUE(bytes->empty()) << e.name;
  }
  EXPECT_EQ(backend_of(*a).passes_started(), 0u);
  EXPECT_EQ(format_of(*a).decoded_bytes.load(), 0u);
}

TEST(CompressedTar, ASparseMemberIsRefusedAndTheOthersRead) {
  auto a = open_archive_file(stream_fixture("sparse.tar.gz"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_EQ(a->entries.size(), 3u);
  // The sparse member is still listed, and its method already marks it; the refusal comes only
  // when it is opened.
  EXPECT_EQ(a->entries[1].method, "Sparse");
  auto sparse = read_entry(*a, 1);
  ASSERT_FALSE(sparse.ok());
  EXPECT_EQ(sparse.error().message(), "not supported: GNU sparse tar entries");
  ArchiveOptions options;
  options.read_ahead_budget = 0;
  // Opened again without read-ahead, so that reading the last member needs a pass that gets past
  // the sparse member's stored data.
  auto b = open_archive_file(stream_fixture("sparse.tar.gz"), options);
  auto z = read_whole(*b, 2);
  ASSERT_TRUE(z.ok()) << z.error().message();
  EXPECT_EQ(*z, (Bytes{'a', 'f', 't', 'e', 'r', '\n'}));
}

TEST(CompressedTar, AWalkOffersEveryFileInOrder) {
  ArchiveOptions options;
  options.read_ahead_budget = 0;
  auto a = open_archive_file(stream_fixture("book.tar.xz"), options);
  ASSERT_TRUE(a.ok());
  std::vector<std::string> seen;
  auto walk = a->backend->read_entries(
      a->entries, [](uint64_t) { return true; },
      [&](uint64_t i, std::unique_ptr<ReadStream> r) -> Result<void, ArchiveError> {
        auto bytes = read_entry_to_vec(*r, std::nullopt, 1 << 20);
        if (!bytes) return Err(bytes.error());
        const ArchiveEntry& e = a->entries[i];
        // The data is compared before the name is recorded, so a name in seen stands for a file
        // whose bytes matched.
        if (e.kind == EntryKind::File && *bytes != read_all(stream_fixture("src/" + e.name)))
          return Err(ArchiveError::corrupt(e.name));
        seen.push_back(e.name);
        return {};
      });
  // The filter accepts every index, yet pages and pages/sub do not appear below: directories are
  // not offered to the callback.
  ASSERT_TRUE(walk.ok()) << walk.error().message();
  // Entries without data first (the empty file, the link), then the files.
  EXPECT_EQ(seen, (std::vector<std::string>{"pages/empty.txt", "pages/link", "pages/001.txt", "pages/002.bin",
                                            "pages/sub/003.txt"}));
}

TEST(CompressedTar, ReadPrefixesDecodesOncePerWalk) {
  ArchiveOptions options;
  options.read_ahead_budget = 0;
  auto a = open_archive_file(stream_fixture("book.tar.gz"), options);
  ASSERT_TRUE(a.ok());
  std::vector<uint64_t> wanted;
  for (const ArchiveEntry& e : a->entries)
    if (e.kind == EntryKind::File) wanted.push_back(e.index);
  std::map<uint64_t, size_t> got;
  auto r = read_prefixes(
      *a, wanted, 1000, [] { return false; },
      [&](uint64_t i, std::span<const uint8_t> prefix) {
        got[i] = prefix.size();
        return true;
      });
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Checked before the loop, since got[i] would insert a 0 for an index that was never reported.
  // The empty file counts as well, so it has to be reported with an empty prefix.
  EXPECT_EQ(got.size(), wanted.size());
  for (uint64_t i : wanted) {
    // A file shorter than 1000 bytes gives its whole length.
    EXPECT_EQ(got[i], std::min<size_t>(1000, read_all(stream_fixture("src/" + a->entries[i].name)).size()));
  }
}

TEST(TarMemberBlocks, ABlockStartsAtTheFirstMemberWithDataAfterEachCheckpoint) {
  const uint64_t MiB = 1 << 20;
  std::vector<GzipCheckpoint> cps(4);
  // Checkpoints at 4, 8, 12 and 16 MiB of decoded output.
  for (size_t i = 0; i < 4; ++i) cps[i].total_out = (i + 1) * 4 * MiB;
  // Headers every MiB; member 8 sits exactly at the second checkpoint and
  // is a directory, member 9 is an empty file: neither starts a block.
  std::vector<uint64_t> offsets;
  std::vector<MemberSize> sizes;
  for (uint64_t k = 0; k < 19; ++k) {
    offsets.push_back(k * MiB);
    // The 512-byte header and this much data fill exactly 1 MiB, so each member ends where the
    // next header starts.
    sizes.push_back(MemberSize{true, MiB - 512});
  }
  sizes[8] = MemberSize{false, 0};
  sizes[9] = MemberSize{true, 0};
  const TarMemberBlocks cut = index_tar_member_blocks(cps, offsets, sizes);
  ASSERT_EQ(cut.blocks.size(), 5u);
  EXPECT_FALSE(cut.blocks[0].checkpoint);
  // Block 0 starts at member 0 and has no checkpoint. The checkpoint at 4 MiB gives member 4; the
  // one at 8 MiB passes over members 8 and 9 and gives 10; those at 12 and 16 MiB give 12 and 16.
  const uint64_t first[] = {0, 4, 10, 12, 16};
  for (size_t b = 0; b < 5; ++b) {
    EXPECT_EQ(cut.blocks[b].first_member, first[b]) << b;
    EXPECT_EQ(cut.blocks[b].start, first[b] * MiB) << b;
    if (b > 0) {
      // Block 0 decodes from the start of the stream, so block b resumes from checkpoint b - 1.
      EXPECT_EQ(cut.blocks[b].checkpoint, std::optional<uint64_t>(b - 1));
    }
  }
  EXPECT_EQ(cut.member_block[3], 0u);
  EXPECT_EQ(cut.member_block[4], 1u);  // exactly at a checkpoint: its block
  // Members 8 and 9 lie past the second checkpoint but before block 2 starts at member 10, so they
  // stay in block 1.
  EXPECT_EQ(cut.member_block[8], 1u);
  EXPECT_EQ(cut.member_block[9], 1u);
  EXPECT_EQ(cut.member_block[10], 2u);
  EXPECT_EQ(cut.member_block[18], 4u);
}

TEST(TarStreamFormat, SizesAndBlocksOfEntries) {
  TarStreamFormat f;
  // One member with data, one that is not a file and one empty file. Only the first has a block;
  // index 3 is past the end and is answered like a member without one, not as an error.
  f.member_sizes = {{true, 10}, {false, 0}, {true, 0}};
  f.member_block = {0, 0, 0};
  f.blocks = {TarStreamBlock{}};
  EXPECT_EQ(f.block_of(0), std::optional<uint64_t>(0));
  EXPECT_FALSE(f.block_of(1));
  EXPECT_FALSE(f.block_of(2));
  EXPECT_FALSE(f.block_of(3));
  EXPECT_EQ(f.entry_size(0), 10u);
  // UINT64_MAX stands for no size, both for a member that is not a file and for an index past the
  // end.
  EXPECT_EQ(f.entry_size(1), UINT64_MAX);
  EXPECT_EQ(f.entry_size(3), UINT64_MAX);
  // With single set, the same empty file that had no block above is given block 0, and its size is
  // a real 0.
  f.single = true;
  f.member_sizes = {{true, 0}};
  EXPECT_EQ(f.block_of(0), std::optional<uint64_t>(0));
  EXPECT_EQ(f.entry_size(0), 0u);
}

}  // namespace compressed_tar_test
}  // namespace velk::archive
