// A stream's bytes to a 64-pixel thumbnail: any image format the library
// reads, or an archive (zip, 7z, RAR, tar) through its temporary copy. Every
// input decodes or fails with an error; the copy is always removed. The same
// bytes are also judged as the head of a longer source, and read as a
// source in small reads.
#include <cstddef>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <span>

#include "thumbs/core/source.h"
#include "thumbs/core/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  (void)velk::thumbs::may_hold_thumbnail(bytes, size + (size ? data[0] : 1) * 4096);
  size_t at = 0;
  auto read = velk::thumbs::read_source(size, uint64_t(1) << 30, 7, [&](std::span<uint8_t> into) {
    const size_t n = std::min(into.size(), size - at);
    std::memcpy(into.data(), data + at, n);
    at += n;
    return std::optional<size_t>(n);
  });
  if (read && (read->size() != size || (size && std::memcmp(read->data(), data, size) != 0))) __builtin_trap();
  auto thumbnail = velk::thumbs::decode_thumbnail_bytes("fuzz.cbz", bytes, 64);
  if (thumbnail && (thumbnail->image.stored_width > 64 || thumbnail->image.stored_height > 64)) __builtin_trap();
  return 0;
}
