// ThunderScan chunks over arbitrary bytes: bytes 0-1 give the width, byte 2
// the rows; the output always holds the chunk's rows.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/decode/tiff_codecs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  const uint64_t width = 1 + ((uint32_t(data[0]) << 8 | data[1]) & 0xFFF), rows = 1 + data[2];
  const auto out = velk::image::decode_thunderscan({data + 3, size - 3}, width, rows);
  if (out.size() != (width + 1) / 2 * rows) std::abort();
  return 0;
}
