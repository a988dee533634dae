/*
 * Tests two PPMd decoders: Ppmd8Decoder on zip entries and Ppmd7Decoder on 7z folders. Both are
 * made by create, which checks the parameters and starts the range decoder, so bad settings and
 * bad start bytes fail there and later damage fails in read. The zip path takes its parameters
 * from two bytes in front of the data and reads until the decoder reports the end. The 7z path
 * takes them from the coder's properties and stops at a size the caller knows.
 */
#include <gtest/gtest.h>

#include "archive/codec/ppmd7.h"
#include "archive/codec/ppmd8.h"
#include "codec_test_util.h"

namespace velk::archive {
namespace codec_ppmd_test {

using namespace codec_test;

// ---- zip method 98: PPMd variant I with the 2-byte header ----

TEST(CodecPpmd8, ZipHeader) {
  struct Row {
    uint16_t value;
    unsigned order;
    uint32_t mib;
    PpmdRestore restore;
  };
  // The low four bits hold the order less one, the next eight the memory in MiB less one, and the
  // top four the restore method. For 0x2015 that is 5 + 1 = 6, 1 + 1 = 2 MiB and method 2,
  // kFreeze. The last row has 15 in the top bits and is still expected to give kFreeze.
  const Row rows[] = {
      {0x00F7, 8, 16, PpmdRestore::kRestart},  {0x0001, 2, 1, PpmdRestore::kRestart},
      {0x1FFF, 16, 256, PpmdRestore::kCutOff}, {0x2015, 6, 2, PpmdRestore::kFreeze},
      {0xF0F3, 4, 16, PpmdRestore::kFreeze},
  };
  for (const Row& r : rows) {
    auto p = zip_ppmd_params(r.value);
    ASSERT_TRUE(p.ok()) << std::hex << r.value;
    EXPECT_EQ(p->order, r.order);
    EXPECT_EQ(p->memory_size, r.mib << 20);
    EXPECT_EQ(p->restore, r.restore);
  }
  // Low bits of zero mean order 1, which is refused whatever the memory and restore bits say.
  for (uint16_t order_one : {0x0000, 0x00F0, 0x1FF0}) {
    auto p = zip_ppmd_params(order_one);
    ASSERT_FALSE(p.ok());
    EXPECT_EQ(p.error().text, "Wrong PPMd parameter");
  }
}

struct ZipCase {
  const char* zip;
  const char* original;
  unsigned order;
  uint32_t mib;
};
const ZipCase kZipCases[] = {
    {"ppmd8_text.zip", "text.txt", 8, 16},          // 7z's default for zip
    {"ppmd8_o2.zip", "mixed.bin", 2, 16},           // lowest order
    {"ppmd8_o16.zip", "mixed.bin", 16, 1},          // highest order; the model fills and restarts
    {"ppmd8_o4_restart.zip", "mixed.bin", 4, 1},    // a small model restarting
    {"ppmd8_noise.zip", "noise.txt", 8, 2},         // little to predict
};

Bytes zip_stream(const char* zip) {
  auto entry = first_zip_entry(read_fixture(zip));
  EXPECT_TRUE(entry.has_value()) << zip;
  if (!entry) return {};
  EXPECT_EQ(entry->method, 98) << zip;
  return entry->data;
}

// Splits off the little-endian parameter word and decodes the rest. `limit` only bounds a runaway
// stream; a good one ends when read returns 0. Errors from the parameters, create and read all
// come back the same way, so callers can compare their texts.
Result<Bytes, CodecError> decode_zip_ppmd(const Bytes& stream, size_t in_step = 1 << 20, size_t out_chunk = 65536,
                                          size_t limit = size_t(64) << 20) {
  if (stream.size() < 2) return Err(CodecError{"no header"});
  auto params = zip_ppmd_params(uint16_t(stream[0] | stream[1] << 8));
  if (!params) return Err(params.error());
  const auto body = std::span<const uint8_t>(stream).subspan(2);
  PieceSource src(body, in_step);
  auto d = Ppmd8Decoder::create(src, *params);
  if (!d) return Err(d.error());
  return read_all(**d, out_chunk, limit);
}

TEST(CodecPpmd8, DecodesWhat7zWrote) {
  for (const ZipCase& c : kZipCases) {
    const Bytes stream = zip_stream(c.zip);
    ASSERT_GE(stream.size(), 2u);
    auto params = zip_ppmd_params(uint16_t(stream[0] | stream[1] << 8));
    ASSERT_TRUE(params.ok());
    EXPECT_EQ(params->order, c.order) << c.zip;
    EXPECT_EQ(params->memory_size, c.mib << 20) << c.zip;
    auto out = decode_zip_ppmd(stream);
    ASSERT_TRUE(out.ok()) << c.zip << ": " << out.error().text;
    EXPECT_TRUE(*out == read_fixture(c.original)) << c.zip << ": " << out->size() << " bytes";
  }
}

TEST(CodecPpmd8, DecodesInPieces) {
  const Bytes stream = zip_stream("ppmd8_o16.zip");
  // Three bytes a read means even the four start bytes of the range decoder need two reads.
  auto out = decode_zip_ppmd(stream, 3, 1001);
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_TRUE(*out == read_fixture("mixed.bin"));
}

// 7z writes only restart-method streams. Decoding one with the cut-off rules
// follows the encoder until the model first fills, then parts from it: the
// cut-off path runs on real model contents and must end cleanly.
TEST(CodecPpmd8, CutOffRulesRunWhereTheModelFills) {
  const Bytes stream = zip_stream("ppmd8_o16.zip");
  const Bytes original = read_fixture("mixed.bin");
  ASSERT_GE(stream.size(), 2u);
  auto params = zip_ppmd_params(uint16_t(stream[0] | stream[1] << 8));
  ASSERT_TRUE(params.ok());
  ASSERT_EQ(params->restore, PpmdRestore::kRestart);
  for (PpmdRestore how : {PpmdRestore::kCutOff, PpmdRestore::kFreeze}) {
    // Only the restore method is replaced. Order and memory must stay as the encoder had them, or
    // the output would part from the original before the model fills.
    params->restore = how;
    SpanSource src(std::span<const uint8_t>(stream).subspan(2));
    auto d = Ppmd8Decoder::create(src, *params);
    ASSERT_TRUE(d.ok());
    Bytes got, buf(65536);
    bool failed = false;
    // Once the model has parted from the encoder's, the end of the data may not be recognized, so
    // the output is capped at four times the original.
    while (got.size() < original.size() * 4) {
      auto n = (*d)->read(buf);
      if (!n) {
        EXPECT_TRUE(n.error().text == "PPMd data error" || n.error().text == "PPMd data ends early")
            << n.error().text;
        failed = true;
        break;
      }
      if (*n == 0) break;
      got.insert(got.end(), buf.begin(), buf.begin() + long(*n));
    }
    // Counts the common prefix, which shows how far decoding followed the encoder before the rules
    // began to differ.
    size_t same = 0;
    while (same < got.size() && same < original.size() && got[same] == original[same]) ++same;
    EXPECT_GT(same, 10000u);                 // the model filled well after the start
    EXPECT_FALSE(!failed && got == original);  // and was then cut, not restarted
  }
}

TEST(CodecPpmd8, RefusesWhatItCannotStart) {
  const Bytes start = {0x12, 0x34, 0x56, 0x78};
  const Bytes all_ones = {0xFF, 0xFF, 0xFF, 0xFF, 0x00};
  struct Row {
    const char* what;
    Bytes input;
    unsigned order;
    uint32_t memory;
    std::string error;
  };
  // Each row breaks one thing, so its error names the check that caught it. The parameter rows
  // have usable start bytes, and the last two have usable parameters. An all-ones code is refused
  // because it must lie below the initial range of 0xFFFFFFFF.
  const Row rows[] = {
      {"order 1", start, 1, 1 << 20, "Wrong PPMd parameter"},
      {"order 17", start, 17, 1 << 20, "Wrong PPMd parameter"},
      {"tiny memory", start, 6, 1024, "Wrong PPMd parameter"},
      {"memory past the limit", start, 6, 0xFFFFFFFF, "Wrong PPMd parameter"},
      {"range decoder start", all_ones, 6, 1 << 20, "Could not initialize the range decoder"},
      {"start bytes missing", {0x12, 0x34}, 6, 1 << 20, "Io error: PPMd data ends early"},
  };
  for (const Row& r : rows) {
    SpanSource src(r.input);
    auto d = Ppmd8Decoder::create(src, r.order, r.memory, PpmdRestore::kRestart);
    ASSERT_FALSE(d.ok()) << r.what;
    EXPECT_EQ(d.error().text, r.error) << r.what;
  }
  // Two bytes arrive and then the source fails, before the four start bytes are complete. The
  // source's own text must survive behind the "Io error: " prefix that create adds.
  FailingSource broken(start, 2);
  auto d = Ppmd8Decoder::create(broken, 6, 1 << 20, PpmdRestore::kRestart);
  ASSERT_FALSE(d.ok());
  EXPECT_EQ(d.error().text, "Io error: disk on fire");
}

TEST(CodecPpmd8, DamagedAndCutStreamsFail) {
  const Bytes stream = zip_stream("ppmd8_small.zip");
  const size_t want = read_fixture("small.bin").size();
  // The 2 puts the first damaged places right after the parameter word. Cuts ignore it: 0 or 1
  // byte gives "no header", 3 bytes leave one start byte so create fails, and 6 bytes leave all
  // four so the error comes from read.
  for (const Bytes& bad : damaged_copies(stream, 2)) {
    auto out = decode_zip_ppmd(bad, 1 << 20, 65536, want * 2);
    if (bad.size() < stream.size()) {
      EXPECT_FALSE(out.ok()) << "a cut at " << bad.size() << " passed";
    }
    // A flipped byte may still decode to some output, so only the error texts are checked, not
    // that each damaged copy fails.
    if (!out.ok()) {
      const std::string& t = out.error().text;
      EXPECT_TRUE(t == "PPMd data error" || t == "PPMd data ends early" || t == "no header" ||
                  t == "Io error: PPMd data ends early" || t == "Could not initialize the range decoder")
          << t;
    }
  }
}

// ---- 7z: PPMd variant H with the 7z range coder ----

struct SevenCase {
  const char* archive;
  const char* original;
  unsigned order;
  uint32_t memory;
};
const SevenCase kSevenCases[] = {
    {"ppmd7_text.7z", "text.txt", 6, 16 << 20},
    {"ppmd7_o32.7z", "mixed.bin", 32, 1 << 20},  // the model fills up and restarts
    {"ppmd7_o2.7z", "mixed.bin", 2, 1 << 20},
    {"ppmd7_random.7z", "random.bin", 8, 4 << 20},
};

struct SevenStream {
  Bytes packed;
  unsigned order = 0;
  uint32_t memory = 0;
};
// Takes the only coder's settings and the only pack stream from the folder. On a mismatch it
// returns with order and memory still 0 and no packed bytes, and the caller's own checks then fail
// too.
SevenStream seven_stream(const char* archive) {
  SevenStream s;
  auto folder = read_7z_folder(read_fixture(archive));
  EXPECT_TRUE(folder.has_value()) << archive;
  if (!folder) return s;
  EXPECT_EQ(folder->coders.size(), 1u);
  EXPECT_EQ(folder->packed.size(), 1u);
  const auto& coder = folder->coders[0];
  EXPECT_EQ(coder.id, (Bytes{0x03, 0x04, 0x01}));
  EXPECT_EQ(coder.props.size(), 5u);
  if (coder.props.size() != 5 || folder->packed.size() != 1) return s;
  // The five property bytes are the order and then the memory size, little-endian: 06 00 00 00 01
  // is order 6 with 0x01000000 bytes, or 16 MiB.
  s.order = coder.props[0];
  s.memory = load_u32le(coder.props, 1);
  s.packed = folder->packed[0];
  return s;
}

// Decodes up to `size` bytes. The last read is trimmed to what is left, so the decoder is never
// asked for output past the size. If it stops early, the result is shortened to the bytes received
// and still counts as success, so callers must compare the size.
Result<Bytes, CodecError> decode_7z_ppmd(const SevenStream& s, size_t size, size_t in_step = 1 << 20,
                                         size_t out_chunk = 65536) {
  PieceSource src(s.packed, in_step);
  auto d = Ppmd7Decoder::create(src, s.order, s.memory);
  if (!d) return Err(d.error());
  Bytes out(size);
  size_t done = 0;
  while (done < size) {
    auto n = (*d)->read(std::span(out).subspan(done, std::min(out_chunk, size - done)));
    if (!n) return Err(n.error());
    if (*n == 0) break;
    done += *n;
  }
  out.resize(done);
  return out;
}

TEST(CodecPpmd7, DecodesWhat7zWrote) {
  for (const SevenCase& c : kSevenCases) {
    const SevenStream s = seven_stream(c.archive);
    EXPECT_EQ(s.order, c.order) << c.archive;
    EXPECT_EQ(s.memory, c.memory) << c.archive;
    const Bytes original = read_fixture(c.original);
    auto out = decode_7z_ppmd(s, original.size());
    ASSERT_TRUE(out.ok()) << c.archive << ": " << out.error().text;
    EXPECT_TRUE(*out == original) << c.archive << ": " << out->size() << " bytes";
  }
}

TEST(CodecPpmd7, TheStreamLiesBetweenTheStartHeaderAndTheHeader) {
  // What a reader without the header parser sees: bytes 32 .. 32 + next header offset.
  const Bytes file = read_fixture("ppmd7_text.7z");
  ASSERT_GT(file.size(), 32u);
  // The 64-bit next header offset sits at bytes 12 to 19 and counts from the end of the 32-byte
  // start header. It is joined here from two 32-bit halves.
  const uint64_t next = load_u32le(file, 12) | uint64_t(load_u32le(file, 16)) << 32;
  // The subtraction cannot wrap because the file was just checked to be longer than 32 bytes.
  ASSERT_LE(next, file.size() - 32);
  SevenStream s;
  s.packed.assign(file.begin() + 32, file.begin() + 32 + long(next));
  // Order and memory are set by hand, since the properties are not read here; they must match the
  // row for this archive in kSevenCases.
  s.order = 6;
  s.memory = 16 << 20;
  const Bytes original = read_fixture("text.txt");
  auto out = decode_7z_ppmd(s, original.size(), 5, 777);
  ASSERT_TRUE(out.ok()) << out.error().text;
  EXPECT_TRUE(*out == original);
}

TEST(CodecPpmd7, RefusesWhatItCannotStart) {
  const Bytes start = {0x00, 0x12, 0x34, 0x56, 0x78};
  struct Row {
    const char* what;
    Bytes input;
    unsigned order;
    uint32_t memory;
    std::string error;
  };
  // Unlike the zip variant, the 7z range coder starts with a zero byte ahead of the four code
  // bytes, so five are needed and a nonzero first byte is refused.
  const Row rows[] = {
      {"order 1", start, 1, 1 << 20, "Wrong PPMd parameter"},
      {"order 65", start, 65, 1 << 20, "Wrong PPMd parameter"},
      {"tiny memory", start, 6, 2047, "Wrong PPMd parameter"},
      {"first byte not zero", {0x01, 0x12, 0x34, 0x56, 0x78}, 6, 1 << 20, "Could not initialize the range decoder"},
      {"code all ones", {0x00, 0xFF, 0xFF, 0xFF, 0xFF}, 6, 1 << 20, "Could not initialize the range decoder"},
      {"start bytes missing", {0x00, 0x12}, 6, 1 << 20, "Io error: PPMd data ends early"},
  };
  for (const Row& r : rows) {
    SpanSource src(r.input);
    auto d = Ppmd7Decoder::create(src, r.order, r.memory);
    ASSERT_FALSE(d.ok()) << r.what;
    EXPECT_EQ(d.error().text, r.error) << r.what;
  }
}

TEST(CodecPpmd7, DamagedAndCutStreamsFailOrEndCleanly) {
  const SevenStream good = seven_stream("ppmd7_small.7z");
  const size_t size = read_fixture("small.bin").size();
  for (const Bytes& bad : damaged_copies(good.packed)) {
    SevenStream s = good;
    s.packed = bad;
    auto out = decode_7z_ppmd(s, size);
    if (bad.size() < good.packed.size()) {
      // A cut may end in an error or in a short result; what it must not do is pass as the whole
      // file.
      EXPECT_FALSE(out.ok() && out->size() == size) << "a cut at " << bad.size();
    }
    if (out.ok()) {
      EXPECT_LE(out->size(), size);
    }
  }
}

}  // namespace codec_ppmd_test
}  // namespace velk::archive
