// The BPTC block formats: BC7 (eight modes) and BC6H (fourteen modes), which
// share the partition and anchor tables and the 3- and 4-bit weights.
#include <array>
#include <cstring>
#include <string_view>

#include "image/decode/bcn.h"

namespace velk::image {
namespace {

// A 128-bit block read from its least significant bit up.
class BlockBits {
 public:
  explicit BlockBits(const uint8_t* block) {
    // Copying the bytes straight into integers relies on a little-endian host, where byte 0 of the
    // block supplies bits 0 to 7 of lo_.
    std::memcpy(&lo_, block, 8);
    std::memcpy(&hi_, block + 8, 8);
  }
  // n from 0 to 32; past bit 127 gives zeros.
  uint32_t read(int n) {
    // Modes lacking a field give it width 0; reading it leaves the position where it was.
    if (n == 0) return 0;
    uint64_t window = 0;
    // The cases keep every shift below 64, as shifting a 64-bit value by 64 is undefined; at
    // position 0 the hi_ term would need just that. A field may cross the halves: at position 62
    // its first two bits come from lo_ and the rest from hi_.
    if (pos_ >= 128) window = 0;
    else if (pos_ >= 64) window = hi_ >> (pos_ - 64);
    else window = pos_ == 0 ? lo_ : (lo_ >> pos_) | (hi_ << (64 - pos_));
    pos_ += n;
    return uint32_t(window & ((uint64_t(1) << n) - 1));
  }

 private:
  uint64_t lo_ = 0, hi_ = 0;
  int pos_ = 0;
};

// Two-subset partitions: bit i set when pixel i belongs to subset 1.
constexpr uint16_t kPartitions2[64] = {
    0xCCCC, 0x8888, 0xEEEE, 0xECC8, 0xC880, 0xFEEC, 0xFEC8, 0xEC80, 0xC800, 0xFFEC, 0xFE80, 0xE800, 0xFFE8,
    0xFF00, 0xFFF0, 0xF000, 0xF710, 0x008E, 0x7100, 0x08CE, 0x008C, 0x7310, 0x3100, 0x8CCE, 0x088C, 0x3110,
    0x6666, 0x366C, 0x17E8, 0x0FF0, 0x718E, 0x399C, 0xAAAA, 0xF0F0, 0x5A5A, 0x33CC, 0x3C3C, 0x55AA, 0x9696,
    0xA55A, 0x73CE, 0x13C8, 0x324C, 0x3BDC, 0x6996, 0xC33C, 0x9966, 0x0660, 0x0272, 0x04E4, 0x4E40, 0x2720,
    0xC936, 0x936C, 0x39C6, 0x639C, 0x9336, 0x9CC6, 0x817E, 0xE718, 0xCCF0, 0x0FCC, 0x7744, 0xEE22};

// Three-subset partitions, pixel by pixel in rows.
constexpr std::string_view kPartitions3[64] = {
    "0011001102212222", "0001001122112221", "0000200122112211", "0222002200110111", "0000000011221122",
    "0011001100220022", "0022002211111111", "0011001122112211", "0000000011112222", "0000111111112222",
    "0000111122222222", "0012001200120012", "0112011201120112", "0122012201220122", "0011011211221222",
    "0011200122002220", "0001001101121122", "0111001120012200", "0000112211221122", "0022002200221111",
    "0111011102220222", "0001000122212221", "0000001101220122", "0000110022102210", "0122012200110000",
    "0012001211222222", "0110122112210110", "0000011012211221", "0022110211020022", "0110011020022222",
    "0011012201220011", "0000200022112221", "0000000211221222", "0222002200120011", "0011001200220222",
    "0120012001200120", "0000111122220000", "0120120120120120", "0120201212010120", "0011220011220011",
    "0011112222000011", "0101010122222222", "0000000021212121", "0022112200221122", "0022001100220011",
    "0220122102201221", "0101222222220101", "0000212121212121", "0101010101012222", "0222011102220111",
    "0002111200021112", "0000211221122112", "0222011101110222", "0002111211120002", "0110011001102222",
    "0000000021122112", "0110011022222222", "0022001100110022", "0022112211220022", "0000000000002112",
    "0002000100020001", "0222122202221222", "0101222222222222", "0111201122012220"};

// The pixel whose index has its top bit implied 0, per subset after the first.
constexpr uint8_t kAnchor2[64] = {15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 15,
                                  15, 2,  8,  2,  2,  8,  8,  15, 2,  8,  2,  2,  8,  8,  2,  2,
                                  15, 15, 6,  8,  2,  8,  15, 15, 2,  8,  2,  2,  2,  15, 15, 6,
                                  6,  2,  6,  8,  15, 15, 2,  2,  15, 15, 15, 15, 15, 2,  2,  15};
// Anchor of subset 1 here and of subset 2 in the next table. The pair isn't in pixel order:
// partition 3 has subset 1 anchored at pixel 15 and subset 2 at pixel 3.
constexpr uint8_t kAnchor3Second[64] = {3,  3,  15, 15, 8,  3,  15, 15, 8,  8,  6,  6,  6,  5,  3,  3,
                                        3,  3,  8,  15, 3,  3,  6,  10, 5,  8,  8,  6,  8,  5,  15, 15,
                                        8,  15, 3,  5,  6,  10, 8,  15, 15, 3,  15, 5,  15, 15, 15, 15,
                                        3,  15, 5,  5,  5,  8,  5,  10, 5,  10, 8,  13, 15, 12, 3,  3};
constexpr uint8_t kAnchor3Third[64] = {15, 8,  8,  3,  15, 15, 3,  8,  15, 15, 15, 15, 15, 15, 15, 8,
                                       15, 8,  15, 3,  15, 8,  15, 8,  3,  15, 6,  10, 15, 15, 10, 8,
                                       15, 3,  15, 10, 10, 8,  9,  10, 6,  15, 8,  15, 3,  6,  6,  8,
                                       15, 3,  15, 15, 15, 15, 15, 15, 15, 15, 15, 15, 3,  15, 15, 8};

// Weights are in 64ths, and each table is symmetric: entry i and its mirror add up to 64, as 21 +
// 43 do. Swapping the endpoints and mirroring the indices therefore gives the same colours, which
// is what lets an encoder keep an anchor's top bit at 0.
constexpr uint8_t kWeights2[4] = {0, 21, 43, 64};
constexpr uint8_t kWeights3[8] = {0, 9, 18, 27, 37, 46, 55, 64};
constexpr uint8_t kWeights4[16] = {0, 4, 9, 13, 17, 21, 26, 30, 34, 38, 43, 47, 51, 55, 60, 64};

// Any width other than 2 or 3 gets the 4-bit table, so a width of 0 must not reach this.
const uint8_t* weights(int index_bits) {
  return index_bits == 2 ? kWeights2 : index_bits == 3 ? kWeights3 : kWeights4;
}

// With one subset the partition number is ignored. For two, partition 0 is 0xCCCC, whose bits 0
// and 1 are clear and bits 2 and 3 set, so each row splits into a left and a right half.
int subset_of(int subsets, int partition, int pixel) {
  if (subsets == 2) return (kPartitions2[partition] >> pixel) & 1;
  if (subsets == 3) return kPartitions3[partition][pixel] - '0';
  return 0;
}

bool is_anchor(int subsets, int partition, int pixel) {
  // Pixel 0 is in subset 0 for every partition and is that subset's anchor, so the tables only
  // cover the later subsets.
  if (pixel == 0) return true;
  if (subsets == 2) return pixel == kAnchor2[partition];
  if (subsets == 3) return pixel == kAnchor3Second[partition] || pixel == kAnchor3Third[partition];
  return false;
}

// Reads 16 indices of `bits` bits, one fewer at each anchor.
void read_indices(BlockBits& bits, int subsets, int partition, int index_bits, uint8_t out[16]) {
  // The indices are packed without gaps, so one wrongly judged anchor would shift every index
  // after it. Two subsets with 3-bit indices take 16 * 3 - 2 = 46 bits.
  for (int p = 0; p < 16; ++p) out[p] = uint8_t(bits.read(index_bits - (is_anchor(subsets, partition, p) ? 1 : 0)));
}

// ---- BC7

struct Bc7Mode {
  // Widths in bits, listed in the order the block stores the fields.
  uint8_t subsets, partition_bits, rotation_bits, selector_bits, colour_bits, alpha_bits;
  // The p-bit members are flags: one extra low bit for each endpoint, or one shared by both
  // endpoints of a subset.
  uint8_t endpoint_pbits, shared_pbits, index_bits, index2_bits;
};

// The row number is the mode number. Each row must account for all 128 bits: mode 6 has 7 mode
// bits, 8 endpoint values of 7 bits, 2 p-bits and 16 * 4 - 1 = 63 index bits.
constexpr Bc7Mode kBc7Modes[8] = {
    {3, 4, 0, 0, 4, 0, 1, 0, 3, 0}, {2, 6, 0, 0, 6, 0, 0, 1, 3, 0}, {3, 6, 0, 0, 5, 0, 0, 0, 2, 0},
    {2, 6, 0, 0, 7, 0, 1, 0, 2, 0}, {1, 0, 2, 1, 5, 6, 0, 0, 2, 3}, {1, 0, 2, 0, 7, 8, 0, 0, 2, 2},
    {1, 0, 0, 0, 7, 7, 1, 0, 4, 0}, {2, 6, 0, 0, 5, 5, 1, 0, 2, 0}};

uint8_t bc7_interpolate(uint8_t e0, uint8_t e1, uint8_t weight) {
  // Adding 32 before the shift rounds to nearest: 10 and 20 at weight 21 give (430 + 420 + 32) >>
  // 6 = 13.
  return uint8_t(((64 - weight) * e0 + weight * e1 + 32) >> 6);
}

// ---- BC6H

// An endpoint field: channel (r, g, b) x 4 + endpoint (0 to 3).
constexpr int field_index(char channel, char endpoint) {
  // Green endpoint 2 becomes 1 * 4 + 2 = 6. Any letter but r and g counts as blue.
  return (channel == 'r' ? 0 : channel == 'g' ? 1 : 2) * 4 + (endpoint - '0');
}

// The bit layout of a mode after its mode bits, written as the format lists
// it: "g2:4" is bit 4 of green endpoint 2, "r0:0-9" bits 0 to 9 of red
// endpoint 0 in that order, "r0:15-10" bits 15 down to 10.
struct Bc6Layout {
  // The highest field is 11 and the highest bit 15, so an entry is at most 11 << 4 | 15 = 191 and
  // fits a byte. Entries follow the order of the bits in the block.
  std::array<uint8_t, 82> bits{};  // field << 4 | bit
  int count = 0;
};

// Moves i past the digits, leaving it on the character that ended the number.
constexpr int parse_number(std::string_view s, size_t& i) {
  int v = 0;
  while (i < s.size() && s[i] >= '0' && s[i] <= '9') v = v * 10 + (s[i++] - '0');
  return v;
}

// Builds the table that decode_bc6h_block walks. It runs while compiling, for the constexpr mode
// table, so a layout string that would write past the array fails the build.
constexpr Bc6Layout parse_layout(std::string_view s) {
  Bc6Layout out;
  size_t i = 0;
  while (i < s.size()) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    const int field = field_index(s[i], s[i + 1]);
    i += 3;  // "r0:"
    const int first = parse_number(s, i);
    int last = first;
    if (i < s.size() && s[i] == '-') {
      ++i;
      last = parse_number(s, i);
    }
    // A range may run downwards: "15-10" stores bits 15, 14, 13, 12, 11 and 10, so the first bit
    // read is the highest.
    const int step = last >= first ? 1 : -1;
    // The end is tested after storing, so that the last bit is included and a single bit, where
    // first equals last, is stored once.
    for (int b = first;; b += step) {
      out.bits[size_t(out.count++)] = uint8_t(field << 4 | b);
      if (b == last) break;
    }
  }
  return out;
}

struct Bc6Mode {
  uint8_t code;  // the mode bits' value (2 or 5 bits)
  // When set, the endpoints after the first are stored as signed differences from endpoint 0 of
  // the same channel.
  bool transformed;
  bool two_subsets;
  uint8_t endpoint_bits;
  // Widths of those differences for red, green and blue; read only for transformed modes.
  uint8_t delta_bits[3];
  Bc6Layout layout;
};

constexpr std::array<Bc6Mode, 14> make_bc6_modes() {
  // The first two modes have two mode bits, the rest five.
  return {{
      {0x00, true, true, 10, {5, 5, 5},
       parse_layout("g2:4 b2:4 b3:4 r0:0-9 g0:0-9 b0:0-9 "
                    "r1:0-4 g3:4 g2:0-3 g1:0-4 b3:0 g3:0-3 b1:0-4 b3:1 b2:0-3 r2:0-4 b3:2 r3:0-4 b3:3")},
      {0x01, true, true, 7, {6, 6, 6},
       parse_layout("g2:5 g3:4 g3:5 r0:0-6 b3:0 b3:1 b2:4 g0:0-6 b2:5 b3:2 g2:4 b0:0-6 b3:3 b3:5 b3:4 "
                    "r1:0-5 g2:0-3 g1:0-5 g3:0-3 b1:0-5 b2:0-3 r2:0-5 r3:0-5")},
      {0x02, true, true, 11, {5, 4, 4},
       parse_layout("r0:0-9 g0:0-9 b0:0-9 r1:0-4 r0:10 g2:0-3 g1:0-3 g0:10 b3:0 g3:0-3 b1:0-3 b0:10 b3:1 "
                    "b2:0-3 r2:0-4 b3:2 r3:0-4 b3:3")},
      {0x06, true, true, 11, {4, 5, 4},
       parse_layout("r0:0-9 g0:0-9 b0:0-9 r1:0-3 r0:10 g3:4 g2:0-3 g1:0-4 g0:10 g3:0-3 b1:0-3 b0:10 b3:1 "
                    "b2:0-3 r2:0-3 b3:0 b3:2 r3:0-3 g2:4 b3:3")},
      {0x0A, true, true, 11, {4, 4, 5},
       parse_layout("r0:0-9 g0:0-9 b0:0-9 r1:0-3 r0:10 b2:4 g2:0-3 g1:0-3 g0:10 b3:0 g3:0-3 b1:0-4 b0:10 "
                    "b2:0-3 r2:0-3 b3:1 b3:2 r3:0-3 b3:4 b3:3")},
      {0x0E, true, true, 9, {5, 5, 5},
       parse_layout("r0:0-8 b2:4 g0:0-8 g2:4 b0:0-8 b3:4 "
                    "r1:0-4 g3:4 g2:0-3 g1:0-4 b3:0 g3:0-3 b1:0-4 b3:1 b2:0-3 r2:0-4 b3:2 r3:0-4 b3:3")},
      {0x12, true, true, 8, {6, 5, 5},
       parse_layout("r0:0-7 g3:4 b2:4 g0:0-7 b3:2 g2:4 b0:0-7 b3:3 b3:4 "
                    "r1:0-5 g2:0-3 g1:0-4 b3:0 g3:0-3 b1:0-4 b3:1 b2:0-3 r2:0-5 r3:0-5")},
      {0x16, true, true, 8, {5, 6, 5},
       parse_layout("r0:0-7 b3:0 b2:4 g0:0-7 g2:5 g2:4 b0:0-7 g3:5 b3:4 "
                    "r1:0-4 g3:4 g2:0-3 g1:0-5 g3:0-3 b1:0-4 b3:1 b2:0-3 r2:0-4 b3:2 r3:0-4 b3:3")},
      {0x1A, true, true, 8, {5, 5, 6},
       parse_layout("r0:0-7 b3:1 b2:4 g0:0-7 b2:5 g2:4 b0:0-7 b3:5 b3:4 "
                    "r1:0-4 g3:4 g2:0-3 g1:0-4 b3:0 g3:0-3 b1:0-5 b2:0-3 r2:0-4 b3:2 r3:0-4 b3:3")},
      {0x1E, false, true, 6, {6, 6, 6},
       parse_layout("r0:0-5 g3:4 b3:0 b3:1 b2:4 g0:0-5 g2:5 b2:5 b3:2 g2:4 b0:0-5 g3:5 b3:3 b3:5 b3:4 "
                    "r1:0-5 g2:0-3 g1:0-5 g3:0-3 b1:0-5 b2:0-3 r2:0-5 r3:0-5")},
      {0x03, false, false, 10, {10, 10, 10}, parse_layout("r0:0-9 g0:0-9 b0:0-9 r1:0-9 g1:0-9 b1:0-9")},
      {0x07, true, false, 11, {9, 9, 9},
       parse_layout("r0:0-9 g0:0-9 b0:0-9 r1:0-8 r0:10 g1:0-8 g0:10 b1:0-8 b0:10")},
      {0x0B, true, false, 12, {8, 8, 8},
       parse_layout("r0:0-9 g0:0-9 b0:0-9 r1:0-7 r0:11-10 g1:0-7 g0:11-10 b1:0-7 b0:11-10")},
      {0x0F, true, false, 16, {4, 4, 4},
       parse_layout("r0:0-9 g0:0-9 b0:0-9 r1:0-3 r0:15-10 g1:0-3 g0:15-10 b1:0-3 b0:15-10")},
  }};
}

constexpr std::array<Bc6Mode, 14> kBc6Modes = make_bc6_modes();

// Every layout fills the block exactly: header and endpoints take 77 bits
// (then 5 partition bits) with two subsets, 65 with one.
constexpr bool layouts_fill_blocks() {
  for (const Bc6Mode& m : kBc6Modes) {
    // Codes 0 and 1 are the two-bit ones; this has to agree with how decode_bc6h_block reads the
    // code.
    const int mode_bits = m.code < 2 ? 2 : 5;
    if (mode_bits + m.layout.count != (m.two_subsets ? 77 : 65)) return false;
  }
  return true;
}
// Stops the build when a layout string has too many or too few bits. It checks the count only, so
// two bits in the wrong order would still pass.
static_assert(layouts_fill_blocks());

int32_t sign_extend(int32_t v, int bits) {
  const int32_t sign = int32_t(1) << (bits - 1);
  // Higher bits are dropped first, then the sign bit is flipped and subtracted: with 5 bits, 31
  // becomes 15 - 16 = -1 and 15 becomes 31 - 16 = 15.
  v &= (sign << 1) - 1;
  return (v ^ sign) - sign;
}

// Stretches an endpoint of `bits` bits to the 16-bit scale on which the blending is done, or to 15
// bits and a sign when signed.
int32_t unquantize(int32_t v, int bits, bool is_signed) {
  if (!is_signed) {
    // Zero has to stay exactly 0, since the rounding term alone would give 32 at 10 bits. The top
    // value is set to full scale in the same way, and a value between them, such as 512 at 10
    // bits, becomes 32800.
    if (bits >= 15 || v == 0) return v;
    if (v == (1 << bits) - 1) return 0xFFFF;
    return ((v << 16) + 0x8000) >> bits;
  }
  if (bits >= 16) return v;
  // The work is done on the magnitude, so v and -v give mirrored results. At 10 bits -512 and -511
  // both reach the limit and become -0x7FFF.
  const bool negative = v < 0;
  if (negative) v = -v;
  int32_t q;
  if (v == 0) q = 0;
  else if (v >= (1 << (bits - 1)) - 1) q = 0x7FFF;
  else q = ((v << 15) + 0x4000) >> (bits - 1);
  return negative ? -q : q;
}

// An interpolated, unquantized value as the bits of a half.
uint16_t finish_half(int32_t v, bool is_signed) {
  // The factor 31/64 takes the largest input, 0xFFFF, to 0x7BFF, the largest finite half, so the
  // unsigned format can't yield infinity or NaN.
  if (!is_signed) return uint16_t((v * 31) >> 6);
  // Halves store a sign and a magnitude, so a negative value is scaled as positive and then given
  // the sign bit.
  if (v < 0) return uint16_t(0x8000 | (((-v) * 31) >> 5));
  return uint16_t((v * 31) >> 5);
}

// Four of the five-bit codes have no row: 0x13, 0x17, 0x1B and 0x1F. They give null, which the
// caller must handle.
const Bc6Mode* find_bc6_mode(uint32_t code) {
  for (const Bc6Mode& m : kBc6Modes)
    if (m.code == code) return &m;
  return nullptr;
}

}  // namespace

void decode_bc7_block(const uint8_t* block, uint8_t rgba[64]) {
  // This must come before the count of trailing zeros, which is undefined for 0.
  if (block[0] == 0) {
    std::memset(rgba, 0, 64);
    return;
  }
  // The mode is the number of zero bits below the first set one: a first byte of 0x40 is mode 6,
  // and its 7 mode bits are then skipped.
  const int mode_number = __builtin_ctz(block[0]);
  const Bc7Mode& m = kBc7Modes[mode_number];
  BlockBits bits(block);
  bits.read(mode_number + 1);
  const int partition = int(bits.read(m.partition_bits));
  const uint32_t rotation = bits.read(m.rotation_bits);
  const uint32_t selector = bits.read(m.selector_bits);

  uint8_t ep[3][2][4] = {};  // subset, endpoint, channel
  // The block stores all red values first, then green, blue and alpha, so the channel has to be
  // the outer loop.
  for (int c = 0; c < 4; ++c) {
    const int n = c < 3 ? m.colour_bits : m.alpha_bits;
    for (int s = 0; s < m.subsets; ++s)
      for (int e = 0; e < 2; ++e) ep[s][e][c] = uint8_t(bits.read(n));
  }
  uint8_t pbits[3][2] = {};
  if (m.endpoint_pbits)
    for (int s = 0; s < m.subsets; ++s)
      for (int e = 0; e < 2; ++e) pbits[s][e] = uint8_t(bits.read(1));
  if (m.shared_pbits)
    for (int s = 0; s < m.subsets; ++s) pbits[s][0] = pbits[s][1] = uint8_t(bits.read(1));
  const bool has_pbits = m.endpoint_pbits || m.shared_pbits;
  for (int s = 0; s < m.subsets; ++s)
    for (int e = 0; e < 2; ++e)
      for (int c = 0; c < 4; ++c) {
        int n = c < 3 ? m.colour_bits : m.alpha_bits;
        // A mode without alpha bits is opaque. This comes before the p-bit step, which would
        // otherwise build an alpha from the p-bit alone.
        if (n == 0) {
          ep[s][e][c] = 255;
          continue;
        }
        uint32_t v = ep[s][e][c];
        // The p-bit becomes the lowest bit, then the value is widened to 8 bits by repeating its
        // top bits: in mode 0, 15 with p-bit 1 is 31, and 248 | 7 = 255.
        if (has_pbits) v = v << 1 | pbits[s][e], ++n;
        v <<= 8 - n;
        ep[s][e][c] = uint8_t(v | v >> n);
      }

  uint8_t index1[16], index2[16] = {};
  read_indices(bits, m.subsets, partition, m.index_bits, index1);
  // The second index set follows the first and belongs to modes with one subset, so only pixel 0
  // is short by a bit.
  if (m.index2_bits) read_indices(bits, 1, 0, m.index2_bits, index2);
  // With two index sets the selector says which one colour takes.
  const bool swap = selector != 0;
  const uint8_t* colour_index = swap ? index2 : index1;
  const uint8_t* alpha_index = m.index2_bits ? (swap ? index1 : index2) : index1;
  // The weight table must follow the index set chosen above. In mode 4 colour has 2-bit and alpha
  // 3-bit indices, and a selector of 1 exchanges both the indices and their widths.
  const uint8_t* colour_weights = weights(swap ? m.index2_bits : m.index_bits);
  const uint8_t* alpha_weights = weights(m.index2_bits && !swap ? m.index2_bits : m.index_bits);

  for (int p = 0; p < 16; ++p) {
    const int s = subset_of(m.subsets, partition, p);
    uint8_t* px = rgba + 4 * p;
    for (int c = 0; c < 3; ++c) px[c] = bc7_interpolate(ep[s][0][c], ep[s][1][c], colour_weights[colour_index[p]]);
    px[3] = bc7_interpolate(ep[s][0][3], ep[s][1][3], alpha_weights[alpha_index[p]]);
    // Rotation 1, 2 or 3 exchanges alpha with red, green or blue. It comes after blending, because
    // the stored alpha channel has its own precision and indices.
    if (rotation) std::swap(px[3], px[rotation - 1]);
  }
}

void decode_bc6h_block(const uint8_t* block, bool is_signed, uint16_t rgb[48]) {
  BlockBits bits(block);
  uint32_t code = bits.read(2);
  // Low bits 0 and 1 are complete codes; 2 and 3 announce three more bits. Low bits 2 followed by
  // a 1 make 2 | 1 << 2 = 6.
  if (code >= 2) code |= bits.read(3) << 2;
  const Bc6Mode* m = find_bc6_mode(code);
  if (!m) {
    std::memset(rgb, 0, 48 * sizeof(uint16_t));
    return;
  }
  // Four endpoints for each channel, in field_index order. They start at 0 because the bits are
  // ORed in one by one.
  int32_t ep[12] = {};
  for (int i = 0; i < m->layout.count; ++i) {
    const uint8_t d = m->layout.bits[size_t(i)];
    // The entry 0x64, for example, puts the next bit into field 6, green endpoint 2, at bit 4.
    ep[d >> 4] |= int32_t(bits.read(1)) << (d & 15);
  }
  // Five bits reach only the first 32 of the 64 two-subset partitions.
  const int partition = m->two_subsets ? int(bits.read(5)) : 0;
  const int subsets = m->two_subsets ? 2 : 1;
  const int endpoints = subsets * 2;
  const int bits_per = m->endpoint_bits;

  int32_t unq[3][4];  // channel, endpoint
  for (int c = 0; c < 3; ++c) {
    int32_t* e = ep + c * 4;
    // Endpoint 0 has to be final before the loop, since the differences are added to it.
    if (is_signed) e[0] = sign_extend(e[0], bits_per);
    for (int i = 1; i < endpoints; ++i) {
      if (m->transformed) {
        // The sum wraps within the endpoint width: at 10 bits, 1020 plus a difference of 5 gives
        // 1025 & 1023 = 1. A signed format then needs its sign extended again.
        e[i] = (e[0] + sign_extend(e[i], m->delta_bits[c])) & ((1 << bits_per) - 1);
        if (is_signed) e[i] = sign_extend(e[i], bits_per);
      } else if (is_signed) {
        e[i] = sign_extend(e[i], bits_per);
      }
    }
    for (int i = 0; i < endpoints; ++i) unq[c][i] = unquantize(e[i], bits_per, is_signed);
  }

  // Either width ends the block at bit 128: 77 + 5 + 46 with two subsets, 65 + 63 with one.
  const int index_bits = m->two_subsets ? 3 : 4;
  uint8_t index[16];
  read_indices(bits, subsets, partition, index_bits, index);
  const uint8_t* w = weights(index_bits);
  for (int p = 0; p < 16; ++p) {
    const int s = subset_of(subsets, partition, p);
    for (int c = 0; c < 3; ++c) {
      const int32_t a = unq[c][2 * s], b = unq[c][2 * s + 1];
      // Blending happens on the wide integers, and only the result is turned into a half, so the
      // steps follow the half's bit pattern and are not linear in light.
      const int32_t v = ((64 - w[index[p]]) * a + w[index[p]] * b + 32) >> 6;
      rgb[3 * p + c] = finish_half(v, is_signed);
    }
  }
}

}  // namespace velk::image
