/*
 * Finds the first sequence parameter set in a start-code stream, strips its escape bytes and walks
 * it bit by bit to a few colour fields. Many fields have variable length, so the wanted ones
 * cannot be found by offset: the fields before them must be consumed in stream order even when
 * their values are unused, and one wrong width shifts the reads that follow. Both public readers
 * go through find_sps_rbsp and RbspBitReader, and turn a failed parse into an empty or false
 * answer, not an error.
 */
#include "image/decode/video_sps.h"

#include <algorithm>

namespace velk::image {

std::optional<uint32_t> RbspBitReader::read_bits(unsigned n) {
  // The range check comes before the loop, so a failed read consumes nothing.
  if (n > 32 || pos_ + n > uint64_t(data_.size()) * 8) return std::nullopt;
  uint32_t v = 0;
  for (unsigned i = 0; i < n; ++i, ++pos_) v = (v << 1) | ((data_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1u);
  return v;
}

std::optional<bool> RbspBitReader::read_bit() {
  auto b = read_bits(1);
  if (!b) return std::nullopt;
  return *b != 0;
}

bool RbspBitReader::skip(uint64_t n) {
  // The start bit given to the constructor is not checked, so the position may already be past the
  // end. Without the clamp the unsigned subtraction would wrap and let the skip pass.
  if (n > uint64_t(data_.size()) * 8 - std::min<uint64_t>(pos_, uint64_t(data_.size()) * 8)) return false;
  pos_ += n;
  return true;
}

std::optional<uint32_t> RbspBitReader::read_ue() {
  unsigned zeros = 0;
  for (;;) {
    auto b = read_bit();
    if (!b) return std::nullopt;
    if (*b) break;
    // With 31 zeros the largest result is (2^31 - 1) + (2^31 - 1), which still fits 32 bits.
    if (++zeros > 31) return std::nullopt;
  }
  auto rest = read_bits(zeros);
  if (!rest) return std::nullopt;
  // Bits 00101 give two zeros and then rest = 1, so the value is 3 + 1 = 4. A lone 1 bit gives 0.
  return uint32_t((uint64_t(1) << zeros) - 1 + *rest);
}

// A signed code has the same bit layout as an unsigned one and differs only in how the number is
// mapped, so reading it as unsigned passes exactly its length.
bool RbspBitReader::skip_se() { return read_ue().has_value(); }

std::optional<std::vector<std::pair<bool, bool>>> RbspBitReader::read_sub_layer_flags(unsigned count) {
  std::vector<std::pair<bool, bool>> flags;
  flags.reserve(count);
  for (unsigned i = 0; i < count; ++i) {
    auto p = read_bit();
    auto l = read_bit();
    if (!p || !l) return std::nullopt;
    flags.emplace_back(*p, *l);
  }
  return flags;
}

std::vector<uint8_t> unescape_rbsp(std::span<const uint8_t> payload) {
  std::vector<uint8_t> out;
  out.reserve(payload.size());
  unsigned zeros = 0;
  for (uint8_t b : payload) {
    if (b == 3 && zeros >= 2) {
      // The count restarts here, so in 00 00 03 00 00 03 both 03 bytes go and four zeros remain.
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    out.push_back(b);
  }
  return out;
}

namespace {

bool is_start_code(std::span<const uint8_t> s, size_t p) {
  return p + 2 < s.size() && s[p] == 0 && s[p + 1] == 0 && s[p + 2] == 1;
}

}  // namespace

std::vector<uint8_t> find_sps_rbsp(std::span<const uint8_t> s, SpsCodec codec) {
  for (size_t p = 0; p + 3 < s.size(); ++p) {
    if (!is_start_code(s, p)) continue;
    const uint8_t header = s[p + 3];
    // HEVC keeps the unit type in bits 1 to 6, so type 33 shows as 0x42. H.264 keeps it in the low
    // five bits, so 0x67 gives 7.
    const bool sps = codec == SpsCodec::Hevc ? (header & 0x7E) == 0x42 : (header & 0x1F) == 7;
    if (!sps) continue;
    size_t end = p + 3;
    while (end < s.size() && !is_start_code(s, end)) ++end;
    // Steps over the three-byte start code and the unit header, which is two bytes in HEVC and one
    // in H.264.
    const size_t payload = p + (codec == SpsCodec::Hevc ? 5 : 4);
    if (payload >= end) return {};
    return unescape_rbsp(s.subspan(payload, end - payload));
  }
  return {};
}

namespace {

// One more step of the walk: false ends the parse as failed.
#define SPS_UE(var)           \
  auto var = r.read_ue();     \
  if (!var) return std::nullopt
#define SPS_BIT(var)          \
  auto var = r.read_bit();    \
  if (!var) return std::nullopt
#define SPS_SKIP(n) \
  if (!r.skip(n)) return std::nullopt

bool skip_scaling_list_data(RbspBitReader& r) {
  for (unsigned size_id = 0; size_id < 4; ++size_id) {
    for (unsigned matrix_id = 0; matrix_id < 6; matrix_id += size_id == 3 ? 3 : 1) {
      auto pred_mode = r.read_bit();
      if (!pred_mode) return false;
      if (!*pred_mode) {
        if (!r.read_ue()) return false;
        continue;
      }
      // Size 0 has 16 coefficients and the others 64, as the cap holds the larger shifts down.
      // Sizes 2 and 3 also carry one DC value ahead of the list.
      const unsigned coefficients = std::min(64u, 1u << (4 + 2 * size_id));
      if (size_id >= 2 && !r.skip_se()) return false;
      for (unsigned i = 0; i < coefficients; ++i)
        if (!r.skip_se()) return false;
    }
  }
  return true;
}

bool skip_short_term_ref_pic_sets(RbspBitReader& r) {
  auto count = r.read_ue();
  if (!count) return false;
  uint32_t previous = 0;
  // Each set takes at least one bit, so an absurd count ends in a failed read at the end of the
  // data.
  for (uint32_t s = 0; s < *count; ++s) {
    bool predicted = false;
    if (s > 0) {
      auto flag = r.read_bit();
      if (!flag) return false;
      predicted = *flag;
    }
    uint32_t pictures = 0;
    if (predicted) {
      if (!r.skip(1) || !r.read_ue()) return false;
      // A predicted set has one entry more than the set before it has pictures: after a set of 2,
      // 3 entries follow. That is why the picture count is carried along even though the pictures
      // are not kept.
      for (uint32_t j = 0; j <= previous; ++j) {
        auto used = r.read_bit();
        if (!used) return false;
        bool delta = false;
        if (!*used) {
          auto d = r.read_bit();
          if (!d) return false;
          delta = *d;
        }
        if (*used || delta) ++pictures;
      }
    } else {
      auto negative = r.read_ue();
      if (!negative) return false;
      auto positive = r.read_ue();
      if (!positive) return false;
      const uint64_t sum = uint64_t(*negative) + *positive;
      for (uint64_t i = 0; i < std::min<uint64_t>(sum, 64); ++i)
        if (!r.read_ue() || !r.skip(1)) return false;
      pictures = uint32_t(std::min<uint64_t>(sum, UINT32_MAX));
    }
    previous = pictures;
  }
  return true;
}

std::optional<SpsColorInfo> walk_hevc_sps(std::span<const uint8_t> rbsp) {
  if (rbsp.size() < 9) return std::nullopt;
  const unsigned sub_layers = (rbsp[0] >> 1) & 7;
  // Bit 72 plus the 32 skipped bits lands on bit 104, just past the first byte and the 96 bits of
  // general profile, tier and level.
  RbspBitReader r(rbsp, 72);
  SPS_SKIP(32);
  auto flags = r.read_sub_layer_flags(sub_layers);
  if (!flags) return std::nullopt;
  // The flag pairs are padded to eight when there are any: for 2 sub-layers, 4 bits were read and
  // 12 are skipped.
  if (sub_layers > 0) SPS_SKIP(2 * (8 - sub_layers));
  for (auto [profile, level] : *flags) {
    if (profile) SPS_SKIP(88);
    if (level) SPS_SKIP(8);
  }
  SPS_UE(sps_id);
  SPS_UE(chroma_format);
  if (*chroma_format == 3) SPS_SKIP(1);
  SPS_UE(width);
  SPS_UE(height);
  SPS_BIT(conformance);
  if (*conformance)
    for (int i = 0; i < 4; ++i) {
      SPS_UE(offset);
    }
  SPS_UE(luma_depth);
  SPS_UE(chroma_depth);
  SPS_UE(log2_poc_lsb_minus4);
  SPS_BIT(ordering_all);
  // With the flag clear, only the last sub-layer is listed: for sub_layers = 2 that is 3 values
  // instead of 9.
  for (unsigned i = *ordering_all ? 0 : sub_layers; i <= sub_layers; ++i)
    for (int k = 0; k < 3; ++k) {
      SPS_UE(value);
    }
  for (int i = 0; i < 6; ++i) {
    SPS_UE(block_size);
  }
  SPS_BIT(scaling);
  if (*scaling) {
    SPS_BIT(scaling_data);
    if (*scaling_data && !skip_scaling_list_data(r)) return std::nullopt;
  }
  SPS_SKIP(2);
  SPS_BIT(pcm);
  if (*pcm) {
    SPS_SKIP(8);
    SPS_UE(pcm_min);
    SPS_UE(pcm_diff);
    SPS_SKIP(1);
  }
  if (!skip_short_term_ref_pic_sets(r)) return std::nullopt;
  SPS_BIT(long_term);
  if (*long_term) {
    SPS_UE(long_term_count);
    // An entry is log2_poc_lsb_minus4 + 4 bits and one flag, so a value of 4 makes it 9 bits long.
    // The sum is 64-bit so that a huge length fails the skip and does not wrap to a short one.
    for (uint32_t i = 0; i < std::min<uint32_t>(*long_term_count, 64); ++i) SPS_SKIP(uint64_t(*log2_poc_lsb_minus4) + 4 + 1);
  }
  SPS_SKIP(2);
  SPS_BIT(vui);
  SpsColorInfo info;
  if (!*vui) return info;
  SPS_BIT(aspect);
  if (*aspect) {
    auto idc = r.read_bits(8);
    if (!idc) return std::nullopt;
    if (*idc == 255) SPS_SKIP(32);
  }
  SPS_BIT(overscan);
  if (*overscan) SPS_SKIP(1);
  SPS_BIT(signal_type);
  if (*signal_type) {
    SPS_SKIP(3);
    SPS_BIT(full);
    info.full_range = *full;
    SPS_BIT(colour);
    if (*colour) {
      SPS_SKIP(16);
      auto matrix = r.read_bits(8);
      if (!matrix) return std::nullopt;
      // Code 2 means unspecified, so the field stays unset as if it were absent.
      if (*matrix != 2) info.matrix = uint8_t(*matrix);
    }
  }
  SPS_BIT(chroma_loc);
  if (*chroma_loc) {
    SPS_UE(top);
    SPS_UE(bottom);
    info.chroma_centered = *top == 1;
  }
  return info;
}

#undef SPS_UE
#undef SPS_BIT
#undef SPS_SKIP

}  // namespace

SpsColorInfo read_hevc_sps_color(std::span<const uint8_t> access_unit) {
  const std::vector<uint8_t> rbsp = find_sps_rbsp(access_unit, SpsCodec::Hevc);
  // Without an SPS the vector is empty, and the size check at the start of the walk rejects it.
  return walk_hevc_sps(rbsp).value_or(SpsColorInfo{});
}

bool h264_sps_is_monochrome(std::span<const uint8_t> access_unit) {
  const std::vector<uint8_t> rbsp = find_sps_rbsp(access_unit, SpsCodec::H264);
  if (rbsp.empty()) return false;
  static constexpr uint8_t kChromaProfiles[] = {100, 110, 122, 244, 44, 83, 86, 118, 128, 138, 139, 134, 135};
  // Bit 24 is past the profile, constraint and level bytes. The SPS id comes next, and the chroma
  // format follows it directly only for the listed profiles; the others answer false.
  RbspBitReader r(rbsp, 24);
  if (!r.read_ue()) return false;
  if (!(std::ranges::find(kChromaProfiles, rbsp[0]) != std::end(kChromaProfiles))) return false;
  auto chroma_format = r.read_ue();
  return chroma_format && *chroma_format == 0;
}

}  // namespace velk::image
