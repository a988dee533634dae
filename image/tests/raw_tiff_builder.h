// Builds TIFF-structured camera RAW files for tests: blobs, directories with
// integer tags (values inline when they fit, else after the directory), the
// directory chain and SubIFD links, in either byte order, classic or BigTIFF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace velk::image::test {

inline constexpr uint16_t kShort = 3, kLong = 4, kLong8 = 16;

struct RawTag {
  uint16_t tag;
  uint16_t type;
  std::vector<uint64_t> values;
};

class RawTiffBuilder {
 public:
  explicit RawTiffBuilder(bool bigtiff = false, bool big_endian = false) : big_(bigtiff), be_(big_endian) {
    bytes.assign(big_ ? 16 : 8, 0);
    bytes[0] = bytes[1] = be_ ? 'M' : 'I';
    put(2, big_ ? 43 : 42, 2);
    if (big_) put(4, 8, 2);
  }

  // Appends bytes at an even offset; returns that offset.
  uint64_t add_blob(std::span<const uint8_t> blob) {
    if (bytes.size() & 1) bytes.push_back(0);
    const size_t at = bytes.size();
    bytes.insert(bytes.end(), blob.begin(), blob.end());
    return at;
  }

  // Appends a directory with no next link; returns its offset.
  uint64_t add_ifd(const std::vector<RawTag>& tags) {
    const size_t w = offset_width(), cw = big_ ? 8 : 2, es = big_ ? 20 : 12;
    const size_t at = aligned_end();
    const size_t next = at + cw + tags.size() * es;
    bytes.resize(next + w, 0);
    put(at, tags.size(), cw);
    for (size_t i = 0; i < tags.size(); ++i) {
      const RawTag& t = tags[i];
      const size_t e = at + cw + i * es, elem = elem_size(t.type), field = e + 4 + w;
      put(e, t.tag, 2);
      put(e + 2, t.type, 2);
      put(e + 4, t.values.size(), w);
      size_t value_at = field;
      if (t.values.size() * elem > w) {
        value_at = aligned_end();
        put(field, value_at, w);
      }
      for (size_t k = 0; k < t.values.size(); ++k) put(value_at + k * elem, t.values[k], elem);
    }
    next_field_[at] = next;
    return at;
  }

  void set_first(uint64_t ifd) { put(big_ ? 8 : 4, ifd, offset_width()); }
  void set_next(uint64_t ifd, uint64_t next) { put(next_field_.at(ifd), next, offset_width()); }

  void put(size_t at, uint64_t v, size_t width) {
    if (bytes.size() < at + width) bytes.resize(at + width, 0);
    for (size_t i = 0; i < width; ++i) bytes[at + i] = uint8_t(v >> (8 * (be_ ? width - 1 - i : i)));
  }

  std::vector<uint8_t> bytes;

 private:
  size_t offset_width() const { return big_ ? 8 : 4; }
  size_t aligned_end() const { return bytes.size() + (bytes.size() & 1); }
  static size_t elem_size(uint16_t type) { return type == kShort ? 2 : type == kLong8 ? 8 : 4; }

  bool big_, be_;
  std::map<uint64_t, size_t> next_field_;
};

// A camera RAW file the way cameras lay one out: IFD0 a small uncompressed
// RGB image (a reduced image) that also points at `thumbnail` through tags
// 513/514, and a SubIFD holding `large` as its single JPEG strip.
inline std::vector<uint8_t> synthetic_raw(std::span<const uint8_t> thumbnail, uint32_t thumb_w, uint32_t thumb_h,
                                          std::span<const uint8_t> large, uint32_t large_w, uint32_t large_h,
                                          bool bigtiff = false, bool big_endian = false) {
  RawTiffBuilder b(bigtiff, big_endian);
  const uint16_t off = bigtiff ? kLong8 : kLong;
  const std::vector<uint8_t> rgb(size_t(thumb_w) * thumb_h * 3, 0x80);
  const uint64_t rgb_at = b.add_blob(rgb), thumb_at = b.add_blob(thumbnail), large_at = b.add_blob(large);
  const uint64_t sub = b.add_ifd({{254, kLong, {0}},
                                  {256, kLong, {large_w}},
                                  {257, kLong, {large_h}},
                                  {258, kShort, {8, 8, 8}},
                                  {259, kShort, {7}},
                                  {262, kShort, {6}},
                                  {273, off, {large_at}},
                                  {277, kShort, {3}},
                                  {278, kLong, {large_h}},
                                  {279, off, {large.size()}}});
  const uint64_t ifd0 = b.add_ifd({{254, kLong, {1}},
                                   {256, kLong, {thumb_w}},
                                   {257, kLong, {thumb_h}},
                                   {258, kShort, {8, 8, 8}},
                                   {259, kShort, {1}},
                                   {262, kShort, {2}},
                                   {273, off, {rgb_at}},
                                   {277, kShort, {3}},
                                   {278, kLong, {thumb_h}},
                                   {279, off, {rgb.size()}},
                                   {284, kShort, {1}},
                                   {330, off, {sub}},
                                   {513, off, {thumb_at}},
                                   {514, off, {thumbnail.size()}}});
  b.set_first(ifd0);
  return std::move(b.bytes);
}

}  // namespace velk::image::test
