// The X11 colour names an XPM file may use, lower case, sorted by bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace velk::image {

struct X11Color {
  std::string_view name;
  uint8_t r, g, b;
};

extern const std::array<X11Color, 782> kX11Colors;

}  // namespace velk::image
