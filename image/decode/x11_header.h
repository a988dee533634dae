// The header of an X11 bitmap (XBM): the #define lines before the data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velk::image {

struct XbmHeader {
  uint32_t width = 0;
  uint32_t height = 0;
  size_t data_start = 0;  // where the data part begins
};

// Reads the "#define NAME_width N" and "..._height N" lines up to the first
// line holding "{"; nothing unless both sizes parsed and are not 0.
std::optional<XbmHeader> parse_xbm_header(std::span<const uint8_t> bytes);

}  // namespace velk::image
