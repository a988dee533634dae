// The compact HEVC header of a BPG picture and the parameter sets rebuilt
// from it, so that an ordinary HEVC decoder can take the picture.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "image/decode/bpg_header.h"
#include "image/error.h"
#include "kit/core/byte_reader.h"
#include "kit/core/result.h"

namespace velk::image {

// Bits of a compact header, most significant bit of each byte first; a read
// past the end is decode-bpg-header-corrupt.
class BpgBitReader {
 public:
  explicit BpgBitReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  Result<uint32_t, ImageError> read_bit();
  Result<uint32_t, ImageError> read_bits(uint32_t n);  // n <= 32
  // Exp-Golomb ue(v); 32 leading zero bits are refused.
  Result<uint32_t, ImageError> read_ue();

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;  // in bits
};

struct BpgPcm {
  uint32_t sample_bit_depth_luma_minus1 = 0;
  uint32_t sample_bit_depth_chroma_minus1 = 0;
  uint32_t log2_min_coding_block_size_minus3 = 0;
  uint32_t log2_diff_max_min_coding_block_size = 0;
  bool loop_filter_disabled = false;
};

struct BpgHevcHeader {
  uint32_t log2_min_luma_coding_block_size_minus3 = 0;
  uint32_t log2_diff_max_min_luma_coding_block_size = 0;
  uint32_t log2_min_luma_transform_block_size_minus2 = 0;
  uint32_t log2_diff_max_min_luma_transform_block_size = 0;
  uint32_t max_transform_hierarchy_depth_intra = 0;
  bool sample_adaptive_offset = false;
  std::optional<BpgPcm> pcm;
  bool strong_intra_smoothing = false;
  // The nine range-extension flags, transform_skip_rotation_enabled_flag in
  // bit 8 down to cabac_bypass_alignment_enabled_flag in bit 0.
  std::optional<uint32_t> range_extension;
};

// A length-prefixed compact header at the reader, which ends past it.
Result<BpgHevcHeader, ImageError> read_bpg_hevc_header(ByteReader& reader);

// Bits into bytes, then one NAL unit with emulation prevention.
class HevcBitWriter {
 public:
  void write_bit(uint32_t bit);
  void write_bits(uint64_t value, uint32_t n);  // n <= 64, most significant first
  void write_ue(uint32_t value);
  // Stop bit, alignment, the two-byte NAL header and the escaped payload.
  std::vector<uint8_t> finish_nal_unit(uint32_t nal_unit_type);
  uint32_t bit_count() const { return bits_; }

 private:
  std::vector<uint8_t> bytes_;
  uint32_t bits_ = 0;
};

struct BpgVuiColour {
  uint8_t matrix_coefficients = 6;
  std::optional<bool> chroma_location_centred;  // absent: no chroma location
  bool full_range = true;
};

struct BpgHevcStream {
  std::vector<std::vector<uint8_t>> nal_units;  // VPS, SPS, then the picture's
  uint64_t coded_width = 0;
  uint64_t coded_height = 0;
  uint32_t chroma_format = 0;
};

uint32_t hevc_profile_idc(uint32_t chroma_format, uint32_t bit_depth);
uint32_t hevc_level_idc(uint64_t coded_area);
void write_profile_tier_level(HevcBitWriter& writer, uint32_t chroma_format, uint32_t bit_depth,
                              uint64_t coded_area);

struct HevcParameterSets {
  std::vector<uint8_t> vps;
  std::vector<uint8_t> sps;
};
// Width and height are the coded (rounded-up) size.
HevcParameterSets write_bpg_parameter_sets(const BpgHevcHeader& hevc, uint32_t chroma_format, uint32_t bit_depth,
                                           uint64_t width, uint64_t height, const BpgVuiColour& colour);

BpgHevcStream build_bpg_hevc_stream(const BpgHeader& header, const BpgHevcHeader& hevc, uint32_t chroma_format,
                                    const BpgVuiColour& colour, std::vector<std::vector<uint8_t>> nal_units);

// Every unit behind a 00 00 00 01 start code.
std::vector<uint8_t> join_annexb(std::span<const std::vector<uint8_t>> nal_units);

}  // namespace velk::image
