// A test-side packager: an HEVC stream of one intra picture, as x265
// writes it, turned into a BPG file (its SPS read into the compact header,
// its parameter sets dropped, a fourth plane moved to layer 1).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image/tests/bpg_test_support.h"

namespace velk::image::bpg_test {

// Cuts the stream at each 00 00 01. Bytes before the first start code are dropped, and input
// without a start code gives an empty list.
inline std::vector<Bytes> split_annexb(const Bytes& s) {
  std::vector<Bytes> units;
  size_t i = 0, start = SIZE_MAX;
  while (i + 3 <= s.size()) {
    if (s[i] == 0 && s[i + 1] == 0 && s[i + 2] == 1) {
      if (start != SIZE_MAX) {
        // Zeros in front of a start code belong to neither unit: 26 01 AF 00 00 00 01 yields 26 01
        // AF, though the match begins one byte after the first zero.
        size_t end = i;
        while (end > start && s[end - 1] == 0) --end;
        units.emplace_back(s.begin() + start, s.begin() + end);
      }
      i += 3;
      start = i;
    } else {
      ++i;
    }
  }
  if (start != SIZE_MAX) units.emplace_back(s.begin() + start, s.end());
  return units;
}

class Bits {
 public:
  explicit Bits(const Bytes& unit) {
    for (size_t i = 2, zeros = 0; i < unit.size(); ++i) {  // without the NAL header and escapes
      // A 3 after two zeros is an escape that keeps start codes out of the payload, so 00 00 03 01
      // is stored as 00 00 01.
      if (zeros >= 2 && unit[i] == 3) {
        zeros = 0;
        continue;
      }
      rbsp_.push_back(unit[i]);
      zeros = unit[i] == 0 ? zeros + 1 : 0;
    }
  }
  uint32_t u(uint32_t n) {
    uint32_t v = 0;
    // Bits come out highest first, and at() throws when a read runs past the end of the unit.
    for (uint32_t i = 0; i < n; ++i, ++pos_) v = v << 1 | (rbsp_.at(pos_ / 8) >> (7 - pos_ % 8) & 1);
    return v;
  }
  uint32_t ue() {
    uint32_t z = 0;
    while (u(1) == 0) ++z;
    // Exp-Golomb: the loop has already consumed the 1 that follows the z zeros, so 00101 gives z =
    // 2 and 3 + 1 = 4.
    return (1u << z) - 1 + u(z);
  }

 private:
  Bytes rbsp_;
  size_t pos_ = 0;
};

struct SpsFields {
  uint32_t chroma, width, height, depth, min_cb, diff_cb, min_tb, diff_tb, depth_intra;
  bool sao;
  bool supported;  // no sub-layers, scaling lists or PCM: what the packager handles
  bool operator==(const SpsFields&) const = default;
};

inline SpsFields parse_sps(const Bytes& unit) {
  Bits b(unit);
  SpsFields f{};
  f.supported = true;
  b.u(4);
  if (b.u(3) != 0) f.supported = false;  // sub-layers
  b.u(1);
  // Profile, tier and level take 96 bits, more than the result holds; the value is discarded and
  // only the position counts.
  b.u(96);
  b.ue();
  f.chroma = b.ue();
  if (f.chroma == 3) b.u(1);
  f.width = b.ue();
  f.height = b.ue();
  if (b.u(1))
    for (int i = 0; i < 4; ++i) b.ue();
  f.depth = b.ue() + 8;
  b.ue();
  b.ue();
  if (!b.u(1)) f.supported = false;
  b.ue(), b.ue(), b.ue();
  f.min_cb = b.ue();
  f.diff_cb = b.ue();
  f.min_tb = b.ue();
  f.diff_tb = b.ue();
  b.ue();
  f.depth_intra = b.ue();
  if (b.u(1)) f.supported = false;  // scaling lists
  b.u(1);
  f.sao = b.u(1) != 0;
  if (b.u(1)) f.supported = false;  // PCM
  return f;
}

inline uint32_t nal_type(const Bytes& unit) { return (unit[0] >> 1) & 63; }

inline const Bytes* find_sps(const std::vector<Bytes>& units) {
  for (const Bytes& u : units)
    if (nal_type(u) == 33) return &u;
  return nullptr;
}

// The compact header of what the stream's SPS says (no PCM, no smoothing).
inline Bytes compact_header(const SpsFields& f) {
  std::string bits;
  const auto ue = [&](uint32_t v) {
    // The inverse of Bits::ue: 4 becomes x = 5 with k = 2, written as two zeros and then 101.
    const uint64_t x = uint64_t{v} + 1;
    int k = 0;
    while ((x >> (k + 1)) != 0) ++k;
    bits += std::string(k, '0');
    for (int i = k; i >= 0; --i) bits += (x >> i & 1) ? '1' : '0';
  };
  ue(f.min_cb), ue(f.diff_cb), ue(f.min_tb), ue(f.diff_tb), ue(f.depth_intra);
  bits += f.sao ? "1" : "0";
  bits += "000";  // PCM, smoothing, extension
  Bytes out((bits.size() + 7) / 8 + 1, 0);
  // The first byte counts the bytes after it: 17 bits need 3 bytes, so out has 4 and out[0] is 3.
  out[0] = static_cast<uint8_t>(out.size() - 1);
  for (size_t i = 0; i < bits.size(); ++i)
    if (bits[i] == '1') out[1 + i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
  return out;
}

// The picture's own units: parameter sets, SEI and delimiters dropped.
inline std::vector<Bytes> picture_units(const std::vector<Bytes>& units, uint8_t layer, bool keep_parameter_sets = false) {
  std::vector<Bytes> kept;
  for (Bytes u : units) {
    const uint32_t t = nal_type(u);
    if (((t == 32 || t == 33) && !keep_parameter_sets) || t == 35 || t == 39 || t == 40) continue;
    // The layer id sits above the three bits of the temporal id, which are kept: layer 1 turns 01
    // into 09.
    u[1] = static_cast<uint8_t>(layer << 3 | (u[1] & 7));
    kept.push_back(std::move(u));
  }
  return kept;
}

// Builds the file around the minimal headers of bpg_file, then cuts those off and appends the ones
// read from the real streams. One minimal header is cut per picture, so fourth has to agree with
// the alpha flags of spec. The fourth plane comes before the colour, both in the headers and in
// the data.
inline Bytes package(const FileSpec& spec, const std::vector<Bytes>& colour, const std::vector<Bytes>* fourth,
              bool keep_parameter_sets = false) {
  Bytes out = bpg_file(spec, {});
  const size_t cut = out.size() - kMinimalHevcHeader.size() * (fourth ? 2 : 1);
  out.resize(cut);
  std::vector<Bytes> data;
  if (fourth) {
    const Bytes h = compact_header(parse_sps(*find_sps(*fourth)));
    out.insert(out.end(), h.begin(), h.end());
    for (Bytes& u : picture_units(*fourth, 1)) data.push_back(std::move(u));
  }
  const Bytes h = compact_header(parse_sps(*find_sps(colour)));
  out.insert(out.end(), h.begin(), h.end());
  for (Bytes& u : picture_units(colour, 0, keep_parameter_sets)) data.push_back(std::move(u));
  const Bytes joined = nal_data(data);
  out.insert(out.end(), joined.begin(), joined.end());
  return out;
}

}  // namespace velk::image::bpg_test
