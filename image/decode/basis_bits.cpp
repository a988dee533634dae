/*
 * Reads Huffman tables and variable-length integers from a bit stream whose first bit is the
 * lowest. A stored table is itself compressed: read_huffman_table builds a small table for the
 * code lengths, decodes the real lengths with it, and builds the caller's table from those. A
 * table must be built before it decodes, and an empty one builds successfully but matches no code.
 */
#include "image/decode/internal/basis_bits.h"

namespace velk::image::basis {

// Each group holds chunk_bits of value under one continuation bit, lowest group first. With
// chunk_bits 4, the groups 19 and 2 give 3 + (2 << 4) = 35.
bool LsbBitReader::vlc(uint32_t chunk_bits, uint32_t& value) {
  const uint32_t more = 1u << chunk_bits;
  uint64_t v = 0;
  for (uint32_t shift = 0;; shift += chunk_bits) {
    if (shift >= 32 || !ok()) return false;
    const uint32_t s = bits(chunk_bits + 1);
    v |= uint64_t(s & (more - 1)) << shift;
    if (!(s & more)) break;
  }
  // The last group may reach past bit 31, so the sum is kept in 64 bits and checked here.
  if (v > UINT32_MAX) return false;
  value = uint32_t(v);
  return ok();
}

bool HuffmanTable::build(std::span<const uint8_t> code_sizes) {
  fast_.fill(0);
  first_.fill(0), count_.fill(0), offset_.fill(0);
  sorted_.clear();
  for (uint8_t s : code_sizes) {
    if (s > kMaxCodeSize) return false;
    if (s) ++count_[s];
  }
  // Canonical codes: shorter codes first, symbols in order within a length.
  uint32_t code = 0, used = 0;
  // Lengths {2, 1, 2} give symbol 1 the code 0, symbol 0 the code 10 and symbol 2 the code 11.
  // Lengths that ask for more codes than fit are refused; unused codes are allowed, so decode can
  // still fail.
  for (uint32_t len = 1; len <= kMaxCodeSize; ++len) {
    code = (code + (len > 1 ? count_[len - 1] : 0)) << (len > 1 ? 1 : 0);
    first_[len] = code;
    offset_[len] = used;
    used += count_[len];
    if (count_[len] && code + count_[len] > (1u << len)) return false;
  }
  sorted_.resize(used);
  std::array<uint32_t, kMaxCodeSize + 1> next = offset_;
  for (size_t sym = 0; sym < code_sizes.size(); ++sym) {
    const uint32_t len = code_sizes[sym];
    if (!len) continue;
    const uint32_t index = next[len]++;
    sorted_[index] = uint16_t(sym);
    if (len > kFastBits) continue;
    // The stream sends a code's top bit first, into the low end of the window.
    const uint32_t c = first_[len] + (index - offset_[len]);
    uint32_t reversed = 0;
    for (uint32_t b = 0; b < len; ++b) reversed |= ((c >> b) & 1) << (len - 1 - b);
    // Every window whose low bits equal the code gets the same entry, whatever bits follow. The
    // length sits in the low five bits: symbol 3 with length 4 is stored as 100. A real entry is
    // never 0, so 0 sends decode to the slow path.
    for (uint32_t fill = reversed; fill < (1u << kFastBits); fill += 1u << len) fast_[fill] = uint32_t(sym) << 5 | len;
  }
  return true;
}

int32_t HuffmanTable::decode(LsbBitReader& bits) const {
  const uint32_t window = bits.peek(kMaxCodeSize);
  if (const uint32_t e = fast_[window & ((1u << kFastBits) - 1)]) {
    bits.consume(e & 31);
    return int32_t(e >> 5);
  }
  uint32_t code = 0;
  // Longer codes are rebuilt one bit at a time until the value falls within the range of codes of
  // that length.
  for (uint32_t len = 1; len <= kMaxCodeSize; ++len) {
    code = code << 1 | ((window >> (len - 1)) & 1);
    if (count_[len] && code >= first_[len] && code - first_[len] < count_[len]) {
      bits.consume(len);
      return sorted_[offset_[len] + code - first_[len]];
    }
  }
  return -1;
}

namespace {

constexpr uint32_t kCodeLengthCodes = 21;
constexpr uint8_t kCodeLengthOrder[kCodeLengthCodes] = {17, 18, 19, 20, 0,  8, 7,  9, 6,  10, 5,
                                                        11, 4,  12, 3,  13, 2, 14, 1, 15, 16};
enum : int32_t { kSmallZeroRun = 17, kBigZeroRun = 18, kSmallRepeat = 19, kBigRepeat = 20 };

}  // namespace

bool read_huffman_table(LsbBitReader& bits, HuffmanTable& table) {
  const uint32_t total = bits.bits(14);
  if (total == 0) return table.build({}) && bits.ok();
  const uint32_t length_codes = bits.bits(5);
  if (length_codes < 1 || length_codes > kCodeLengthCodes) return false;
  uint8_t length_sizes[kCodeLengthCodes] = {};
  for (uint32_t i = 0; i < length_codes; ++i) length_sizes[kCodeLengthOrder[i]] = uint8_t(bits.bits(3));
  HuffmanTable lengths;
  if (!bits.ok() || !lengths.build(length_sizes)) return false;

  std::vector<uint8_t> sizes(total, 0);
  uint32_t at = 0;
  while (at < total) {
    const int32_t c = lengths.decode(bits);
    if (c < 0 || !bits.ok()) return false;
    if (c <= 16) {
      sizes[at++] = uint8_t(c);
      continue;
    }
    uint32_t run = 0;
    uint8_t value = 0;
    switch (c) {
      case kSmallZeroRun:
        run = bits.bits(3) + 3;
        break;
      case kBigZeroRun:
        run = bits.bits(7) + 11;
        break;
      default:
        // A repeat copies the previous length, so it cannot come first or follow a zero; zeros
        // have their own runs.
        if (at == 0 || sizes[at - 1] == 0) return false;
        value = sizes[at - 1];
        run = c == kSmallRepeat ? bits.bits(2) + 3 : bits.bits(7) + 7;
        break;
    }
    // A run past the last symbol fails the table instead of being cut short.
    if (run > total - at) return false;
    for (uint32_t i = 0; i < run; ++i) sizes[at++] = value;
  }
  return bits.ok() && table.build(sizes);
}

}  // namespace velk::image::basis
