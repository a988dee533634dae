/*
 * Finds the orientation of an encoded file by taking the EXIF block through the function in its
 * format's row and walking IFD0 for one tag; every failure on the way ends in 1. The
 * bounds-checked field readers here also serve other EXIF code.
 */
#include "image/decode/exif_orientation.h"

#include <algorithm>

#include "image/decode/jpeg_segments.h"
#include "image/decode/registry.h"
#include "image/decode/tiff_ifd.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
std::optional<uint16_t> exif_u16(const ExifView& exif, size_t at) {
  const auto b = exif.bytes;
  // The offset is tested first, since the unsigned subtraction would wrap for one past the end.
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
  // Ten bytes cover the tag (2), type (2), count (4) and the 2-byte value at offset 8.
  if (entry_offset > b.size() || b.size() - entry_offset < 10) return std::nullopt;
  if (exif_u16(exif, entry_offset + 2) != 3) return std::nullopt;
  return exif_u16(exif, entry_offset + 8);
}

Orientation exif_block_orientation(std::span<const uint8_t> block) {
  const auto layout = tiff_layout(block);
  if (!layout || layout->offset_width != 4) return 1;  // classic TIFF structure only
  const auto ifd0 = tiff_ifd_offsets(*layout, 1);
  if (ifd0.empty()) return 1;
  std::optional<TiffEntry> found;
  tiff_visit_ifd(*layout, ifd0.front(), [&](const TiffEntry& e) {
    // Returning true continues the walk; the first match ends it, so later duplicates are ignored.
    if (e.tag != kExifOrientationTag) return true;
    found = e;
    return false;
  });
  if (!found || found->type != 3) return 1;  // SHORT
  const auto value = tiff_first_value(*layout, *found);
  // Values outside 1 to 8 count as absent: 0 or 9 gives 1.
  return value && *value >= 1 && *value <= 8 ? static_cast<Orientation>(*value) : 1;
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
