// The fax code tables of ITU-T T.4 (white and black run codes, the
// two-dimensional mode codes) as direct lookups on 13 peeked bits, and the
// run reader shared by the TIFF fax decoder and BMP's Huffman compression.
#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace velk::image {

inline constexpr int kFaxPeekBits = 13;
inline constexpr size_t kFaxTableSize = size_t(1) << kFaxPeekBits;

struct FaxRunEntry {
  bool valid = false;
  uint16_t run = 0;
  uint8_t length = 0;  // code length in bits
};

enum class FaxMode : uint8_t { Pass = 0, Horizontal = 1, Vertical = 2, ExtensionOrEol = 3, Invalid = 255 };

struct FaxModeEntry {
  FaxMode kind = FaxMode::Invalid;
  int8_t offset = 0;   // vertical modes: -3..3
  uint8_t length = 0;
};

using FaxRunTable = std::array<FaxRunEntry, kFaxTableSize>;

struct FaxCodeTables {
  FaxRunTable white;
  FaxRunTable black;
  std::array<FaxModeEntry, kFaxTableSize> modes;
};

// Built once per process on first use; read-only afterwards.
const FaxCodeTables& fax_code_tables();

// Bits most-significant first; bits past the end read as 0.
struct FaxBitReader {
  std::span<const uint8_t> bytes;
  uint64_t position = 0;  // in bits

  uint64_t bits_left() const {
    const uint64_t total = uint64_t(bytes.size()) * 8;
    return position < total ? total - position : 0;
  }
  uint32_t peek(int count) const;  // count 1..32
};

struct FaxRun {
  bool ok = false;
  uint32_t run = 0;  // the total read, also on failure
};

// One run: make-up codes (64 and more) until a terminating code (below 64).
// Fails at an invalid code or one longer than the bits left.
FaxRun ccitt_read_run(FaxBitReader& reader, const FaxRunTable& table);

}  // namespace velk::image
