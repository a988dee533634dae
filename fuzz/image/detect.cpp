// Detection of arbitrary bytes: no crash, no hang, and detect_with_extension
// agrees with detect_image_format wherever the extension cannot matter.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "image/formats.h"

using velk::image::ImageFormat;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::span<const uint8_t> bytes(data, size);
  const ImageFormat raw = velk::image::detect_image_format(bytes);
  const auto plain = velk::image::detect_with_extension(bytes, std::nullopt);
  if (plain.ok() != (raw != ImageFormat::None)) std::abort();
  if (plain.ok() && *plain != raw) std::abort();
  for (const char* ext : {"nef", "pntg", "mac"}) {
    auto r = velk::image::detect_with_extension(bytes, ext);
    if (r.ok() && *r == ImageFormat::None) std::abort();
  }
  return 0;
}
