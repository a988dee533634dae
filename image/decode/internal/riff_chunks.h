// The one walk over a RIFF file's chunks (WebP): each step hands out a chunk
// whose data the file holds whole and moves behind its pad byte.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "kit/core/byte_reader.h"

namespace velk::image::detail {

inline constexpr size_t kRiffHeaderSize = 12;  // "RIFF", size, form type

struct RiffChunk {
  std::span<const uint8_t> fourcc;
  std::span<const uint8_t> data;

  bool is(std::string_view code) const { return has_at(fourcc, 0, code); }
};

class RiffChunks {
 public:
  explicit RiffChunks(std::span<const uint8_t> file) : reader_(file) { reader_.seek(kRiffHeaderSize); }

  // The next chunk; none at the end of the file or when a chunk's data runs
  // past it.
  std::optional<RiffChunk> next() {
    if (!reader_ || reader_.remaining() < 8) return std::nullopt;
    RiffChunk c;
    c.fourcc = *reader_.take(4);
    const uint32_t size = reader_.u32le();
    const auto data = reader_.take(size);
    if (!data) return std::nullopt;
    c.data = *data;
    if (size % 2 == 1) reader_.skip(std::min<size_t>(1, reader_.remaining()));
    return c;
  }

 private:
  ByteReader reader_;
};

}  // namespace velk::image::detail
