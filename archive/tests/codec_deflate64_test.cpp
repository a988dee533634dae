/*
 * Decodes raw Deflate64 streams and compares the output or the error text with what is expected.
 * Real streams come from zip entries through stream_of, while short hand-built ones reach the
 * cases those do not. A test puts a source in front of a Deflate64Decoder and drains it with
 * read_all, and no size is passed in, so the decoder must find the end from the final block.
 * Sources and read sizes vary so that matches and codes are split at many points.
 */
#include <gtest/gtest.h>

#include "archive/codec/deflate64.h"
#include "codec_test_util.h"

namespace velk::archive {
namespace codec_deflate64_test {

using namespace codec_test;

struct Case {
  const char* zip;
  const char* original;
};
const Case kCases[] = {
    {"d64_text.zip", "text.txt"},    // 40 KiB-period repeats: distances past 32 KiB, long matches
    {"d64_noise.zip", "noise.txt"},  // few matches, mostly literals
    {"d64_mixed.zip", "mixed.bin"},  // text, noise and text again, fastest level
};

Bytes stream_of(const char* zip) {
  auto entry = first_zip_entry(read_fixture(zip));
  // These checks are EXPECT because gtest's ASSERT macros return without a value and so cannot be
  // used in a function that returns Bytes.
  EXPECT_TRUE(entry.has_value()) << zip;
  if (!entry) return {};
  EXPECT_EQ(entry->method, 9) << zip;
  return entry->data;
}

TEST(CodecDeflate64, DecodesWhat7zWrote) {
  for (const Case& c : kCases) {
    const Bytes stream = stream_of(c.zip);
    const Bytes original = read_fixture(c.original);
    SpanSource src(stream);
    Deflate64Decoder d(src);
    auto out = read_all(d);
    ASSERT_TRUE(out.ok()) << c.zip << ": " << out.error().text;
    EXPECT_TRUE(*out == original) << c.zip << ": " << out->size() << " bytes, want " << original.size();
  }
}

TEST(CodecDeflate64, DecodesInPiecesOfAnySize) {
  const Bytes stream = stream_of("d64_text.zip");
  const Bytes original = read_fixture("text.txt");
  for (auto [in_step, out_chunk] : {std::pair<size_t, size_t>{1, 7}, {13, 65537}, {4096, 1}, {100000, 333}}) {
    if (out_chunk == 1 && in_step == 4096) {
      // One byte at a time over the whole file would be slow; a prefix shows it.
      PieceSource src(stream, in_step);
      Deflate64Decoder d(src);
      Bytes out;
      uint8_t b;
      // ASSERT_EQ on each read keeps this loop finite: a decoder that returned 0 early would
      // otherwise never bring the output to 200000 bytes.
      while (out.size() < 200000) {
        auto n = d.read({&b, 1});
        ASSERT_TRUE(n.ok()) << n.error().text;
        ASSERT_EQ(*n, 1u);
        out.push_back(b);
      }
      EXPECT_TRUE(std::equal(out.begin(), out.end(), original.begin()));
      continue;
    }
    PieceSource src(stream, in_step);
    Deflate64Decoder d(src);
    auto out = read_all(d, out_chunk);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_TRUE(*out == original) << "input step " << in_step << ", output chunk " << out_chunk;
  }
}

TEST(CodecDeflate64, HandBuiltBlocks) {
  struct Small {
    const char* what;
    Bytes stream;
    std::string want;  // output, or the error text after "!"
  };
  // A stored block carries its length and then the complement: 05 00 is 5, and FA FF is 0xFFFA,
  // which is 5 with all 16 bits flipped. FA FE breaks that pair. In the first byte, bit 0 marks
  // the final block and the next two bits give the type, so 0x07 is a final block of type 3.
  const Small cases[] = {
      {"stored block", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'}, "hello"},
      {"empty stored then fixed end", {0x00, 0x00, 0x00, 0xFF, 0xFF, 0x03, 0x00}, ""},
      {"stored length check fails", {0x01, 0x05, 0x00, 0xFA, 0xFE, 'h', 'e', 'l', 'l', 'o'}, "!invalid deflate64"},
      {"block type 3", {0x07, 0x00}, "!invalid deflate64"},
      {"stored block cut short", {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e'}, "!incomplete deflate64 stream"},
      {"no final block", {0x00, 0x00, 0x00, 0xFF, 0xFF}, "!incomplete deflate64 stream"},
      {"nothing at all", {}, "!incomplete deflate64 stream"},
      // Fixed codes: literal 'a', then length 3 at distance 2 before any second byte.
      {"distance before the start", {0x4B, 0x04, 0x42, 0x00}, "!invalid deflate64"},
  };
  for (const Small& c : cases) {
    SpanSource src(c.stream);
    Deflate64Decoder d(src);
    auto out = read_all(d);
    if (c.want.starts_with("!")) {
      ASSERT_FALSE(out.ok()) << c.what;
      EXPECT_EQ(out.error().text, c.want.substr(1)) << c.what;
      // The decoder stays failed.
      uint8_t b[4];
      EXPECT_FALSE(d.read(b).ok()) << c.what;
    } else {
      ASSERT_TRUE(out.ok()) << c.what << ": " << out.error().text;
      EXPECT_EQ(std::string(out->begin(), out->end()), c.want) << c.what;
    }
  }
}

// 7z's encoder stops at length 257, so the two codes that differ most from
// Deflate come hand-built (fixed Huffman codes).
TEST(CodecDeflate64, SixteenBitLengthsAndTheFullWindow) {
  {
    // 'a', length 65538 at distance 1, 'b', length 300 at distance 2.
    const Bytes stream = {0x4B, 0x1C, 0xFD, 0xFF, 0x07, 0x49, 0xA3, 0x29, 0x01, 0x10, 0x00};
    // Length code 285 has base 3 and 16 extra bits here, so all ones give 3 + 65535 = 65538. With
    // the first 'a' that makes 65539 of them. The second match has extra bits 0x0129 = 297, so its
    // length is 300, or 150 times "ab".
    std::string want(65539, 'a');
    want += 'b';
    for (int i = 0; i < 150; ++i) want += "ab";
    SpanSource src(stream);
    Deflate64Decoder d(src);
    auto out = read_all(d, 4096);
    ASSERT_TRUE(out.ok()) << out.error().text;
    EXPECT_TRUE(std::string(out->begin(), out->end()) == want) << out->size() << " bytes";
  }
  {
    // "ba", length 65534 at distance 1, then length 3 at distance 65536 (code 31).
    const Bytes stream = {0x4B, 0x4A, 0x1C, 0xDD, 0xFF, 0x07, 0xC0, 0xFF, 0xFF, 0x03, 0x00};
    SpanSource src(stream);
    Deflate64Decoder d(src);
    auto out = read_all(d, 1000);
    ASSERT_TRUE(out.ok()) << out.error().text;
    // The first match brings the output to 2 + 65534 = 65536 bytes, so distance 65536 reaches
    // exactly the first byte. The copy is "baa", and with the 'a' before it the output ends in
    // "abaa".
    ASSERT_EQ(out->size(), 65539u);
    EXPECT_EQ(std::string(out->end() - 4, out->end()), "abaa");
  }
}

TEST(CodecDeflate64, DamagedAndCutStreamsFailOrEndCleanly) {
  const Bytes stream = stream_of("d64_small.zip");
  const Bytes original = read_fixture("small.bin");
  size_t failures = 0;
  const auto copies = damaged_copies(stream);
  for (size_t i = 0; i < copies.size(); ++i) {
    SpanSource src(copies[i]);
    Deflate64Decoder d(src);
    // The limit stops a damaged stream that keeps producing output.
    auto out = read_all(d, 65536, original.size() * 2);
    if (!out.ok()) {
      ++failures;
      const std::string& t = out.error().text;
      EXPECT_TRUE(t == "invalid deflate64" || t == "incomplete deflate64 stream") << t;
    } else {
      EXPECT_LE(out->size(), original.size() * 2);
    }
    // A cut stream has lost its end, so even one missing byte must be an error and not a short
    // success.
    if (copies[i].size() < stream.size()) {
      EXPECT_FALSE(out.ok()) << "a cut at " << copies[i].size() << " passed";
    }
  }
  // Damage that only changes a literal goes unnoticed, since the format has no checksum, so not
  // every copy has to fail.
  EXPECT_GT(failures, copies.size() / 2);
}

TEST(CodecDeflate64, SourceErrorsPassThrough) {
  const Bytes stream = stream_of("d64_text.zip");
  FailingSource src(stream, 5000);
  Deflate64Decoder d(src);
  auto out = read_all(d);
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text, "disk on fire");
}

}  // namespace codec_deflate64_test
}  // namespace velk::archive
