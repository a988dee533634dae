// The bit streams of BasisLZ: bits taken from the low end of each byte first,
// and the canonical Huffman tables (codes up to 16 bits, sent as code lengths
// that are themselves Huffman coded) its codebooks and slices use.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace velk::image::basis {

class LsbBitReader {
 public:
  explicit LsbBitReader(std::span<const uint8_t> bytes) : bytes_(bytes), end_(uint64_t(bytes.size()) * 8) {}

  // False once more bits were taken than the stream holds.
  bool ok() const { return pos_ <= end_; }

  // The next n (at most 32) bits, zeros past the end; nothing is consumed.
  uint32_t peek(uint32_t n) const {
    const size_t byte = size_t(pos_ >> 3);
    uint64_t window = 0;
    for (size_t i = 0; i < 5 && byte + i < bytes_.size(); ++i) window |= uint64_t(bytes_[byte + i]) << (8 * i);
    window >>= pos_ & 7;
    return n == 32 ? uint32_t(window) : uint32_t(window & ((uint64_t(1) << n) - 1));
  }
  void consume(uint32_t n) { pos_ += n; }
  uint32_t bits(uint32_t n) {
    const uint32_t v = peek(n);
    consume(n);
    return v;
  }
  // A number sent in chunks of `chunk_bits`, each followed by a bit that says
  // whether another chunk follows; false past 32 bits.
  bool vlc(uint32_t chunk_bits, uint32_t& value);

 private:
  std::span<const uint8_t> bytes_;
  uint64_t pos_ = 0;
  uint64_t end_;
};

inline constexpr uint32_t kMaxCodeSize = 16;
inline constexpr uint32_t kMaxSymbols = 1u << 14;

class HuffmanTable {
 public:
  // From one code length per symbol (0 = unused); false when the lengths
  // claim more codes than 16 bits hold.
  bool build(std::span<const uint8_t> code_sizes);
  bool empty() const { return sorted_.empty(); }
  // The next symbol, or -1 for a code the table lacks.
  int32_t decode(LsbBitReader& bits) const;

 private:
  static constexpr uint32_t kFastBits = 10;
  // Symbol << 5 | length for codes of up to kFastBits bits; 0 reads slowly.
  std::array<uint32_t, 1u << kFastBits> fast_{};
  std::array<uint32_t, kMaxCodeSize + 1> first_{}, count_{}, offset_{};
  std::vector<uint16_t> sorted_;
};

// A table as the stream sends it; false on any malformed length.
bool read_huffman_table(LsbBitReader& bits, HuffmanTable& table);

}  // namespace velk::image::basis
