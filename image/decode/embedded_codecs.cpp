/*
 * Forwards embedded PNG and JPEG streams to the ordinary codecs, reducing the JPEG header to a
 * stored size.
 */
#include "image/decode/internal/embedded_codecs.h"

#include "image/decode/jpeg.h"
#include "image/decode/png.h"

namespace velk::image::detail {

Result<StoredSize, ImageError> probe_embedded_png(std::span<const uint8_t> stream) { return probe_png_size(stream); }

Result<StoredSize, ImageError> probe_embedded_jpeg(std::span<const uint8_t> stream) {
  auto size = read_jpeg_header(stream);
  if (!size) return Err(std::move(size).error());
  return StoredSize{size->width, size->height};
}

Result<DecodedImage, ImageError> decode_embedded_png(std::span<const uint8_t> stream, const DecodeCall& call) {
  return decode_png(stream, call);
}

// Takes no DecodeCall: the JPEG decoder gets a default target, so the caller's target and context
// have no influence here, unlike in the PNG path.
Result<DecodedImage, ImageError> decode_embedded_jpeg(std::span<const uint8_t> stream) {
  return decompress_jpeg_scaled(stream, DecodeTarget{});
}

}  // namespace velk::image::detail
