// The walk over a JPEG file's marker segments in front of the first scan, and
// the identifiers of the segments the library reads. Nothing here fails or
// copies the file: a damaged file gives the segments before the damage.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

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

// The payloads of the segments with `marker` (the byte after 0xFF) in front of
// the first scan whose payload begins with `identifier`, each less the
// identifier, in file order. A damaged file gives the segments before the
// damage.
std::vector<std::span<const uint8_t>> jpeg_find_segments(std::span<const uint8_t> file, uint8_t marker,
                                                         std::string_view identifier);

// True when an APP14 "Adobe" segment precedes the scan: CMYK and YCCK samples
// are then stored inverted.
bool jpeg_has_adobe_segment(std::span<const uint8_t> file);

}  // namespace velk::image
