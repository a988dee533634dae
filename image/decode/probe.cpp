/*
 * Answers how large a page will be displayed without decoding its pixels. probe_image detects the
 * format, reads the orientation, then gets the checked stored size and swaps its sides if needed.
 */
#include "image/probe.h"

#include "image/decode/dispatch.h"
#include "image/decode/exif_orientation.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

}  // namespace

Result<StoredSize, ImageError> probe_by_format(Span bytes, ImageFormat format, uint64_t page_index) {
  VELK_TRY_ASSIGN(const StoredSize size, run_format_probe(format, bytes, page_index));
  VELK_TRY(check_declared_size(size.width, size.height));
  return size;
}

Orientation read_orientation(Span bytes, ImageFormat format, uint64_t page_index, bool exif_orientation) {
  // The switch comes first, so turning it off also bypasses a format's own orientation function.
  if (!exif_orientation) return 1;
  const FormatRow& row = format_row(format);
  // A format's own reader takes precedence over the general EXIF lookup.
  if (row.orientation) return row.orientation(bytes, page_index);
  return read_exif_orientation(bytes, format);
}

std::optional<std::string_view> decode_extension(const DecodeOptions& options) {
  const std::string_view ext = options.extension_text();
  if (ext.empty() || !is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

Result<ImageProbe, ImageError> probe_image(Span bytes, const DecodeOptions& options) {
  VELK_TRY_ASSIGN(const ImageFormat format, detect_with_extension(bytes, decode_extension(options)));
  const uint64_t page = options.page.value_or(0);
  const Orientation o = read_orientation(bytes, format, page);
  VELK_TRY_ASSIGN(const StoredSize size, probe_by_format(bytes, format, page));
  // Orientations from 5 up include a quarter turn: 4000 x 3000 stored becomes 3000 x 4000.
  if (o >= 5) return ImageProbe{size.height, size.width};
  return ImageProbe{size.width, size.height};
}

}  // namespace velk::image
