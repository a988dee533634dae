// The EXIF orientation of encoded files, read without decoding them from the
// EXIF block their format's row finds. Nothing here fails or copies the file:
// what cannot be read counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/decoded_image.h"
#include "image/formats.h"

namespace velk::image {

inline constexpr uint16_t kExifOrientationTag = 274;

// The EXIF orientation (1 to 8) of a file of `format`, read from the block its
// row finds; 1 when there is none readable or the format keeps no EXIF.
Orientation read_exif_orientation(std::span<const uint8_t> file, ImageFormat format);

// The data less a leading "Exif\0\0", as some containers store it.
std::span<const uint8_t> exif_without_prefix(std::span<const uint8_t> data);

// An EXIF block (TIFF-structured) and its byte order.
struct ExifView {
  std::span<const uint8_t> bytes;
  bool big_endian = false;
};

// A 16- or 32-bit field at `at` in the block's byte order; none when it runs
// past the end of the block.
std::optional<uint16_t> exif_u16(const ExifView& exif, size_t at);
std::optional<uint32_t> exif_u32(const ExifView& exif, size_t at);

// The SHORT value of the IFD entry at `entry_offset`; none for another field
// type or an entry cut off by the block's end.
std::optional<uint16_t> exif_short_value(const ExifView& exif, size_t entry_offset);

// The orientation tag of IFD0 of an EXIF block; 1 when absent or invalid.
Orientation exif_block_orientation(std::span<const uint8_t> block);

}  // namespace velk::image
