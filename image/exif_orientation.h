// Metadata blocks found in encoded files without decoding them: the EXIF
// orientation of the formats whose rows find an EXIF block, and the walk over a
// JPEG file's marker segments. Nothing here fails or copies the file: what
// cannot be read counts as absent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "image/decode/formats.h"
#include "image/decoded_image.h"

namespace velk::image {

// Identifiers that begin the payloads of the JPEG segments the library reads.
inline constexpr std::string_view kJpegExifId{"Exif\0\0", 6};                        // APP1
inline constexpr std::string_view kJpegXmpId{"http://ns.adobe.com/xap/1.0/\0", 29};  // APP1
inline constexpr std::string_view kJpegMpfId{"MPF\0", 4};                            // APP2
inline constexpr std::string_view kJpegIccId{"ICC_PROFILE\0", 12};                   // APP2
inline constexpr std::string_view kJpegAdobeId{"Adobe", 5};                          // APP14

inline constexpr uint8_t kJpegApp1 = 0xE1;
inline constexpr uint8_t kJpegApp2 = 0xE2;
inline constexpr uint8_t kJpegApp14 = 0xEE;

inline constexpr uint16_t kExifOrientationTag = 274;

// The EXIF orientation (1 to 8) of a file of `format`, read from the block its
// row finds; 1 when there is none readable or the format keeps no EXIF.
Orientation read_exif_orientation(std::span<const uint8_t> file, ImageFormat format);

// The payloads of the segments with `marker` (the byte after 0xFF) in front of
// the first scan whose payload begins with `identifier`, each less the
// identifier, in file order. A damaged file gives the segments before the
// damage.
std::vector<std::span<const uint8_t>> jpeg_find_segments(std::span<const uint8_t> file, uint8_t marker,
                                                         std::string_view identifier);

// True when an APP14 "Adobe" segment precedes the scan: CMYK and YCCK samples
// are then stored inverted.
bool jpeg_has_adobe_segment(std::span<const uint8_t> file);

// The data less a leading "Exif\0\0", as some containers store it.
std::span<const uint8_t> exif_without_prefix(std::span<const uint8_t> data);

// The data of the WebP file's "EXIF" chunk, less a leading "Exif\0\0".
std::optional<std::span<const uint8_t>> webp_find_exif(std::span<const uint8_t> file);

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
