// A stream's bytes to a 64-pixel thumbnail: any image format the library
// reads, or an archive (zip, 7z, RAR, tar) through its temporary copy. Every
// input decodes or fails with an error; the copy is always removed.
#include <cstddef>
#include <cstdint>
#include <span>

#include "thumbs/core/thumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto thumbnail = velk::thumbs::decode_thumbnail_bytes("fuzz.cbz", std::span<const uint8_t>(data, size), 64);
  if (thumbnail && (thumbnail->image.stored_width > 64 || thumbnail->image.stored_height > 64)) __builtin_trap();
  return 0;
}
