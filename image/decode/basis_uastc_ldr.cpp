// UASTC LDR 4x4 blocks straight to RGBA8. A block is a mode code, hints
// for other GPU formats (skipped here), an optional partition pattern and
// plane channel, the endpoints (trits and quints as base-3/base-5 groups
// ahead of the plain bits) and the weights, whose subset anchors (each
// subset's first texel) hold one bit fewer. The texels are those of the
// ASTC block the format maps to, which is how they are computed here:
// directly, since repacking into ASTC for astcenc was several times slower
// and astcenc's 8-bit output rounds some texels one level off.
#include "image/decode/internal/basis_uastc.h"

#include <algorithm>
#include <array>

namespace velk::image::basis {
namespace {

constexpr uint8_t kSolid = 8;

struct Mode {
  uint8_t code, code_bits, hint_bits;
  uint8_t subsets, channels;  // channels: 3 RGB, 4 RGBA, 2 luminance and alpha
  uint8_t weight_bits, endpoint_range;
  bool dual_plane;
  uint8_t patterns;  // which pattern table, for subsets > 1
};

enum : uint8_t { kNone, kTwo, kThree, kTwoOfThree };

constexpr Mode kModes[19] = {
    {0x01, 4, 15, 1, 3, 4, 19, false, kNone},       {0x35, 6, 15, 1, 3, 2, 20, false, kNone},
    {0x1D, 5, 15, 2, 3, 3, 8, false, kTwo},         {0x03, 5, 15, 3, 3, 2, 7, false, kThree},
    {0x13, 5, 15, 2, 3, 2, 12, false, kTwo},        {0x0B, 5, 15, 1, 3, 3, 20, false, kNone},
    {0x1B, 5, 15, 1, 3, 2, 18, true, kNone},        {0x07, 5, 15, 2, 3, 2, 12, false, kTwoOfThree},
    {0x17, 5, 0, 0, 4, 0, 0, false, kNone},         {0x0F, 5, 23, 2, 4, 2, 8, false, kTwo},
    {0x02, 3, 17, 1, 4, 4, 13, false, kNone},       {0x00, 2, 17, 1, 4, 2, 13, true, kNone},
    {0x06, 3, 17, 1, 4, 3, 19, false, kNone},       {0x1F, 5, 23, 1, 4, 1, 20, true, kNone},
    {0x0D, 5, 23, 1, 4, 2, 20, false, kNone},       {0x05, 7, 23, 1, 2, 4, 20, false, kNone},
    {0x15, 6, 23, 2, 2, 2, 20, false, kTwo},        {0x25, 6, 23, 1, 2, 2, 20, true, kNone},
    {0x09, 4, 15, 1, 3, 5, 11, false, kNone},
};

// The mode of each 7-bit block start; 0xFF for the reserved code.
constexpr std::array<uint8_t, 128> kModeOfCode = [] {
  std::array<uint8_t, 128> t{};
  t.fill(0xFF);
  for (uint8_t m = 0; m < 19; ++m)
    for (uint32_t c = 0; c < 128; ++c)
      if ((c & ((1u << kModes[m].code_bits) - 1)) == kModes[m].code) t[c] = m;
  return t;
}();

// Quantisation ranges of ASTC: plain bits with an optional trit or quint.
struct Range {
  uint8_t bits, trit, quint;
};
constexpr Range kRanges[21] = {{1, 0, 0}, {0, 1, 0}, {2, 0, 0}, {0, 0, 1}, {1, 1, 0}, {3, 0, 0}, {1, 0, 1},
                               {2, 1, 0}, {4, 0, 0}, {2, 0, 1}, {3, 1, 0}, {5, 0, 0}, {3, 0, 1}, {4, 1, 0},
                               {6, 0, 0}, {4, 0, 1}, {5, 1, 0}, {7, 0, 0}, {5, 0, 1}, {6, 1, 0}, {8, 0, 0}};

// An endpoint value of a range widened to 8 bits, as ASTC unquantises it.
constexpr uint8_t unquantise(uint32_t v, const Range& r) {
  const uint32_t nb = r.bits;
  if (!r.trit && !r.quint) {
    uint32_t x = v << (8 - nb);
    for (uint32_t k = nb; k < 8; k *= 2) x |= x >> k;
    return uint8_t(x);
  }
  const uint32_t d = v >> nb, m = v & ((1u << nb) - 1);
  auto bit = [m](int i) { return (m >> i) & 1; };
  const uint32_t a = bit(0) ? 0x1FF : 0, b = bit(1), c = bit(2), e = bit(3), f = bit(4), g = bit(5);
  uint32_t big = 0, scale = 0;
  if (r.trit) {
    switch (nb) {
      case 1: scale = 204; break;
      case 2: big = (b << 8) | (b << 4) | (b << 2) | (b << 1), scale = 93; break;
      case 3: big = (c << 8) | (b << 7) | (c << 3) | (b << 2) | (c << 1) | b, scale = 44; break;
      case 4: big = (e << 8) | (c << 7) | (b << 6) | (e << 2) | (c << 1) | b, scale = 22; break;
      case 5: big = (f << 8) | (e << 7) | (c << 6) | (b << 5) | (f << 1) | e, scale = 11; break;
      default: big = (g << 8) | (f << 7) | (e << 6) | (c << 5) | (b << 4) | g, scale = 5; break;
    }
  } else {
    switch (nb) {
      case 1: scale = 113; break;
      case 2: big = (b << 8) | (b << 3) | (b << 2), scale = 54; break;
      case 3: big = (c << 8) | (b << 7) | (c << 2) | (b << 1) | c, scale = 26; break;
      case 4: big = (e << 8) | (c << 7) | (b << 6) | (e << 1) | c, scale = 13; break;
      default: big = (f << 8) | (e << 7) | (c << 6) | (b << 5) | f, scale = 6; break;
    }
  }
  const uint32_t t = (d * scale + big) ^ a;
  return uint8_t((a & 0x80) | (t >> 2));
}

constexpr auto kUnquantised = [] {
  std::array<std::array<uint8_t, 256>, 21> t{};
  for (size_t r = 0; r < 21; ++r) {
    const Range& range = kRanges[r];
    const uint32_t levels = (1u << range.bits) * (range.trit ? 3 : range.quint ? 5 : 1);
    for (uint32_t v = 0; v < levels; ++v) t[r][v] = unquantise(v, range);
  }
  return t;
}();

// Weights of n plain bits on ASTC's 0..64 scale.
constexpr auto kWeights = [] {
  std::array<std::array<uint8_t, 32>, 6> t{};
  for (uint32_t nb = 1; nb <= 5; ++nb)
    for (uint32_t w = 0; w < (1u << nb); ++w) {
      uint32_t x = w << (6 - nb);
      for (uint32_t k = nb; k < 6; k *= 2) x |= x >> k;
      x &= 63;
      t[nb][w] = uint8_t(x > 32 ? x + 1 : x);
    }
  return t;
}();

// ASTC's partition of a small block's texel (x, y) for a pattern seed.
constexpr uint32_t hash52(uint32_t p) {
  p ^= p >> 15, p -= p << 17, p += p << 7, p += p << 4;
  p ^= p >> 5, p += p << 16, p ^= p >> 7, p ^= p >> 3;
  p ^= p << 6, p ^= p >> 17;
  return p;
}

constexpr uint8_t partition_of(uint32_t seed, uint32_t x, uint32_t y, uint32_t count) {
  x <<= 1, y <<= 1;
  seed += (count - 1) * 1024;
  const uint32_t r = hash52(seed);
  uint32_t s[8];
  for (int i = 0; i < 8; ++i) s[i] = ((r >> (4 * i)) & 15) * ((r >> (4 * i)) & 15);
  const uint32_t sh1 = (seed & 1) ? ((seed & 2) ? 4 : 5) : (count == 3 ? 6 : 5);
  const uint32_t sh2 = (seed & 1) ? (count == 3 ? 6 : 5) : ((seed & 2) ? 4 : 5);
  for (int i = 0; i < 8; ++i) s[i] >>= (i & 1) ? sh2 : sh1;
  const uint32_t a = (s[0] * x + s[1] * y + (r >> 14)) & 63;
  const uint32_t b = (s[2] * x + s[3] * y + (r >> 10)) & 63;
  const uint32_t c = count < 3 ? 0 : (s[4] * x + s[5] * y + (r >> 6)) & 63;
  if (a >= b && a >= c) return 0;
  return b >= c ? 1 : 2;
}

// The ASTC pattern seeds the format's pattern numbers stand for.
constexpr uint16_t kTwoSeeds[30] = {28,  20,  16, 29, 91,  9,   107, 72,  149, 204, 50,  114, 496, 17,  78,
                                    39,  252, 828, 43, 156, 116, 210, 476, 273, 684, 359, 246, 195, 694, 524};
constexpr uint16_t kThreeSeeds[11] = {260, 74, 32, 156, 183, 15, 745, 0, 335, 902, 254};
constexpr uint16_t kTwoOfThreeSeeds[19] = {36,  48,  61,  137, 161, 183, 226, 281, 302, 307,
                                           479, 495, 593, 594, 605, 799, 812, 988, 993};

using Pattern = std::array<uint8_t, 16>;
template <size_t N>
constexpr std::array<Pattern, N> patterns(const uint16_t (&seeds)[N], uint32_t count) {
  std::array<Pattern, N> t{};
  for (size_t p = 0; p < N; ++p)
    for (uint32_t i = 0; i < 16; ++i) t[p][i] = partition_of(seeds[p], i & 3, i >> 2, count);
  return t;
}
constexpr auto kTwoPatterns = patterns(kTwoSeeds, 2);
constexpr auto kThreePatterns = patterns(kThreeSeeds, 3);
constexpr auto kTwoOfThreePatterns = patterns(kTwoOfThreeSeeds, 2);

// The block's 128 bits read from the low bit up; a read past the end fails.
class BlockBits {
 public:
  explicit BlockBits(const uint8_t* b) {
    for (int i = 0; i < 8; ++i) lo_ |= uint64_t(b[i]) << (8 * i), hi_ |= uint64_t(b[8 + i]) << (8 * i);
  }
  uint32_t take(uint32_t n) {
    if (n > 128 - at_) return ok_ = false, 0;
    const uint64_t low = at_ >= 64 ? hi_ >> (at_ - 64) : (lo_ >> at_) | (at_ ? hi_ << (64 - at_) : 0);
    at_ += n;
    return uint32_t(low & ((uint64_t(1) << n) - 1));
  }
  bool ok() const { return ok_; }

 private:
  uint64_t lo_ = 0, hi_ = 0;
  uint32_t at_ = 0;
  bool ok_ = true;
};

// n endpoint values of a range, unquantised; false on a group code or
// value the range has no room for.
bool read_endpoints(BlockBits& bits, uint32_t n, uint32_t range, uint8_t* out) {
  const Range& r = kRanges[range];
  uint8_t digits[18] = {};
  if (r.trit || r.quint) {
    const uint32_t base = r.trit ? 3 : 5, group = r.trit ? 5 : 3;
    // Bits of a group of k digits: enough for base^k - 1.
    constexpr uint8_t kTritBits[6] = {0, 2, 4, 5, 7, 8}, kQuintBits[4] = {0, 3, 5, 7};
    for (uint32_t i = 0; i < n; i += group) {
      const uint32_t k = std::min(group, n - i);
      uint32_t code = bits.take(r.trit ? kTritBits[k] : kQuintBits[k]);
      for (uint32_t j = 0; j < k; ++j) digits[i + j] = uint8_t(code % base), code /= base;
      if (code != 0) return false;
    }
  }
  for (uint32_t i = 0; i < n; ++i) out[i] = kUnquantised[range][(uint32_t(digits[i]) << r.bits) | bits.take(r.bits)];
  return bits.ok();
}

// ASTC's interpolation on 16-bit endpoints, kept to the top 8 bits.
uint8_t blend(uint32_t e0, uint32_t e1, uint32_t w) { return uint8_t((((e0 * 257) * (64 - w) + (e1 * 257) * w + 32) >> 6) >> 8); }

}  // namespace

bool decode_uastc_ldr_block(const uint8_t* block, uint8_t* texels) {
  BlockBits bits(block);
  const uint32_t mode_index = kModeOfCode[block[0] & 127];
  if (mode_index == 0xFF) return false;
  const Mode& mode = kModes[mode_index];
  bits.take(mode.code_bits);
  if (mode_index == kSolid) {
    uint8_t rgba[4];
    for (uint8_t& c : rgba) c = uint8_t(bits.take(8));
    for (int i = 0; i < 16; ++i) std::copy(rgba, rgba + 4, texels + 4 * i);
    return true;
  }
  bits.take(mode.hint_bits);
  static constexpr Pattern kOneSubset{};
  const Pattern* pattern = &kOneSubset;
  if (mode.subsets > 1) {
    const uint32_t p = bits.take(mode.patterns == kThree ? 4 : 5);
    if (mode.patterns == kTwo && p < kTwoPatterns.size()) pattern = &kTwoPatterns[p];
    else if (mode.patterns == kThree && p < kThreePatterns.size()) pattern = &kThreePatterns[p];
    else if (mode.patterns == kTwoOfThree && p < kTwoOfThreePatterns.size()) pattern = &kTwoOfThreePatterns[p];
    else return false;
  }
  // The channel the second weight plane drives: given for RGB(A), alpha for LA.
  uint32_t plane_channel = 4;
  if (mode.dual_plane) plane_channel = mode.channels == 2 ? 3 : bits.take(2);

  uint8_t values[18];
  const uint32_t value_count = 2u * mode.channels * mode.subsets;
  if (!read_endpoints(bits, value_count, mode.endpoint_range, values)) return false;
  uint8_t ends[3][2][4];
  for (uint32_t s = 0; s < mode.subsets; ++s) {
    const uint8_t* v = values + 2 * mode.channels * s;
    for (int e = 0; e < 2; ++e) {
      uint8_t* c = ends[s][e];
      if (mode.channels == 2) {
        c[0] = c[1] = c[2] = v[e], c[3] = v[2 + e];
      } else {
        c[0] = v[e], c[1] = v[2 + e], c[2] = v[4 + e], c[3] = mode.channels == 4 ? v[6 + e] : 255;
      }
    }
  }

  const uint32_t planes = mode.dual_plane ? 2 : 1;
  bool anchored[3] = {};
  uint8_t weights[32];
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t s = (*pattern)[i];
    const uint32_t n = anchored[s] ? mode.weight_bits : mode.weight_bits - 1u;
    anchored[s] = true;
    for (uint32_t p = 0; p < planes; ++p) weights[i * planes + p] = kWeights[mode.weight_bits][bits.take(n)];
  }
  if (!bits.ok()) return false;
  for (uint32_t i = 0; i < 16; ++i) {
    const uint8_t(&e)[2][4] = ends[(*pattern)[i]];
    for (uint32_t c = 0; c < 4; ++c) {
      const uint32_t w = weights[i * planes + (c == plane_channel ? 1 : 0)];
      texels[4 * i + c] = blend(e[0][c], e[1][c], w);
    }
  }
  return true;
}

}  // namespace velk::image::basis
