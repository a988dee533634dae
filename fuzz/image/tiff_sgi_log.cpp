// SGI LogL and LogLuv chunks over arbitrary bytes: byte 0 picks run-length
// LogL, run-length LogLuv or LogLuv24, bytes 1-2 the width, byte 3 the rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/decode/tiff_codecs.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  const uint64_t width = 1 + ((uint32_t(data[1]) << 8 | data[2]) & 0x3FF), rows = 1 + data[3] % 64;
  const std::span<const uint8_t> chunk(data + 4, size - 4);
  const int mode = data[0] % 4;
  if (mode < 2) {
    const auto out = decode_sgi_log_rle(chunk, width, rows, mode == 1);
    if (out && out->size() != width * rows * (mode == 1 ? 3 : 1)) std::abort();
  } else {
    const auto out = decode_sgi_log24(chunk, width * rows, mode == 3);
    if (out && out->size() != width * rows * (mode == 3 ? 1 : 3)) std::abort();
  }
  return 0;
}
