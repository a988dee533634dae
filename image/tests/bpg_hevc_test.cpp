/*
 * Checks both halves of turning BPG's compact HEVC header into a normal HEVC stream. The first
 * tests read bit strings through the header reader and compare fields, errors and the cursor. The
 * later ones build parameter sets from a picture size, header fields and colour data, and compare
 * the NAL units byte for byte as hex. Those bytes include the 03 that HEVC inserts after two
 * zeros, so a change to one field can shift or add bytes further on.
 */
#include "image/decode/bpg_hevc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "image/messages.h"

namespace velk::image {
namespace bpg_hevc_test {

using Bytes = std::vector<uint8_t>;

std::string hex(const Bytes& b) {
  std::string out;
  // Room for a space, two digits and the terminating null.
  char buf[4];
  for (size_t i = 0; i < b.size(); ++i) {
    std::snprintf(buf, sizeof buf, i ? " %02x" : "%02x", b[i]);
    out += buf;
  }
  return out;
}

// Bits given as a string of '0' and '1', padded with zeros to whole bytes and
// behind a ue7 length.
Bytes compact(const std::string& bits) {
  Bytes payload((bits.size() + 7) / 8, 0);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') payload[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  // A single byte is a valid ue7 only up to 127, so the payload must not grow beyond 127 bytes.
  Bytes out = {static_cast<uint8_t>(payload.size())};
  out.insert(out.end(), payload.begin(), payload.end());
  return out;
}

Result<BpgHevcHeader, ImageError> read(const Bytes& bytes) {
  ByteReader reader(bytes);
  return read_bpg_hevc_header(reader);
}

TEST(BpgHevcHeader, ReadsFieldsPcmAndRangeExtension) {
  // ue: 1 -> "010", 2 -> "011", 0 -> "1", 3 -> "00100".
  const std::string bits = std::string("010") + "011" + "1" + "00100" + "010" +  // block sizes, depth 1
                           "1" + "1" +                                            // SAO, PCM
                           "1000" + "1000" + "1" + "010" + "1" +                  // PCM part
                           "0" + "1" + "10000000" + "010100101";                  // smoothing, ext, range
  // The 49 bits are padded to seven bytes. The log2 fields give coding blocks of 16 to 64 and
  // transform blocks of 4 to 32. Of the extension byte only the first bit is set, and it announces
  // the nine range bits, 010100101 = 0x0A5.
  auto h = read(compact(bits));
  ASSERT_TRUE(h.ok()) << h.error().text;
  EXPECT_EQ(h->log2_min_luma_coding_block_size_minus3, 1u);
  EXPECT_EQ(h->log2_diff_max_min_luma_coding_block_size, 2u);
  EXPECT_EQ(h->log2_min_luma_transform_block_size_minus2, 0u);
  EXPECT_EQ(h->log2_diff_max_min_luma_transform_block_size, 3u);
  EXPECT_EQ(h->max_transform_hierarchy_depth_intra, 1u);
  EXPECT_TRUE(h->sample_adaptive_offset);
  ASSERT_TRUE(h->pcm.has_value());
  EXPECT_EQ(h->pcm->sample_bit_depth_luma_minus1, 8u);
  EXPECT_EQ(h->pcm->sample_bit_depth_chroma_minus1, 8u);
  EXPECT_EQ(h->pcm->log2_min_coding_block_size_minus3, 0u);
  EXPECT_EQ(h->pcm->log2_diff_max_min_coding_block_size, 1u);
  EXPECT_TRUE(h->pcm->loop_filter_disabled);
  EXPECT_FALSE(h->strong_intra_smoothing);
  EXPECT_EQ(h->range_extension, 0x0A5u);
}

TEST(BpgHevcHeader, ExtensionByteWithoutRangeFlagKeepsNothing) {
  // The last eight bits are the extension byte: its range flag is clear and the other seven bits
  // are set, which must be ignored rather than refused.
  auto h = read(compact("1" "1" "1" "1" "1" "0" "0" "1" "1" "01111111"));
  ASSERT_TRUE(h.ok());
  EXPECT_FALSE(h->pcm.has_value());
  EXPECT_TRUE(h->strong_intra_smoothing);
  EXPECT_FALSE(h->range_extension.has_value());
}

TEST(BpgHevcHeader, RefusesBadValuesAndShortData) {
  const std::string corrupt = image_error(ImageMsg::DecodeBpgHeaderCorrupt).text;
  struct Case {
    const char* name;
    Bytes bytes;
    ImageMsg error;
  };
  // The code 00101 is 4, so the minimum coding block is 2^(3+4) = 128 and the minimum transform
  // block 2^(2+4) = 64, both too large. In "fields past the bytes" padding supplies the PCM and
  // smoothing flags, and the extension flag would be a ninth bit. That is corrupt, since the
  // announced length was there; truncated is kept for a length that is missing or runs past the
  // input.
  const Case cases[] = {
      {"coding blocks 32 to 128", compact("011" "011" "1" "1" "1" "0" "0" "0" "0"), ImageMsg::DecodeBpgHeaderCorrupt},
      {"min block 128", compact("00101" "1" "1" "1" "1" "0" "0" "0" "0"), ImageMsg::DecodeBpgHeaderCorrupt},
      {"transform min 64", compact("1" "1" "00101" "1" "1" "0" "0" "0" "0"), ImageMsg::DecodeBpgHeaderCorrupt},
      {"hierarchy depth 7", compact("1" "1" "1" "1" "0001000" "0" "0" "0" "0"), ImageMsg::DecodeBpgHeaderCorrupt},
      {"fields past the bytes", compact("1" "1" "1" "1" "1" "0"), ImageMsg::DecodeBpgHeaderCorrupt},
      {"32 zero bits", Bytes{5, 0, 0, 0, 0, 0xFF}, ImageMsg::DecodeBpgHeaderCorrupt},
      {"length past the file", Bytes{4, 0xFF, 0xFF}, ImageMsg::DecodeBpgFileTruncated},
      {"no length", Bytes{}, ImageMsg::DecodeBpgFileTruncated},
  };
  for (const Case& c : cases) {
    auto h = read(c.bytes);
    ASSERT_FALSE(h.ok()) << c.name;
    EXPECT_EQ(h.error().id, c.error) << c.name;
  }
}

TEST(BpgHevcHeader, CursorEndsAfterTheLengthNotTheBitsRead) {
  // The fields take nine bits, 0xF8 and the first bit of 0x00. The cursor must still skip all
  // three announced bytes, 0xEE included, and stop at 0x42, where the next data begins.
  Bytes bytes = {3, 0xF8, 0x00, 0xEE, 0x42};
  ByteReader reader(bytes);
  ASSERT_TRUE(read_bpg_hevc_header(reader).ok());
  EXPECT_EQ(reader.position(), 4u);
}

TEST(BpgBitReader, UeValues) {
  const Bytes bytes = {0x00, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};  // 31 zeros, 1, 31 + 1 ones
  BpgBitReader reader(bytes);
  // The longest prefix accepted: 2^31 - 1 from the 31 zeros plus 2^31 - 1 from the 31 bits after
  // the 1. One bit stays unread.
  auto v = reader.read_ue();
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, 0xFFFFFFFEu);
}

BpgHevcHeader example_header() {
  BpgHevcHeader h;
  h.log2_diff_max_min_luma_coding_block_size = 2;
  h.log2_diff_max_min_luma_transform_block_size = 3;
  h.sample_adaptive_offset = true;
  h.strong_intra_smoothing = true;
  return h;
}

BpgHeader picture(uint32_t w, uint32_t h, uint32_t depth = 8) {
  BpgHeader header;
  header.width = w;
  header.height = h;
  header.bit_depth = depth;
  return header;
}

TEST(BpgParameterSets, ColourPictureOfWorkedExample) {
  const BpgVuiColour colour{.matrix_coefficients = 6, .chroma_location_centred = true, .full_range = true};
  // The units come out as VPS (40), SPS (42), then the caller's own unit unchanged. In the first
  // two, 1e is the level, 30.
  const BpgHevcStream s = build_bpg_hevc_stream(picture(64, 48), example_header(), 1, colour, {{0x44, 0x01, 0xC1}});
  ASSERT_EQ(s.nal_units.size(), 3u);
  EXPECT_EQ(hex(s.nal_units[0]), "40 01 0c 01 ff ff 01 60 00 00 03 00 90 00 00 03 00 00 03 00 1e f0 24");
  EXPECT_EQ(hex(s.nal_units[1]),
            "42 01 01 01 60 00 00 03 00 90 00 00 03 00 00 03 00 1e a0 20 83 16 5f b9 36 b9 b8 08 68 35 20 10");
  EXPECT_EQ(hex(s.nal_units[2]), "44 01 c1");
  EXPECT_EQ(s.coded_width, 64u);
  EXPECT_EQ(s.coded_height, 48u);
}

TEST(BpgParameterSets, FourthPlaneOfWorkedExample) {
  BpgHevcHeader h;
  h.log2_diff_max_min_luma_coding_block_size = 3;
  h.log2_diff_max_min_luma_transform_block_size = 3;
  const BpgHevcStream s = build_bpg_hevc_stream(picture(64, 48), h, 0, {}, {});
  // Chroma format 0 selects profile 4 even at 8 bits, and 9f f8 has all the range extension
  // constraint flags set, monochrome among them.
  EXPECT_EQ(hex(s.nal_units[0]), "40 01 0c 01 ff ff 04 08 00 00 03 00 9f f8 00 00 03 00 00 1e f0 24");
}

TEST(BpgParameterSets, TenBit444WithPcmAndRangeExtension) {
  BpgHevcHeader h;
  h.log2_min_luma_coding_block_size_minus3 = 1;
  h.log2_diff_max_min_luma_coding_block_size = 2;
  h.log2_diff_max_min_luma_transform_block_size = 3;
  h.max_transform_hierarchy_depth_intra = 1;
  h.sample_adaptive_offset = true;
  h.pcm = BpgPcm{9, 9, 0, 1, true};
  h.range_extension = 0x0A5;
  const BpgVuiColour colour{.matrix_coefficients = 1, .chroma_location_centred = {}, .full_range = false};
  // With a minimum block of 16, 100 by 60 is coded as 112 by 64. The SPS carries that coded size
  // and no conformance window, so the wanted size has to come from the BPG header. The nine range
  // bits sit at its very end, just before the stop bit.
  const BpgHevcStream s = build_bpg_hevc_stream(picture(100, 60, 10), h, 3, colour, {});
  EXPECT_EQ(s.coded_width, 112u);
  EXPECT_EQ(s.coded_height, 64u);
  EXPECT_EQ(hex(s.nal_units[0]), "40 01 0c 01 ff ff 04 08 00 00 03 00 9c 38 00 00 03 00 00 1e f0 24");
  EXPECT_EQ(hex(s.nal_units[1]),
            "42 01 01 04 08 00 00 03 00 9c 38 00 00 03 00 00 1e 90 07 10 20 9b 2f a7 22 4f 33 5a 9a 80 86 80 80 c0 29 "
            "60");
}

TEST(BpgParameterSets, LevelsByCodedArea) {
  struct Case {
    uint64_t w, h;
    uint32_t level;
  };
  // The level byte is 30 times the level number. 192 * 192 = 36864 is exactly the limit of level 1
  // and 4096 * 2176 that of level 5, so both test an inclusive bound. Areas above the largest
  // limit still give 186. The sides are 64-bit because 2^30 * 2^30 would overflow 32 bits.
  const Case cases[] = {{192, 192, 30}, {192, 200, 60},     {64, 64, 30},   {8192, 4360, 186},
                        {1u << 30, 1u << 30, 186}, {1920, 1088, 120}, {4096, 2176, 150}};
  for (const Case& c : cases) EXPECT_EQ(hevc_level_idc(c.w * c.h), c.level) << c.w << "x" << c.h;
}

TEST(BpgParameterSets, CodedSizeRoundsUpToMinimumBlocks) {
  BpgHevcHeader h;
  h.log2_min_luma_coding_block_size_minus3 = 3;
  // 3 + 3 makes the minimum block 2^6 = 64, so a single pixel is coded as a full 64 by 64 block.
  const BpgHevcStream one = build_bpg_hevc_stream(picture(1, 1), h, 1, {}, {});
  EXPECT_EQ(one.coded_width, 64u);
  EXPECT_EQ(one.coded_height, 64u);
  const BpgHevcStream big = build_bpg_hevc_stream(picture((1u << 30) - 1, (1u << 30) - 1), BpgHevcHeader{}, 1, {}, {});
  EXPECT_EQ(big.coded_width, uint64_t{1} << 30);
  EXPECT_EQ(big.coded_height, uint64_t{1} << 30);
  // The VPS ends with the level byte and two bytes of fields and stop bit.
  EXPECT_EQ(big.nal_units[0][big.nal_units[0].size() - 3], 186);
}

TEST(BpgParameterSets, ProfileChoice) {
  EXPECT_EQ(hevc_profile_idc(1, 8), 1u);
  EXPECT_EQ(hevc_profile_idc(1, 10), 2u);
  EXPECT_EQ(hevc_profile_idc(1, 9), 4u);
  EXPECT_EQ(hevc_profile_idc(0, 8), 4u);
  EXPECT_EQ(hevc_profile_idc(3, 8), 4u);
  // 4:2:0, 9 bits: max_12bit and max_10bit set, max_8bit clear, max_422 and
  // max_420 set, monochrome clear, intra, one picture, lower bit rate.
  HevcBitWriter w;
  write_profile_tier_level(w, 1, 9, 64);
  const Bytes unit = w.finish_nal_unit(0);
  // Skips the two NAL header bytes. The eight bytes kept hold seven of payload, since the 03 is
  // inserted.
  EXPECT_EQ(hex(Bytes(unit.begin() + 2, unit.begin() + 10)), "04 08 00 00 03 00 9d b8");
}

TEST(BpgParameterSets, EmulationPreventionAndUe) {
  HevcBitWriter w;
  w.write_bits(0, 16);
  w.write_bits(0x01, 8);
  w.write_bits(0, 16);
  w.write_bits(0x04, 8);
  w.write_ue(0xFFFFFFFFu);  // 32 zeros, then 33 bits
  // The code for 0xFFFFFFFF holds the value plus one, 2^32, which needs 33 bits and doesn't fit a
  // 32-bit sum.
  EXPECT_EQ(w.bit_count(), 48u + 65u);
  const Bytes unit = w.finish_nal_unit(1);
  // 00 00 01 gets an 03 before its last byte, 00 00 04 doesn't because 4 is above 3, and the zeros
  // that open the ue code get one again.
  EXPECT_EQ(hex(Bytes(unit.begin(), unit.begin() + 12)), "02 01 00 00 03 01 00 00 04 00 00 03");
}

TEST(BpgParameterSets, JoinAnnexB) {
  const std::vector<Bytes> units = {{0x40, 0x01, 0xAA}, {0x42, 0x01, 0xBB, 0xCC}};
  // The four-byte start code goes before each unit, the first included.
  EXPECT_EQ(hex(join_annexb(units)), "00 00 00 01 40 01 aa 00 00 00 01 42 01 bb cc");
  EXPECT_TRUE(join_annexb({}).empty());
}

}  // namespace bpg_hevc_test
}  // namespace velk::image
