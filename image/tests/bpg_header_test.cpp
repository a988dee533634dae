/*
 * Feeds small byte strings, built in memory, to the ue7 reader, the BPG header parser and the
 * extension lookup, and checks values, cursor positions and error texts. The builders nest: a list
 * of records becomes the extension block, which goes between the header fields and the HEVC bytes.
 * Builders write lengths from the real data sizes, so damaged input is either spelled out byte by
 * byte or made by cutting or hand-writing a piece first.
 */
#include "image/decode/bpg_header.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <optional>
#include <vector>

#include "image/messages.h"
#include "image/tests/bpg_test_support.h"

namespace velk::image {
namespace bpg_header_test {

using Bytes = std::vector<uint8_t>;

using bpg_test::put_ue7;

struct Record {
  uint32_t tag;
  Bytes data;
};

// A BPG header: 4:2:0 8-bit YCbCr unless told otherwise, optional extensions,
// then a few bytes standing for the HEVC headers.
Bytes bpg(uint8_t b4, uint8_t b5, uint32_t width, uint32_t height, std::optional<Bytes> extension = {}) {
  // An empty extension is not the same as none: Bytes{} sets the 0x08 flag and writes a length of
  // 0, while nullopt leaves both out.
  Bytes out = {0x42, 0x50, 0x47, 0xFB, b4, static_cast<uint8_t>(b5 | (extension ? 0x08 : 0))};
  put_ue7(out, width);
  put_ue7(out, height);
  // The picture data length, far more than the four bytes that follow; headers built this way are
  // still expected to parse.
  put_ue7(out, 1000);
  if (extension) {
    put_ue7(out, static_cast<uint32_t>(extension->size()));
    out.insert(out.end(), extension->begin(), extension->end());
  }
  out.insert(out.end(), {0x03, 0xAA, 0xBB, 0xCC});
  return out;
}

Bytes records(std::initializer_list<Record> list) {
  Bytes out;
  for (const Record& r : list) {
    put_ue7(out, r.tag);
    put_ue7(out, static_cast<uint32_t>(r.data.size()));
    out.insert(out.end(), r.data.begin(), r.data.end());
  }
  return out;
}

std::string corrupt() { return image_error(ImageMsg::DecodeBpgHeaderCorrupt).text; }
std::string truncated() { return image_error(ImageMsg::DecodeBpgFileTruncated).text; }

TEST(BpgUe7, ReadsOneToFiveBytes) {
  struct Case {
    Bytes in;
    std::optional<uint32_t> value;
    std::string error;
    size_t used;
  };
  // Seven bits a byte, high group first, top bit set when more follow: 0x81 0x00 is 1 * 128 + 0.
  // The corrupt cases are a leading zero group (0x80), a value of 2^32 (0x90 puts 16 at bit 28)
  // and a fifth byte that still asks for more. Input that merely stops early is truncated instead.
  const Case cases[] = {
      {{0x00}, 0, "", 1},
      {{0x7F, 0x11}, 127, "", 1},
      {{0x81, 0x00}, 128, "", 2},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0x7F}, 0xFFFFFFFFu, "", 5},
      {{0x80, 0x01}, std::nullopt, corrupt(), 0},
      {{0x90, 0x80, 0x80, 0x80, 0x00}, std::nullopt, corrupt(), 0},
      {{0x8F, 0xFF, 0xFF, 0xFF, 0xFF, 0x00}, std::nullopt, corrupt(), 0},
      {{0x81}, std::nullopt, truncated(), 0},
      {{}, std::nullopt, truncated(), 0},
  };
  for (const Case& c : cases) {
    ByteReader reader(c.in);
    auto got = read_bpg_ue7(reader);
    if (c.value) {
      ASSERT_TRUE(got.ok()) << ::testing::PrintToString(c.in);
      EXPECT_EQ(*got, *c.value);
      EXPECT_EQ(reader.position(), c.used);
    } else {
      ASSERT_FALSE(got.ok()) << ::testing::PrintToString(c.in);
      EXPECT_EQ(got.error().text, c.error) << ::testing::PrintToString(c.in);
    }
  }
}

TEST(BpgHeader, RefusesBrokenHeadersInOrder) {
  struct Case {
    Bytes in;
    std::string error;
  };
  // A short signature counts as corrupt, but once the four signature bytes match, running out of
  // bytes is truncated. The first flag byte holds the pixel format in its top three bits and the
  // depth minus 8 in its low four, so 0xC0 is format 6 and 0x27 is 7 + 8 = 15 bits. The second
  // holds the colour space in its top four bits.
  const Case cases[] = {
      {{0x42, 0x50, 0x47}, corrupt()},
      {{0x42, 0x50, 0x47, 0xFC, 0x20, 0x00, 0x01}, corrupt()},
      {{0x42, 0x50, 0x47, 0xFB, 0x20}, truncated()},
      {bpg(0xC0, 0x00, 4, 4), corrupt()},           // pixel format 6
      {bpg(0x27, 0x00, 4, 4), corrupt()},           // bit depth 15
      {bpg(0x20, 0x50, 4, 4), corrupt()},           // colour space 5
      {bpg(0x00, 0x30, 4, 4), corrupt()},           // grey in BT.709
      {bpg(0x00, 0x04, 4, 4), corrupt()},           // grey CMYK
      {bpg(0x20, 0x00, 1u << 30, 4), corrupt()},
      {bpg(0x20, 0x00, 4, 0), corrupt()},
      {{0x42, 0x50, 0x47, 0xFB, 0x20, 0x00, 0x84}, truncated()},
      {{0x42, 0x50, 0x47, 0xFB, 0x20, 0x08, 0x04, 0x04, 0x10, 0x05, 0x01}, truncated()},  // extension past the end
  };
  for (const Case& c : cases) {
    auto got = parse_bpg_header(c.in);
    ASSERT_FALSE(got.ok()) << ::testing::PrintToString(c.in);
    EXPECT_EQ(got.error().text, c.error) << ::testing::PrintToString(c.in);
  }
}

TEST(BpgHeader, ReadsFieldsAndFlags) {
  // Pixel format 1 with alpha, 10 bits; BT.2020, limited range, animation bit.
  const Bytes still = bpg(0x32, 0x43, (1u << 30) - 1, 77);
  // 0x32 splits into 001, 1, 0010: format 1, alpha, 2 + 8 bits. The width is the largest accepted,
  // one below the 2^30 refused above.
  auto h = parse_bpg_header(still);
  ASSERT_TRUE(h.ok()) << h.error().text;
  EXPECT_EQ(h->width, (1u << 30) - 1);
  EXPECT_EQ(h->height, 77u);
  EXPECT_EQ(h->bit_depth, 10u);
  EXPECT_EQ(h->chroma_format, 1);  // pixel format 1: 4:2:0, centred
  EXPECT_TRUE(h->chroma_centred);
  EXPECT_EQ(h->color_space, 4);
  EXPECT_TRUE(h->alpha);
  EXPECT_FALSE(h->premultiplied);
  EXPECT_FALSE(h->cmyk);
  EXPECT_TRUE(h->limited_range);
  EXPECT_EQ(h->extension_start, h->extension_end);
  // The builder's last four bytes stand for the HEVC headers.
  EXPECT_EQ(h->hevc_header_pos, still.size() - 4);

  struct Flags {
    uint8_t b4, b5;
    bool alpha, premultiplied, cmyk;
    uint8_t chroma;
    bool centred;
  };
  // Bit 0x04 of the second byte depends on the alpha bit 0x10 of the first: with it (0x70) the
  // colours are premultiplied, without it (0xA0) the picture is CMYK. Formats 4 and 5 are 4:2:0
  // and 4:2:2 again, but with chroma not centred.
  const Flags flags[] = {
      {0x80, 0x01, false, false, false, 1, false},  // animation bit only: a still picture
      {0x70, 0x04, true, true, false, 3, false},
      {0xA0, 0x14, false, false, true, 2, false},
      {0x40, 0x00, false, false, false, 2, true},
      {0x00, 0x00, false, false, false, 0, false},
  };
  for (const Flags& f : flags) {
    auto got = parse_bpg_header(bpg(f.b4, f.b5, 8, 8));
    ASSERT_TRUE(got.ok()) << int(f.b4) << "/" << int(f.b5);
    EXPECT_EQ(got->alpha, f.alpha);
    EXPECT_EQ(got->premultiplied, f.premultiplied);
    EXPECT_EQ(got->cmyk, f.cmyk);
    EXPECT_EQ(got->chroma_format, f.chroma);
    EXPECT_EQ(got->chroma_centred, f.centred);
  }
}

TEST(BpgFindExtension, FindsTheFirstRecordOfATag) {
  const Bytes exif = {'E', 'x', 'i', 'f', 0, 0, 'M', 'M'};
  const Bytes icc(300, 0x11);  // a length that takes two ue7 bytes
  const Bytes file = bpg(0x20, 0x00, 16, 16,
                         records({{5, {1, 2, 3}}, {kBpgExtensionExif, exif}, {kBpgExtensionIcc, icc}, {1, {9}}}));
  // Tag 1 is Exif in BPG, so the last record is a duplicate whose single 9 must not replace the
  // earlier data.
  const auto found_exif = bpg_find_extension(file, kBpgExtensionExif);
  ASSERT_TRUE(found_exif.has_value());
  EXPECT_EQ(Bytes(found_exif->begin(), found_exif->end()), exif);
  const auto found_icc = bpg_find_extension(file, kBpgExtensionIcc);
  ASSERT_TRUE(found_icc.has_value());
  EXPECT_EQ(Bytes(found_icc->begin(), found_icc->end()), icc);
  EXPECT_FALSE(bpg_find_extension(file, 3).has_value());

  // A record without data is found and empty, which callers can tell from a missing one.
  const auto empty = bpg_find_extension(bpg(0x20, 0x00, 16, 16, records({{kBpgExtensionIcc, {}}})), kBpgExtensionIcc);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->empty());
}

TEST(BpgFindExtension, FindsNothingInDamagedOrMissingExtensions) {
  // One tag byte, one length byte and four data bytes. After the cut below, the block length
  // written by the builder matches the five bytes left, so only the record's own length is wrong.
  const Bytes exif_record = records({{kBpgExtensionExif, {1, 2, 3, 4}}});
  Bytes cut_record = exif_record;
  cut_record.pop_back();  // the extension data ends inside the record
  Bytes huge_length;
  put_ue7(huge_length, kBpgExtensionExif);
  put_ue7(huge_length, 1u << 30);
  Bytes cut_tag = {0x81};  // a tag cut off by the end of the extension data

  const Bytes whole = bpg(0x20, 0x00, 16, 16, exif_record);
  // Twelve bytes of the whole file reach just past the extension length, to the first byte of the
  // record.
  const Bytes cases[] = {
      bpg(0x20, 0x00, 16, 16),  // no extension flag
      bpg(0x20, 0x00, 16, 16, Bytes{}),
      bpg(0x20, 0x00, 16, 16, cut_record),
      bpg(0x20, 0x00, 16, 16, huge_length),
      bpg(0x20, 0x00, 16, 16, cut_tag),
      Bytes(whole.begin(), whole.begin() + 12),  // the header cut inside the extension
      Bytes(whole.begin(), whole.begin() + 5),
      bpg(0x00, 0x30, 16, 16, exif_record),      // a header that doesn't parse
  };
  for (const Bytes& file : cases)
    EXPECT_FALSE(bpg_find_extension(file, kBpgExtensionExif).has_value()) << ::testing::PrintToString(file);
  // The uncut file must succeed, or the failures above would prove nothing about the damage.
  ASSERT_TRUE(bpg_find_extension(whole, kBpgExtensionExif).has_value());
}

}  // namespace bpg_header_test
}  // namespace velk::image
