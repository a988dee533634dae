// The embedded JPEG search over arbitrary bytes: it ends, and any range it
// gives lies in the file, starts FF D8 and has a readable JPEG header.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/decode/camera_raw.h"
#include "image/decode/jpeg.h"

using namespace velk::image;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const auto range = find_raw_preview(bytes);
  if (!range) return 0;
  if (range->length < 2 || range->start > size || range->length > size - range->start) std::abort();
  const auto jpeg = bytes.subspan(size_t(range->start), size_t(range->length));
  if (jpeg[0] != 0xFF || jpeg[1] != 0xD8) std::abort();
  if (!read_jpeg_header(jpeg)) std::abort();
  return 0;
}
