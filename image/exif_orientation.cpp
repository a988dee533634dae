#include "image/exif_orientation.h"

#include <algorithm>

#include "image/decode/registry.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

bool starts_with(std::span<const uint8_t> bytes, std::string_view prefix) {
  return bytes.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), bytes.begin(), [](char c, uint8_t b) { return uint8_t(c) == b; });
}

}  // namespace

std::vector<std::span<const uint8_t>> jpeg_find_segments(std::span<const uint8_t> file, uint8_t marker,
                                                         std::string_view identifier) {
  std::vector<std::span<const uint8_t>> found;
  if (file.size() < 6) return found;
  size_t pos = 2;  // behind the start-of-image marker
  while (file.size() - pos >= 4) {
    if (file[pos] != 0xFF) break;
    const uint8_t m = file[pos + 1];
    if (m == 0xD9 || m == 0xDA) break;  // end of image, start of scan
    if (m == 0xFF) {                    // fill byte
      pos += 1;
      continue;
    }
    if (m == 0x01 || (m >= 0xD0 && m <= 0xD7)) {  // no length
      pos += 2;
      continue;
    }
    const size_t length = load_u16be(file, pos + 2);
    if (length < 2 || length > file.size() - pos - 2) break;
    const auto payload = file.subspan(pos + 4, length - 2);
    if (m == marker && starts_with(payload, identifier)) found.push_back(payload.subspan(identifier.size()));
    pos += 2 + length;
  }
  return found;
}

bool jpeg_has_adobe_segment(std::span<const uint8_t> file) {
  return !jpeg_find_segments(file, kJpegApp14, kJpegAdobeId).empty();
}

std::optional<std::span<const uint8_t>> webp_find_exif(std::span<const uint8_t> file) {
  if (file.size() < 20) return std::nullopt;
  size_t pos = 12;
  while (file.size() - pos >= 8) {
    const auto code = file.subspan(pos, 4);
    const uint32_t size = load_u32le(file, pos + 4);
    const size_t data = pos + 8;
    if (size > file.size() - data) return std::nullopt;
    if (starts_with(code, "EXIF")) return exif_without_prefix(file.subspan(data, size));
    const uint64_t next = uint64_t(data) + size + (size & 1);
    if (next > file.size()) return std::nullopt;
    pos = static_cast<size_t>(next);
  }
  return std::nullopt;
}

std::optional<uint16_t> exif_u16(const ExifView& exif, size_t at) {
  const auto b = exif.bytes;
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
  if (entry_offset > b.size() || b.size() - entry_offset < 10) return std::nullopt;
  if (exif_u16(exif, entry_offset + 2) != 3) return std::nullopt;
  return exif_u16(exif, entry_offset + 8);
}

Orientation exif_block_orientation(std::span<const uint8_t> block) {
  ExifView view{block, false};
  if (starts_with(block, "MM"))
    view.big_endian = true;
  else if (!starts_with(block, "II"))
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
    return value && *value >= 1 && *value <= 8 ? static_cast<Orientation>(*value) : 1;
  }
  return 1;
}

std::span<const uint8_t> exif_without_prefix(std::span<const uint8_t> data) {
  return starts_with(data, kJpegExifId) ? data.subspan(kJpegExifId.size()) : data;
}

Orientation read_exif_orientation(std::span<const uint8_t> file, ImageFormat format) {
  const ExifBlockFn exif = format_row(format).exif;
  if (!exif) return 1;
  const auto block = exif(file);
  return block ? exif_block_orientation(*block) : 1;
}

}  // namespace velk::image
