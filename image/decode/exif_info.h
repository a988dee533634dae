// The readable lines of an image's EXIF block for the information panel:
// camera, exposure, location and copyright, in the current language.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "image/decode/exif_orientation.h"
#include "image/image_facts.h"

namespace velk::image {

// Never fails: whatever cannot be read is left out.
ExifInfo parse_exif_info(const ExifView& exif);

struct ExifEntryRef {
  uint32_t count = 0;
  size_t data_offset = 0;
  uint16_t type = 0;
};

std::optional<ExifEntryRef> exif_find_entry(const ExifView& exif, size_t ifd_offset, uint16_t tag);
std::optional<std::string> exif_entry_text(const ExifView& exif, size_t ifd_offset, uint16_t tag);
std::optional<std::vector<double>> exif_entry_numbers(const ExifView& exif, size_t ifd_offset, uint16_t tag);
std::optional<double> exif_gps_coordinate(const ExifView& exif, size_t gps_ifd_offset, uint16_t value_tag,
                                          uint16_t reference_tag);

// The number with `decimals` decimals, trailing zeros and point removed.
std::string format_decimal_trimmed(double value, int decimals);

}  // namespace velk::image
