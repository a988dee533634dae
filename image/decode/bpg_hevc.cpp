/*
 * Turns the compact HEVC header of a BPG picture into ordinary HEVC parameter sets and joins the
 * NAL units into one byte stream. BpgBitReader unpacks the fields, which are range-checked and
 * then written by HevcBitWriter into a VPS and an SPS. The fields have no markers between them, so
 * the order and width of the reads and writes are the format itself: one bit too many or too few
 * shifts what follows. build_bpg_hevc_stream puts the new sets before the picture's units, and
 * join_annexb adds the start codes.
 */
#include "image/decode/bpg_hevc.h"

#include <algorithm>

#include "image/messages.h"

namespace velk::image {
namespace bpg_hevc_detail {

ImageError corrupt() { return image_error(ImageMsg::DecodeBpgHeaderCorrupt); }

}  // namespace bpg_hevc_detail

Result<uint32_t, ImageError> BpgBitReader::read_bit() {
  if (pos_ >= bytes_.size() * 8) return Err(bpg_hevc_detail::corrupt());
  // Bit position 10, for example, is in byte 1 and is shifted down by 5.
  const uint32_t bit = bytes_[pos_ / 8] >> (7 - pos_ % 8) & 1;
  ++pos_;
  return bit;
}

Result<uint32_t, ImageError> BpgBitReader::read_bits(uint32_t n) {
  uint32_t value = 0;
  for (uint32_t i = 0; i < n; ++i) {
    VELK_TRY_ASSIGN(const uint32_t bit, read_bit());
    value = value << 1 | bit;
  }
  return value;
}

// Counts the zeros before the first 1, then reads that many more bits. For 00101 there are two
// zeros and the rest is 01, so the value is 4 - 1 + 1 = 4. With 31 zeros the largest result is
// 2^32 - 2, which still fits.
Result<uint32_t, ImageError> BpgBitReader::read_ue() {
  uint32_t zeros = 0;
  for (;;) {
    VELK_TRY_ASSIGN(const uint32_t bit, read_bit());
    if (bit) break;
    if (++zeros == 32) return Err(bpg_hevc_detail::corrupt());
  }
  VELK_TRY_ASSIGN(const uint32_t rest, read_bits(zeros));
  return static_cast<uint32_t>((uint64_t{1} << zeros) - 1 + rest);
}

Result<BpgHevcHeader, ImageError> read_bpg_hevc_header(ByteReader& reader) {
  VELK_TRY_ASSIGN(const uint32_t length, read_bpg_ue7_limited(reader));
  // Takes the whole prefixed length at once, so the outer reader ends after the header even when
  // bits at its end go unread.
  const auto bytes = reader.take(length);
  if (!bytes) return Err(image_error(ImageMsg::DecodeBpgFileTruncated));
  BpgBitReader bits(*bytes);
  BpgHevcHeader h;
  VELK_TRY_ASSIGN(h.log2_min_luma_coding_block_size_minus3, bits.read_ue());
  VELK_TRY_ASSIGN(h.log2_diff_max_min_luma_coding_block_size, bits.read_ue());
  VELK_TRY_ASSIGN(h.log2_min_luma_transform_block_size_minus2, bits.read_ue());
  VELK_TRY_ASSIGN(h.log2_diff_max_min_luma_transform_block_size, bits.read_ue());
  VELK_TRY_ASSIGN(h.max_transform_hierarchy_depth_intra, bits.read_ue());
  VELK_TRY_ASSIGN(const uint32_t sao, bits.read_bit());
  h.sample_adaptive_offset = sao != 0;
  VELK_TRY_ASSIGN(const uint32_t pcm_enabled, bits.read_bit());
  if (pcm_enabled) {
    BpgPcm pcm;
    VELK_TRY_ASSIGN(pcm.sample_bit_depth_luma_minus1, bits.read_bits(4));
    VELK_TRY_ASSIGN(pcm.sample_bit_depth_chroma_minus1, bits.read_bits(4));
    VELK_TRY_ASSIGN(pcm.log2_min_coding_block_size_minus3, bits.read_ue());
    VELK_TRY_ASSIGN(pcm.log2_diff_max_min_coding_block_size, bits.read_ue());
    VELK_TRY_ASSIGN(const uint32_t loop_filter_disabled, bits.read_bit());
    pcm.loop_filter_disabled = loop_filter_disabled != 0;
    h.pcm = pcm;
  }
  VELK_TRY_ASSIGN(const uint32_t smoothing, bits.read_bit());
  h.strong_intra_smoothing = smoothing != 0;
  VELK_TRY_ASSIGN(const uint32_t extension_present, bits.read_bit());
  if (extension_present) {
    VELK_TRY_ASSIGN(const uint32_t extension_byte, bits.read_bits(8));
    // The top bit announces the nine range-extension flags; the other seven bits are read but not
    // acted on.
    if (extension_byte & 0x80) {
      VELK_TRY_ASSIGN(const uint32_t range, bits.read_bits(9));
      h.range_extension = range;
    }
  }
  // The largest coding block is at most 64.
  if (h.log2_min_luma_coding_block_size_minus3 > 3 ||
      h.log2_min_luma_coding_block_size_minus3 + uint64_t{h.log2_diff_max_min_luma_coding_block_size} > 3 ||
      h.log2_min_luma_transform_block_size_minus2 > 3 || h.log2_diff_max_min_luma_transform_block_size > 3 ||
      h.max_transform_hierarchy_depth_intra > 6)
    return Err(bpg_hevc_detail::corrupt());
  // The minimum coding block is now 8 to 64, which bounds the shift in build_bpg_hevc_stream. The
  // sum above is made in 64 bits because a difference near 2^32 would wrap to a small value and
  // pass.
  return h;
}

void HevcBitWriter::write_bit(uint32_t bit) {
  // New bytes start as zero, so a partly filled last byte is already padded.
  if (bits_ % 8 == 0) bytes_.push_back(0);
  if (bit) bytes_.back() |= static_cast<uint8_t>(0x80 >> (bits_ % 8));
  ++bits_;
}

void HevcBitWriter::write_bits(uint64_t value, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) write_bit(static_cast<uint32_t>(value >> i & 1));
}

// The inverse of read_ue: k zeros, then value + 1 in k + 1 bits. For 4, v is 5 (101) and k is 2,
// giving 00101. The 64-bit v keeps value + 1 from wrapping at 2^32 - 1.
void HevcBitWriter::write_ue(uint32_t value) {
  const uint64_t v = uint64_t{value} + 1;
  uint32_t k = 0;
  while ((v >> (k + 1)) != 0) ++k;
  write_bits(0, k);
  write_bits(v, k + 1);
}

std::vector<uint8_t> HevcBitWriter::finish_nal_unit(uint32_t nal_unit_type) {
  // The stop bit changes the writer's own bytes, so a writer makes one unit and is then finished.
  // It also makes the last payload byte nonzero.
  write_bit(1);
  std::vector<uint8_t> out;
  out.reserve(bytes_.size() + bytes_.size() / 64 + 4);
  // The type sits above the lowest bit, so an SPS (33) starts 42 01: layer 0 and temporal id 0,
  // which is stored plus one.
  out.push_back(static_cast<uint8_t>(nal_unit_type << 1));
  out.push_back(0x01);
  uint32_t zeros = 0;
  for (const uint8_t byte : bytes_) {
    // Two zeros followed by a byte of 0 to 3 could look like a start code, so 03 goes between: 00
    // 00 01 becomes 00 00 03 01. The count restarts after it, so 00 00 00 00 becomes 00 00 03 00
    // 00.
    if (zeros >= 2 && byte <= 3) {
      out.push_back(0x03);
      zeros = 0;
    }
    out.push_back(byte);
    zeros = byte == 0 ? zeros + 1 : 0;
  }
  return out;
}

// Gives Main for 8-bit 4:2:0, Main 10 for 10-bit 4:2:0 and the range-extensions profile for the
// rest, including 9-bit 4:2:0.
uint32_t hevc_profile_idc(uint32_t chroma_format, uint32_t bit_depth) {
  if (chroma_format == 1 && bit_depth == 8) return 1;
  if (chroma_format == 1 && bit_depth == 10) return 2;
  return 4;
}

uint32_t hevc_level_idc(uint64_t coded_area) {
  struct Level {
    uint64_t max_luma_ps;
    uint32_t idc;
  };
  // Ascending areas, so the first fit is the lowest level. The idc is 30 times the level: 1920 x
  // 1080 is 2073600 samples, which gives 120, level 4. Larger areas than the last row get 186,
  // level 6.2.
  static constexpr Level kLevels[] = {{36864, 30},    {122880, 60},    {245760, 63},    {552960, 90},
                                      {983040, 93},   {2228224, 120},  {8912896, 150},  {35651584, 180}};
  for (const Level& level : kLevels)
    if (coded_area <= level.max_luma_ps) return level.idc;
  return 186;
}

void write_profile_tier_level(HevcBitWriter& w, uint32_t c, uint32_t d, uint64_t coded_area) {
  const uint32_t profile = hevc_profile_idc(c, d);
  w.write_bits(0, 2);  // general_profile_space
  w.write_bit(0);      // general_tier_flag: Main
  w.write_bits(profile, 5);
  // Main streams also set flag 2, since a Main 10 decoder can decode them.
  for (uint32_t j = 0; j < 32; ++j) w.write_bit(j == profile || (profile == 1 && j == 2));
  w.write_bit(1);  // progressive
  w.write_bit(0);  // interlaced
  w.write_bit(0);  // non-packed constraint
  w.write_bit(1);  // frame only
  // The first six flags are upper limits on depth and chroma, so 10-bit 4:2:2 writes 1 1 0 1 0 0.
  if (profile == 4) {
    w.write_bit(d <= 12);
    w.write_bit(d <= 10);
    w.write_bit(d <= 8);
    w.write_bit(c != 3);
    w.write_bit(c <= 1);
    w.write_bit(c == 0);
    w.write_bit(1);  // intra
    w.write_bit(1);  // one picture only
    w.write_bit(1);  // lower bit rate
  } else {
    // Nine bits as in the other branch, which keeps the level at the same position for each
    // profile.
    w.write_bits(0, 9);
  }
  w.write_bits(0, 35);
  w.write_bits(hevc_level_idc(coded_area), 8);
}

HevcParameterSets write_bpg_parameter_sets(const BpgHevcHeader& h, uint32_t c, uint32_t d, uint64_t width,
                                           uint64_t height, const BpgVuiColour& colour) {
  const uint64_t area = width * height;
  HevcParameterSets sets;

  HevcBitWriter vps;
  vps.write_bits(0, 4);  // vps_video_parameter_set_id
  vps.write_bit(1);      // base layer internal
  vps.write_bit(1);      // base layer available
  vps.write_bits(0, 6);  // max layers - 1
  vps.write_bits(0, 3);  // max sub-layers - 1
  vps.write_bit(1);      // temporal id nesting
  vps.write_bits(0xFFFF, 16);
  write_profile_tier_level(vps, c, d, area);
  vps.write_bit(1);  // sub-layer ordering info present
  // Three zeros: a buffer of one picture (stored minus one), no reordering and no latency limit.
  vps.write_ue(0);
  vps.write_ue(0);
  vps.write_ue(0);
  vps.write_bits(0, 6);  // vps_max_layer_id
  vps.write_ue(0);       // num layer sets - 1
  vps.write_bit(0);      // timing info
  vps.write_bit(0);      // extension
  sets.vps = vps.finish_nal_unit(32);

  // write_ue takes 32 bits, so a larger size is capped instead of wrapping.
  const auto clamp32 = [](uint64_t v) { return static_cast<uint32_t>(std::min<uint64_t>(v, 0xFFFFFFFFu)); };
  HevcBitWriter sps;
  sps.write_bits(0, 4);  // sps_video_parameter_set_id
  sps.write_bits(0, 3);  // max sub-layers - 1
  sps.write_bit(1);      // temporal id nesting
  write_profile_tier_level(sps, c, d, area);
  sps.write_ue(0);  // sps_seq_parameter_set_id
  sps.write_ue(c);
  // The syntax has this bit for 4:4:4 alone.
  if (c == 3) sps.write_bit(0);  // separate colour planes
  sps.write_ue(clamp32(width));
  sps.write_ue(clamp32(height));
  // Without a window the decoder outputs the rounded-up coded size, not the size in the BPG
  // header.
  sps.write_bit(0);  // no conformance window
  // Luma and chroma share one depth. It must be at least 8, or the unsigned subtraction wraps.
  sps.write_ue(d - 8);
  sps.write_ue(d - 8);
  sps.write_ue(4);   // log2_max_pic_order_cnt_lsb_minus4
  sps.write_bit(1);  // sub-layer ordering info present
  sps.write_ue(0);
  sps.write_ue(0);
  sps.write_ue(0);
  sps.write_ue(h.log2_min_luma_coding_block_size_minus3);
  sps.write_ue(h.log2_diff_max_min_luma_coding_block_size);
  sps.write_ue(h.log2_min_luma_transform_block_size_minus2);
  sps.write_ue(h.log2_diff_max_min_luma_transform_block_size);
  sps.write_ue(h.max_transform_hierarchy_depth_intra);  // inter depth: the same
  sps.write_ue(h.max_transform_hierarchy_depth_intra);
  sps.write_bit(0);  // scaling lists
  sps.write_bit(1);  // amp
  sps.write_bit(h.sample_adaptive_offset);
  sps.write_bit(h.pcm.has_value());
  if (h.pcm) {
    sps.write_bits(h.pcm->sample_bit_depth_luma_minus1, 4);
    sps.write_bits(h.pcm->sample_bit_depth_chroma_minus1, 4);
    sps.write_ue(h.pcm->log2_min_coding_block_size_minus3);
    sps.write_ue(h.pcm->log2_diff_max_min_coding_block_size);
    sps.write_bit(h.pcm->loop_filter_disabled);
  }
  sps.write_ue(0);   // num_short_term_ref_pic_sets
  sps.write_bit(0);  // long-term reference pictures
  sps.write_bit(1);  // temporal mvp
  sps.write_bit(h.strong_intra_smoothing);
  sps.write_bit(1);  // VUI present
  sps.write_bit(0);  // aspect ratio
  sps.write_bit(0);  // overscan
  sps.write_bit(1);  // video signal type present
  sps.write_bits(5, 3);
  sps.write_bit(colour.full_range);
  sps.write_bit(1);  // colour description present
  // Colour primaries 1 (BT.709) and transfer 13 (sRGB) are fixed; the matrix comes from the
  // caller.
  sps.write_bits(1, 8);
  sps.write_bits(13, 8);
  sps.write_bits(colour.matrix_coefficients, 8);
  sps.write_bit(colour.chroma_location_centred.has_value());
  if (colour.chroma_location_centred) {
    // Written twice, for the top and the bottom field; type 1 is centred and type 0 is
    // left-aligned.
    sps.write_ue(*colour.chroma_location_centred ? 1 : 0);
    sps.write_ue(*colour.chroma_location_centred ? 1 : 0);
  }
  sps.write_bit(0);  // neutral chroma
  sps.write_bit(0);  // field sequence
  sps.write_bit(0);  // frame field info
  sps.write_bit(0);  // default display window
  sps.write_bit(0);  // timing info
  sps.write_bit(0);  // bitstream restriction
  sps.write_bit(h.range_extension.has_value());
  if (h.range_extension) {
    sps.write_bit(1);  // sps_range_extension_flag
    // The flags for the other SPS extensions stay zero, so the nine range flags follow directly,
    // in the order they were read.
    sps.write_bits(0, 7);
    sps.write_bits(*h.range_extension, 9);
  }
  sets.sps = sps.finish_nal_unit(33);
  return sets;
}

BpgHevcStream build_bpg_hevc_stream(const BpgHeader& header, const BpgHevcHeader& hevc, uint32_t chroma_format,
                                    const BpgVuiColour& colour, std::vector<std::vector<uint8_t>> nal_units) {
  // HEVC needs a coded size that is a multiple of the minimum coding block. With blocks of 8, a
  // width of 1001 becomes 1008 / 8 * 8 = 1008.
  const uint64_t m = uint64_t{8} << hevc.log2_min_luma_coding_block_size_minus3;
  BpgHevcStream stream;
  stream.coded_width = (header.width + m - 1) / m * m;
  stream.coded_height = (header.height + m - 1) / m * m;
  stream.chroma_format = chroma_format;
  HevcParameterSets sets = write_bpg_parameter_sets(hevc, chroma_format, header.bit_depth, stream.coded_width,
                                                    stream.coded_height, colour);
  stream.nal_units.reserve(nal_units.size() + 2);
  // The parameter sets go first because a decoder needs them before the units that refer to them.
  stream.nal_units.push_back(std::move(sets.vps));
  stream.nal_units.push_back(std::move(sets.sps));
  for (auto& unit : nal_units) stream.nal_units.push_back(std::move(unit));
  return stream;
}

// The units must already be escaped, as finish_nal_unit does, or a start code inside one would
// split it.
std::vector<uint8_t> join_annexb(std::span<const std::vector<uint8_t>> nal_units) {
  size_t total = 0;
  for (const auto& unit : nal_units) total += unit.size() + 4;
  std::vector<uint8_t> out;
  out.reserve(total);
  for (const auto& unit : nal_units) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), unit.begin(), unit.end());
  }
  return out;
}

}  // namespace velk::image
