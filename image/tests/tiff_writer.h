// Writes small classic TIFF files for tests: data blobs, then directories of
// tags of any type (values inline when they fit), chained in order.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velk::image::test {

namespace tiff_type {
inline constexpr uint16_t kByte = 1, kAscii = 2, kShort = 3, kLong = 4, kRational = 5, kUndefined = 7, kFloat = 11;
}

// The values are plain integers; the type alone decides how many bytes each one takes when add_ifd
// writes it, and higher bits are dropped.
struct TiffTestTag {
  uint16_t tag;
  uint16_t type;
  std::vector<uint64_t> values;  // RATIONAL: numerator, denominator pairs; FLOAT: bit patterns
};

inline TiffTestTag short_tag(uint16_t tag, std::vector<uint64_t> values) {
  return {tag, tiff_type::kShort, std::move(values)};
}
inline TiffTestTag long_tag(uint16_t tag, std::vector<uint64_t> values) {
  return {tag, tiff_type::kLong, std::move(values)};
}
// Rationals of n/1000 each.
inline TiffTestTag rational_tag(uint16_t tag, std::vector<double> values) {
  // Adding 0.5 before the cast rounds to the nearest thousandth: 2.54 becomes 2540/1000. Negative
  // values do not fit the unsigned pair.
  std::vector<uint64_t> pairs;
  for (double v : values) pairs.insert(pairs.end(), {uint64_t(v * 1000 + 0.5), 1000});
  return {tag, tiff_type::kRational, std::move(pairs)};
}

// Add blobs first, since their returned offsets go into the tags of a later directory. link_ is
// the position of the 4-byte field that the next directory's offset must fill, at first the one in
// the header.
class TiffWriter {
 public:
  explicit TiffWriter(bool big_endian = false) : be_(big_endian) {
    bytes_ = {uint8_t(be_ ? 'M' : 'I'), uint8_t(be_ ? 'M' : 'I'), 0, 0, 0, 0, 0, 0};
    put(2, 42, 2);
  }

  // Appends bytes; returns their offset.
  uint64_t add_blob(std::span<const uint8_t> blob) {
    align();
    const uint64_t at = bytes_.size();
    bytes_.insert(bytes_.end(), blob.begin(), blob.end());
    return at;
  }

  // Appends a directory linked from the previous one (or the header).
  uint64_t add_ifd(const std::vector<TiffTestTag>& tags) {
    align();
    const size_t at = bytes_.size();
    // A 2-byte count, 12 bytes an entry and a 4-byte link: two tags take 30 bytes. The zeroed link
    // ends the chain unless another directory follows.
    const size_t end = at + 2 + tags.size() * 12 + 4;
    bytes_.resize(end, 0);
    put(at, tags.size(), 2);
    for (size_t i = 0; i < tags.size(); ++i) {
      const TiffTestTag& t = tags[i];
      const size_t e = at + 2 + i * 12;
      const size_t size = element_size(t.type);
      const size_t count = t.type == tiff_type::kRational ? t.values.size() / 2 : t.values.size();
      put(e, t.tag, 2);
      put(e + 2, t.type, 2);
      put(e + 4, count, 4);
      size_t value_at = e + 8;
      // Three SHORTs (6 bytes) go behind the directory and the entry holds their offset; two (4
      // bytes) stay in the entry.
      if (count * size > 4) {
        align();
        value_at = bytes_.size();
        bytes_.resize(value_at + count * size, 0);
        put(e + 8, value_at, 4);
      }
      const size_t each = t.type == tiff_type::kRational ? 4 : size;
      for (size_t k = 0; k < t.values.size(); ++k) put(value_at + k * each, t.values[k], each);
    }
    put(link_, at, 4);
    // Out-of-line values may follow the directory, so the link is found from end, not from the end
    // of the buffer.
    link_ = end - 4;
    return at;
  }

  const std::vector<uint8_t>& bytes() const { return bytes_; }
  std::vector<uint8_t>& bytes() { return bytes_; }

 private:
  static size_t element_size(uint16_t type) {
    switch (type) {
      case tiff_type::kShort: return 2;
      case tiff_type::kLong: case tiff_type::kFloat: return 4;
      case tiff_type::kRational: return 8;
      default: return 1;
    }
  }
  void align() {
    if (bytes_.size() & 1) bytes_.push_back(0);
  }
  void put(size_t at, uint64_t v, size_t width) {
    // Overwrites bytes that must already exist. 42 in two bytes is 00 2A big-endian and 2A 00
    // little-endian.
    for (size_t i = 0; i < width; ++i) bytes_[at + i] = uint8_t(v >> (8 * (be_ ? width - 1 - i : i)));
  }

  bool be_;
  std::vector<uint8_t> bytes_;
  size_t link_ = 4;
};

inline uint64_t float_bits(float f) { return std::bit_cast<uint32_t>(f); }

}  // namespace velk::image::test
