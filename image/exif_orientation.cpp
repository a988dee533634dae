/*
 * Finds the orientation tag of an EXIF block by walking its TIFF structure. The format's row
 * locates the block, the byte-order mark decides how later fields load, and the header leads to
 * IFD0 and its 12-byte entries. The field helpers check bounds, so a truncated block ends in
 * orientation 1.
 */
#include "image/exif_orientation.h"

#include <algorithm>

#include "image/decode/jpeg_segments.h"
#include "image/decode/registry.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
std::optional<uint16_t> exif_u16(const ExifView& exif, size_t at) {
  const auto b = exif.bytes;
  // The first test keeps the subtraction from wrapping; a sum of offset and field size could
  // overflow.
  if (at > b.size() || b.size() - at < 2) return std::nullopt;
  return exif.big_endian ? load_u16be(b, at) : load_u16le(b, at);
}

std::optional<uint32_t> exif_u32(const ExifView& exif, size_t at) {
  const auto b = exif.bytes;
  if (at > b.size() || b.size() - at < 4) return std::nullopt;
  return exif.big_endian ? load_u32be(b, at) : load_u32le(b, at);
}

std::optional<uint16_t> exif_short_value(const ExifView& exif, size_t entry_offset) {
  const auto b = exif.bytes;
  // Ten bytes cover tag, type, count and the first two value bytes, where a single SHORT sits
  // inline.
  if (entry_offset > b.size() || b.size() - entry_offset < 10) return std::nullopt;
  if (exif_u16(exif, entry_offset + 2) != 3) return std::nullopt;
  return exif_u16(exif, entry_offset + 8);
}

Orientation exif_block_orientation(std::span<const uint8_t> block) {
  ExifView view{block, false};
  if (has_at(block, 0, "MM"))
    view.big_endian = true;
  else if (!has_at(block, 0, "II"))
    return 1;
  if (exif_u16(view, 2) != 42) return 1;
  const auto ifd = exif_u32(view, 4);
  if (!ifd) return 1;
  const auto count = exif_u16(view, *ifd);
  if (!count) return 1;
  for (uint64_t i = 0, entry = uint64_t(*ifd) + 2; i < *count; ++i, entry += 12) {
    if (entry + 2 > block.size()) continue;
    if (exif_u16(view, size_t(entry)) != kExifOrientationTag) continue;
    const auto value = exif_short_value(view, size_t(entry));
    // The first orientation entry decides: a wrong type or a value such as 9 gives 1 without
    // searching on.
    return value && *value >= 1 && *value <= 8 ? static_cast<Orientation>(*value) : 1;
  }
  return 1;
}

std::span<const uint8_t> exif_without_prefix(std::span<const uint8_t> data) {
  return has_at(data, 0, kJpegExifId) ? data.subspan(kJpegExifId.size()) : data;
}

Orientation read_exif_orientation(std::span<const uint8_t> file, ImageFormat format) {
  const ExifBlockFn exif = format_row(format).exif;
  if (!exif) return 1;
  const auto block = exif(file);
  return block ? exif_block_orientation(*block) : 1;
}

}  // namespace velk::image
