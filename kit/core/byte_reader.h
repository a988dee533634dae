// ByteReader: bounds-checked reads of a borrowed byte buffer, the one way
// parsers read file data. A read past the end fails instead of running over:
// it returns 0 (or an empty optional) and leaves the reader failed, so a
// parser reads a whole header like the format's description and checks once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace velk {

class ByteReader {
 public:
  ByteReader() = default;
  explicit ByteReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  ByteReader(const uint8_t* data, size_t size) : bytes_(data, size) {}

  // False once any read has run past the end.
  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }

  size_t position() const { return pos_; }
  size_t size() const { return bytes_.size(); }
  size_t remaining() const { return bytes_.size() - pos_; }
  bool at_end() const { return pos_ == bytes_.size(); }
  std::span<const uint8_t> bytes() const { return bytes_; }
  std::span<const uint8_t> rest() const { return bytes_.subspan(pos_); }

  // Moves to an absolute offset; past the end fails.
  bool seek(size_t offset) {
    if (offset > bytes_.size()) return fail();
    pos_ = offset;
    return true;
  }
  bool skip(size_t n) {
    if (n > remaining()) return fail();
    pos_ += n;
    return true;
  }

  // The next n bytes, or nothing (and failed) when fewer remain.
  std::optional<std::span<const uint8_t>> take(size_t n) {
    if (n > remaining()) {
      fail();
      return std::nullopt;
    }
    auto out = bytes_.subspan(pos_, n);
    pos_ += n;
    return out;
  }
  // True, and consumed, when the next bytes equal `tag`.
  bool match(std::string_view tag) {
    if (tag.size() > remaining()) return false;
    for (size_t i = 0; i < tag.size(); ++i)
      if (bytes_[pos_ + i] != static_cast<uint8_t>(tag[i])) return false;
    pos_ += tag.size();
    return true;
  }

  uint8_t u8() { return static_cast<uint8_t>(read_le(1)); }
  uint16_t u16le() { return static_cast<uint16_t>(read_le(2)); }
  uint32_t u32le() { return static_cast<uint32_t>(read_le(4)); }
  uint64_t u64le() { return read_le(8); }
  uint16_t u16be() { return static_cast<uint16_t>(read_be(2)); }
  uint32_t u32be() { return static_cast<uint32_t>(read_be(4)); }
  uint64_t u64be() { return read_be(8); }
  uint16_t u16(bool big_endian) { return big_endian ? u16be() : u16le(); }
  uint32_t u32(bool big_endian) { return big_endian ? u32be() : u32le(); }
  uint64_t u64(bool big_endian) { return big_endian ? u64be() : u64le(); }
  // Reads an unsigned little- or big-endian integer of 1 to 8 bytes.
  uint64_t uint_le(size_t width) { return read_le(width); }
  uint64_t uint_be(size_t width) { return read_be(width); }

 private:
  bool fail() {
    failed_ = true;
    pos_ = bytes_.size();
    return false;
  }
  uint64_t read_le(size_t width) {
    if (width > remaining()) return fail(), 0;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v |= uint64_t(bytes_[pos_ + i]) << (8 * i);
    pos_ += width;
    return v;
  }
  uint64_t read_be(size_t width) {
    if (width > remaining()) return fail(), 0;
    uint64_t v = 0;
    for (size_t i = 0; i < width; ++i) v = (v << 8) | bytes_[pos_ + i];
    pos_ += width;
    return v;
  }

  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

// Reads at an absolute offset without a reader; 0 when out of range.
inline uint16_t load_u16le(std::span<const uint8_t> b, size_t at) {
  return at <= b.size() && b.size() - at >= 2 ? uint16_t(b[at] | b[at + 1] << 8) : 0;
}
inline uint32_t load_u32le(std::span<const uint8_t> b, size_t at) {
  return at <= b.size() && b.size() - at >= 4
             ? uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24
             : 0;
}
inline uint16_t load_u16be(std::span<const uint8_t> b, size_t at) {
  return at <= b.size() && b.size() - at >= 2 ? uint16_t(b[at] << 8 | b[at + 1]) : 0;
}
inline uint32_t load_u32be(std::span<const uint8_t> b, size_t at) {
  return at <= b.size() && b.size() - at >= 4
             ? uint32_t(b[at]) << 24 | uint32_t(b[at + 1]) << 16 | uint32_t(b[at + 2]) << 8 | uint32_t(b[at + 3])
             : 0;
}

// True when `bytes` holds `tag` at `offset`; false when it would run past the
// end.
inline bool has_at(std::span<const uint8_t> bytes, size_t offset, std::span<const uint8_t> tag) {
  if (offset > bytes.size() || bytes.size() - offset < tag.size()) return false;
  for (size_t i = 0; i < tag.size(); ++i)
    if (bytes[offset + i] != tag[i]) return false;
  return true;
}
inline bool has_at(std::span<const uint8_t> bytes, size_t offset, std::string_view tag) {
  return has_at(bytes, offset, std::span(reinterpret_cast<const uint8_t*>(tag.data()), tag.size()));
}

}  // namespace velk
