// Single compressed streams: the decoders, the strict gzip member reader and
// its restart points, and single compressed files opened as archives.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdlib>
#include <random>
#include <string>

#include "archive/open.h"
#include "archive/read.h"
#include "archive/stream.h"
#include "archive/tests/test_files.h"

namespace velk::archive {
namespace streams_test {

using Bytes = std::vector<uint8_t>;
using test::read_all;

// Checks decoding at three levels: GzipMemberReader by itself, the decoders from
// make_stream_decoder, and whole files through open_archive_file and read_entry. Input comes from
// fixture files or from gzip_member, which builds members in memory that tests then cut or damage
// at known offsets. In the first two levels drain pulls the output through a buffer of a chosen
// size and keeps both the bytes and the error, so a test can check how much arrived before a
// failure. The two gzip paths report the same damage in different words, so expected messages
// belong to one path and can't be swapped. The fixture directory comes from an environment
// variable; without it the paths lead to a directory name that says what is missing.
std::string stream_fixture(const std::string& name) {
  const char* dir = std::getenv("VELK_FIXTURES_STREAM_FIXTURES");
  return std::string(dir ? dir : "fixtures-not-made") + "/" + name;
}

std::shared_ptr<const SourceReader> memory(const Bytes& b) { return SourceReader::memory(b); }

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }

// Reads to the end; the bytes read before a failure come back beside it.
struct Drained {
  Bytes bytes;
  // Unset when the stream reached its end without a failure.
  std::optional<ArchiveError> error;
};
// A read of zero bytes counts as the end of the stream, and a short read does not: the loop goes
// on until it sees zero or an error. `piece` sets the size of each request, which lets tests vary
// how the reader is driven.
Drained drain(ReadStream& r, size_t piece = 7000) {
  Drained d;
  Bytes buf(piece);
  for (;;) {
    auto n = r.read(buf);
    if (!n) {
      d.error = error_from_io(std::move(n).error());
      return d;
    }
    if (*n == 0) return d;
    d.bytes.insert(d.bytes.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
  }
}

// A gzip member made by zlib, with the header fields asked for.
Bytes gzip_member(const Bytes& data, const char* name = nullptr, bool extra = false, const char* comment = nullptr,
                  bool hcrc = false) {
  z_stream z{};
  // Window bits of 31 are 15 for the largest window plus 16, which makes zlib write a gzip header
  // and trailer instead of its own.
  EXPECT_EQ(deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY), Z_OK);
  gz_header h{};
  // zlib keeps pointers to the header struct and its fields, so these bytes and `h` must live
  // until deflate has run.
  Bytes extra_bytes{'V', 'K', 2, 0, 1, 2};
  if (extra) {
    h.extra = extra_bytes.data();
    h.extra_len = static_cast<uInt>(extra_bytes.size());
  }
  // A null pointer leaves the field out of the header, while an empty string writes the field as a
  // lone NUL. GzipStoredName relies on the difference.
  h.name = reinterpret_cast<Bytef*>(const_cast<char*>(name));
  h.comment = reinterpret_cast<Bytef*>(const_cast<char*>(comment));
  h.hcrc = hcrc ? 1 : 0;
  // Has to come after deflateInit2 and before the first deflate call, which writes the header.
  deflateSetHeader(&z, &h);
  // Asked for after deflateSetHeader, so the bound includes the header fields. Otherwise the
  // 100,000-byte name used further down would not fit, and the single deflate call could not reach
  // Z_STREAM_END.
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 256);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

// Compressible but not trivially: text with random runs.
Bytes mixed_bytes(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  Bytes b(n);
  // Each 300 bytes start with 100 random ones, followed by 200 of text. The text has ten
  // characters, so i % 10 never reaches its NUL. A fixed seed gives the same bytes on every run.
  for (size_t i = 0; i < n; ++i) b[i] = (i / 100) % 3 == 0 ? uint8_t(rng()) : uint8_t("page text "[i % 10]);
  return b;
}

TEST(GzipMemberReader, TwoMembersDecodeAsOneStream) {
  const Bytes both = read_all(stream_fixture("two.gz"));
  ASSERT_FALSE(both.empty());
  GzipMemberReader r(memory(both));
  const Drained d = drain(r);
  // The message after << is evaluated only when the check fails, so an unset error is not
  // dereferenced here.
  EXPECT_FALSE(d.error) << d.error->message();
  EXPECT_EQ(d.bytes, text("alpha\nbeta\n"));
  EXPECT_EQ(r.members(), 2u);
}

TEST(GzipMemberReader, FailuresComeAfterTheBytesBeforeThem) {
  const Bytes data = mixed_bytes(100'000, 1);
  const Bytes good = gzip_member(data);
  // A gzip member ends in eight bytes: the CRC, then the length of the data, both little-endian.
  // Cutting them off leaves the deflate data whole, so the full output is expected before the
  // error.
  Bytes no_trailer(good.begin(), good.end() - 8);
  Bytes bad_crc = good;
  bad_crc[bad_crc.size() - 8] ^= 1;
  Bytes bad_both = bad_crc;
  // Damages the length as well as the CRC. The expected text is still the CRC one, which fixes the
  // order of the two checks.
  bad_both[bad_both.size() - 1] ^= 1;
  Bytes bad_length = good;
  bad_length[bad_length.size() - 4] ^= 1;
  Bytes trailing = read_all(stream_fixture("trailing-zeros.gz"));
  Bytes bad_deflate = good;
  // Without optional fields the gzip header is 10 bytes long, so byte 10 is the first of the
  // deflate data and no output comes before the error.
  bad_deflate[10] = 0xFF;  // block type 3 is reserved
  struct Case {
    const char* what;
    Bytes bytes;
    const char* error;
    size_t bytes_before;
  };
  const Case cases[] = {
      {"no trailer", no_trailer, "damaged archive: gzip stream cut short", data.size()},
      {"wrong CRC", bad_crc, "damaged archive: gzip CRC mismatch", data.size()},
      {"wrong CRC and length", bad_both, "damaged archive: gzip CRC mismatch", data.size()},
      {"wrong length", bad_length, "damaged archive: gzip length mismatch", data.size()},
      {"zeros after", trailing, "damaged archive: data after the gzip stream", 6},
      {"empty", Bytes{}, "damaged archive: an empty gzip file", 0},
      {"not gzip", text("PK\3\4 not a gzip member"), "damaged archive: not a gzip member", 0},
      {"bad deflate", bad_deflate, "damaged archive: bad deflate data in the gzip stream", 0},
  };
  for (const Case& c : cases) {
    GzipMemberReader r(memory(c.bytes));
    const Drained d = drain(r);
    ASSERT_TRUE(d.error) << c.what;
    EXPECT_EQ(d.error->message(), c.error) << c.what;
    EXPECT_EQ(d.bytes.size(), c.bytes_before) << c.what;
  }
}

// Large requests are inflated straight into the caller's buffer, small ones
// through the reader's own: any mix of the two gives the same bytes, and a
// damaged trailer is still found after the last byte.
TEST(GzipMemberReader, LargeAndSmallRequestsGiveTheSameBytes) {
  const Bytes data = mixed_bytes(3'000'000, 9);
  Bytes two = gzip_member(data);
  const Bytes second = gzip_member(text("tail"));
  two.insert(two.end(), second.begin(), second.end());
  // Runs from single bytes past the 64 KiB mark, with one size just below it, up to 5 MiB, which
  // is more than the whole output of 3,000,004 bytes.
  const size_t pieces[] = {1, 4096, 65535, 65536, 300'001, size_t(2) << 20, size_t(5) << 20};
  for (const size_t piece : pieces) {
    GzipMemberReader r(memory(two));
    const Drained d = drain(r, piece);
    EXPECT_FALSE(d.error) << piece;
    // Must stop the test on a mismatch: the comparison below reads data.size() bytes from d.bytes
    // without checking its length.
    ASSERT_EQ(d.bytes.size(), data.size() + 4) << piece;
    EXPECT_TRUE(std::equal(data.begin(), data.end(), d.bytes.begin())) << piece;
  }
  Bytes bad_crc = gzip_member(data);
  bad_crc[bad_crc.size() - 8] ^= 1;
  for (const size_t piece : {size_t(1) << 20, size_t(64) << 10, size_t(100)}) {
    GzipMemberReader r(memory(bad_crc));
    const Drained d = drain(r, piece);
    ASSERT_TRUE(d.error) << piece;
    EXPECT_EQ(d.error->message(), "damaged archive: gzip CRC mismatch") << piece;
    EXPECT_EQ(d.bytes, data) << piece;
  }
}

TEST(GzipMemberReader, OptionalHeaderFieldsAreSkipped) {
  const Bytes data = text("with every header field");
  // With extra field, name, comment and header CRC all present, a wrong skip over one of them
  // would start inflating at the wrong byte.
  GzipMemberReader r(memory(gzip_member(data, "name.txt", true, "a comment", true)));
  const Drained d = drain(r);
  EXPECT_FALSE(d.error);
  EXPECT_EQ(d.bytes, data);
}

TEST(GzipMemberReader, ResumesFromEachCheckpointWithTheSameBytes) {
  // 10 MiB decoded, in two members: checkpoints near 4 and 8 MiB.
  const Bytes first = mixed_bytes(6 << 20, 2);
  // The first member ends at 6 MiB, so the checkpoint near 4 MiB lies in the first member and the
  // one near 8 MiB in the second. Resuming is thus tried both with a member boundary still ahead
  // and after it.
  const Bytes second = mixed_bytes(4 << 20, 3);
  Bytes file = gzip_member(first);
  const Bytes more = gzip_member(second);
  file.insert(file.end(), more.begin(), more.end());
  Bytes whole = first;
  whole.insert(whole.end(), second.begin(), second.end());

  auto source = memory(file);
  GzipMemberReader r(source);
  r.record_checkpoints();
  const Drained d = drain(r, 100'000);
  ASSERT_FALSE(d.error);
  ASSERT_EQ(d.bytes, whole);
  const std::vector<GzipCheckpoint> cps = r.take_checkpoints();
  ASSERT_EQ(cps.size(), 2u);
  EXPECT_GE(cps[0].total_out, uint64_t(4) << 20);
  // A checkpoint may come later than its 4 MiB mark, but by less than 1 MiB.
  EXPECT_LT(cps[0].total_out, (uint64_t(4) << 20) + (1 << 20));
  EXPECT_GE(cps[1].total_out, uint64_t(8) << 20);
  EXPECT_LT(cps[1].total_out, (uint64_t(8) << 20) + (1 << 20));
  for (const GzipCheckpoint& cp : cps) {
    auto resumed = GzipMemberReader::resume(source, cp);
    ASSERT_TRUE(resumed.ok());
    const Drained rest = drain(**resumed);
    ASSERT_FALSE(rest.error) << rest.error->message();
    // total_out is the position in the decoded bytes across both members, so it serves directly as
    // an index into `whole`.
    EXPECT_TRUE(std::equal(rest.bytes.begin(), rest.bytes.end(), whole.begin() + static_cast<std::ptrdiff_t>(cp.total_out),
                           whole.end()));
    EXPECT_EQ(rest.bytes.size(), whole.size() - cp.total_out);
  }
  // A resumed reader still checks the member's trailer.
  Bytes damaged = file;
  // file.size() - more.size() is where the first member ends, and its CRC starts eight bytes
  // before that. The damage lies behind cps[0], so the checkpoint taken from the intact file still
  // fits this copy.
  damaged[file.size() - more.size() - 8] ^= 0x40;  // the first member's CRC
  auto resumed = GzipMemberReader::resume(memory(damaged), cps[0]);
  ASSERT_TRUE(resumed.ok());
  const Drained rest = drain(**resumed);
  ASSERT_TRUE(rest.error);
  // The loop above resumed from the same checkpoint and accepted the intact trailer. Together the
  // two show that the CRC check also takes in the bytes decoded before the checkpoint.
  EXPECT_EQ(rest.error->message(), "damaged archive: gzip CRC mismatch");
}

TEST(GzipMemberReader, AFullListOfCheckpointsKeepsEveryOtherAndDoublesTheSpacing) {
  const Bytes data = mixed_bytes(3 << 20, 4);
  GzipMemberReader r(memory(gzip_member(data)));
  // 3 MiB at a spacing of 100,000 would make about 31 checkpoints, but the list is full at 8. With
  // ideal marks it fills near 800,000 and drops to 4 at a spacing of 200,000, then fills near
  // 1,600,000 and drops to 4 at 400,000. The next filling would be near 3,200,000, past the end of
  // the data.
  r.record_checkpoints(100'000, 8);
  const Drained d = drain(r, 4096);
  ASSERT_FALSE(d.error);
  const auto cps = r.take_checkpoints();
  // The last check indexes cps.size() - 2, so fewer than two checkpoints must end the test here.
  ASSERT_GE(cps.size(), 2u);
  EXPECT_LT(cps.size(), 8u);
  for (size_t i = 1; i < cps.size(); ++i) EXPECT_GT(cps[i].total_out, cps[i - 1].total_out);
  // Spacing grew from 100,000 to at least 400,000 over 3 MiB with at most 7 kept.
  EXPECT_GE(cps.back().total_out - cps[cps.size() - 2].total_out, 400'000u);
}

TEST(StreamDecoder, EveryCompressionDecodesConcatenatedStreams) {
  const std::pair<uint8_t, const char*> cases[] = {
      {kCompressionGzip, "two.gz"}, {kCompressionBzip2, "two.bz2"}, {kCompressionXz, "two.xz"}, {kCompressionZstd, "two.zst"}};
  for (auto [code, name] : cases) {
    auto decoder = make_stream_decoder(code, memory(read_all(stream_fixture(name))));
    ASSERT_TRUE(decoder.ok()) << name;
    // The 11 decoded bytes need at least four reads of 3, so a decoder has to keep its place
    // between calls, also across the two streams.
    const Drained d = drain(**decoder, 3);
    EXPECT_FALSE(d.error) << name << ": " << d.error->message();
    EXPECT_EQ(d.bytes, text("alpha\nbeta\n")) << name;
  }
}

TEST(StreamDecoder, CutStreamsFailAndGzipUsesItsOwnTexts) {
  const std::pair<uint8_t, const char*> cases[] = {{kCompressionGzip, "page.png.gz"},
                                                   {kCompressionBzip2, "page.png.bz2"},
                                                   {kCompressionXz, "page.png.xz"},
                                                   {kCompressionZstd, "page.png.zst"}};
  for (auto [code, name] : cases) {
    Bytes b = read_all(stream_fixture(name));
    ASSERT_GT(b.size(), 1000u);
    // Half the file loses the end of the stream for each format, and the check above makes sure
    // that the fixture was really there to cut.
    b.resize(b.size() / 2);
    auto decoder = make_stream_decoder(code, memory(b));
    ASSERT_TRUE(decoder.ok());
    const Drained d = drain(**decoder);
    ASSERT_TRUE(d.error) << name;
    // GzipMemberReader says "gzip stream cut short" for a cut member; the decoder made here for
    // the gzip code shares its text with the other three formats.
    EXPECT_EQ(d.error->message(), "damaged archive: unexpected end of data") << name;
  }
  // The same fixture gives "data after the gzip stream" in GzipMemberReader. Here the zeros are
  // taken for the start of another member and fail as its header, after the six good bytes have
  // been returned.
  auto trailing = make_stream_decoder(kCompressionGzip, memory(read_all(stream_fixture("trailing-zeros.gz"))));
  const Drained d = drain(**trailing);
  ASSERT_TRUE(d.error);
  EXPECT_EQ(d.error->message(), "invalid gzip header");
  EXPECT_EQ(d.bytes, text("alpha\n"));
}

TEST(GzipStoredName, FromTheHeader) {
  Bytes latin = gzip_member(text("x"), "caf\xE9.png");
  Bytes unnamed = gzip_member(text("x"));
  Bytes empty_name = gzip_member(text("x"), "");
  struct Case {
    Bytes bytes;
    std::optional<std::string> name;
  };
  // A directory part is dropped after either kind of slash, and the name is turned from Latin-1
  // into UTF-8: the byte E9 becomes C3 A9. A missing name, an empty one and a file of no bytes all
  // give no name, without an error.
  const Case cases[] = {
      {gzip_member(text("x"), "photos/Page 1.png"), "Page 1.png"},
      {gzip_member(text("x"), "dir\\inner.jpg", true), "inner.jpg"},
      {latin, "caf\xC3\xA9.png"},
      {unnamed, std::nullopt},
      {empty_name, std::nullopt},
      {Bytes{}, std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(gzip_stored_name(*memory(c.bytes)), c.name);
}

TEST(SingleCompressedFile, OpensAsOneEntryOfTheWholeStream) {
  const Bytes original = read_all(stream_fixture("page.png"));
  // Also catches a missing fixture before the loop compares anything with it.
  ASSERT_EQ(original.size(), 200000u);
  struct Case {
    const char* file;
    ArchiveKind kind;
    const char* name;
    const char* method;
  };
  const Case cases[] = {
      {"page.png.gz", ArchiveKind::SingleGzip, "page.png", "GZ"},
      {"renamed.gz", ArchiveKind::SingleGzip, "page.png", "GZ"},  // the stored name
      {"page.png.bz2", ArchiveKind::SingleBzip2, "page.png", "BZ2"},
      {"page.png.xz", ArchiveKind::SingleXz, "page.png", "XZ"},
      {"page.png.zst", ArchiveKind::SingleZstd, "page.png", "ZST"},
  };
  for (const Case& c : cases) {
    auto a = open_archive_file(stream_fixture(c.file), {});
    ASSERT_TRUE(a.ok()) << c.file << ": " << a.error().message();
    EXPECT_EQ(a->kind, c.kind);
    EXPECT_TRUE(a->solid);
    ASSERT_EQ(a->entries.size(), 1u);
    const ArchiveEntry& e = a->entries[0];
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.method, c.method);
    // The unpacked size stays unknown after opening, so read_entry_to_vec below gets no expected
    // length for any of these formats.
    EXPECT_FALSE(e.size);
    EXPECT_EQ(e.packed_size, a->packed_size);
    EXPECT_TRUE(e.modified);
    // Goes with `solid` above: the entry is one continuous stream that is read from its start.
    EXPECT_FALSE(a->backend->is_random_access());
    auto r = read_entry(*a, 0);
    ASSERT_TRUE(r.ok());
    auto bytes = read_entry_to_vec(*r, e.size, 1 << 30);
    ASSERT_TRUE(bytes.ok()) << bytes.error().message();
    EXPECT_EQ(*bytes, original) << c.file;
  }
}

TEST(SingleCompressedFile, NamesComeFromTheFileWhenTheHeaderHasNone) {
  test::ScratchDir dir;
  const Bytes plain = read_all(stream_fixture("scan.GZ"));  // no stored name
  const Bytes bz = read_all(stream_fixture("page.png.bz2"));
  // A known compression ending is removed in any letter case. Where nothing would be left (".gz")
  // or the ending is not one of these ("data.bin"), ".out" is added instead. The format comes from
  // the content, not the name: "x.tar.zstd" holds bzip2 data here and still opens, and loses its
  // last ending.
  const std::pair<std::string, std::string> cases[] = {
      {dir.touch("Page.png.gz", plain), "Page.png"}, {dir.touch("scan.GZ", plain), "scan"},
      {dir.touch(".gz", plain), ".gz.out"},          {dir.touch("data.bin", bz), "data.bin.out"},
      {dir.touch("x.tar.zstd", bz), "x.tar"},
  };
  for (const auto& [path, name] : cases) {
    auto a = open_archive_file(path, {});
    ASSERT_TRUE(a.ok()) << path << ": " << a.error().message();
    ASSERT_EQ(a->entries.size(), 1u);
    EXPECT_EQ(a->entries[0].name, name) << path;
  }
}

// A 100 KB name without its NUL in the first 64 KiB is no name to show: the
// stream still opens, under the file's own name, and reads whole.
TEST(SingleCompressedFile, AnOverlongStoredNameGivesWayToTheFileName) {
  test::ScratchDir dir;
  // 100,000 is more than the 65,536 bytes searched for the NUL. The decoder must still skip the
  // complete name, or the data compared at the end would be wrong.
  const std::string long_name(100'000, 'A');
  const Bytes data = text("the page");
  const std::string path = dir.touch("Page.png.gz", gzip_member(data, long_name.c_str()));
  auto a = open_archive_file(path, {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_EQ(a->entries.size(), 1u);
  EXPECT_EQ(a->entries[0].name, "Page.png");
  auto r = read_entry(*a, 0);
  ASSERT_TRUE(r.ok()) << r.error().message();
  auto bytes = read_entry_to_vec(*r, std::nullopt, 1 << 20);
  ASSERT_TRUE(bytes.ok()) << bytes.error().message();
  EXPECT_EQ(*bytes, data);
}

TEST(SingleCompressedFile, AnEmptyStreamReadsAsZeroBytes) {
  auto a = open_archive_file(stream_fixture("empty.gz"), {});
  ASSERT_TRUE(a.ok()) << a.error().message();
  ASSERT_EQ(a->entries.size(), 1u);
  auto r = read_entry(*a, 0);
  ASSERT_TRUE(r.ok());
  // The first read may already report the end. That has to come back as an empty result and not as
  // a failure.
  auto bytes = read_entry_to_vec(*r, std::nullopt, 100);
  ASSERT_TRUE(bytes.ok());
  EXPECT_TRUE(bytes->empty());
}

TEST(SingleCompressedFile, TrailingZerosAfterTheStreamAreAnError) {
  // Opening decodes the first 64 KiB to tell a tar from a file: the zeros
  // are met there.
  auto a = open_archive_file(stream_fixture("trailing-zeros.gz"), {});
  ASSERT_FALSE(a.ok());
  // This is the text that make_stream_decoder's gzip decoder gives for the same fixture, not the
  // one from GzipMemberReader.
  EXPECT_EQ(a.error().message(), "invalid gzip header");
}

}  // namespace streams_test
}  // namespace velk::archive
