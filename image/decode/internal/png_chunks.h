// The one walk over a PNG file's chunks: each step reads a chunk's length
// and type and hands out as much of its data as the file holds; the caller
// decides what a cut chunk means for it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kit/core/byte_reader.h"

namespace velk::image::detail {

inline constexpr size_t kPngSignatureSize = 8;

struct PngChunk {
  size_t offset = 0;              // of its length field
  uint32_t length = 0;            // as declared
  std::span<const uint8_t> type;  // 4 bytes
  std::span<const uint8_t> data;  // what the file holds of the declared data
  std::optional<uint32_t> crc;    // none when the data or the CRC is cut

  bool is(std::string_view t) const { return has_at(type, 0, t); }
  // The data and CRC are all there.
  bool whole() const { return crc.has_value(); }
  // Where the next chunk begins.
  uint64_t end() const { return uint64_t(offset) + 12 + length; }
  // Length, type, data and CRC as stored; whole chunks only.
  std::span<const uint8_t> stored(std::span<const uint8_t> file) const { return file.subspan(offset, 12 + length); }
};

class PngChunks {
 public:
  explicit PngChunks(std::span<const uint8_t> file, size_t offset = kPngSignatureSize) : file_(file), pos_(offset) {}

  // The chunk at the position, the position moved behind it; none when
  // fewer than 8 bytes are left there.
  std::optional<PngChunk> next() {
    if (pos_ > file_.size() || file_.size() - pos_ < 8) return std::nullopt;
    ByteReader r(file_);
    r.seek(pos_);
    PngChunk c;
    c.offset = pos_;
    c.length = r.u32be();
    c.type = *r.take(4);
    c.data = r.rest().first(std::min<size_t>(c.length, r.remaining()));
    r.skip(c.data.size());
    if (c.data.size() == c.length && r.remaining() >= 4) c.crc = r.u32be();
    const uint64_t end = c.end();
    pos_ = end > file_.size() ? file_.size() + 1 : size_t(end);
    return c;
  }

  // Goes back to a chunk handed out before, to read it again.
  void unread(const PngChunk& c) { pos_ = c.offset; }

 private:
  std::span<const uint8_t> file_;
  size_t pos_;
};

}  // namespace velk::image::detail
