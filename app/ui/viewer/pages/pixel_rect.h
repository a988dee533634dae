// A rectangle of whole pixels: the screen's (window placement) or the page
// area's (GDI painting).
#pragma once

#include <cstdint>

namespace velk::app {

struct PixelRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
  int32_t width() const { return right - left; }
  int32_t height() const { return bottom - top; }
  bool empty() const { return right <= left || bottom <= top; }
  friend bool operator==(const PixelRect&, const PixelRect&) = default;
};

}  // namespace velk::app
