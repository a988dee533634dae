// The headers of the film-scan formats DPX and Cineon, read by the probe and
// the decoder alike.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "image/error.h"
#include "kit/core/result.h"

namespace velk::image {

enum class FilmScanEncoding : uint8_t { Linear, Logarithmic };

// How the channels of a pixel are stored.
enum class FilmScanLayout : uint8_t { Rgb = 0, Rgba = 1, Abgr = 2, Single = 3 };

struct FilmScanHeader {
  std::string_view format;  // "DPX" or "Cineon"
  uint64_t width = 0;
  uint64_t height = 0;
  uint64_t data_offset = 0;
  uint32_t bit_depth = 0;
  FilmScanEncoding encoding = FilmScanEncoding::Linear;
  float black = 0;  // code values of black and white; 0 and 0 for linear data
  float white = 0;
  uint16_t packing = 0;   // DPX packing; Cineon's 5 and 6 read as 1 and 2, others as 256 + code
  uint8_t orientation = 0;  // 0 to 7
  FilmScanLayout layout = FilmScanLayout::Rgb;
  bool big_endian = false;
  // 10-bit DPX from scanners that pack rows without the usual word padding.
  bool continuous_rows = false;
};

// decode-film-scan-invalid-header, decode-film-scan-not-supported.
Result<FilmScanHeader, ImageError> parse_dpx_header(std::span<const uint8_t> file);

ImageError msg_decode_film_scan_invalid_header(std::string_view format);
ImageError msg_decode_film_scan_not_supported(std::string_view format, std::string_view what);

}  // namespace velk::image
