// The window's gear icons, drawn with Direct2D into a DIB for each size.
#pragma once

#include <windows.h>
#include <d2d1.h>

#include <cstdint>

namespace velk::kit {

struct IconColor {
  uint32_t rgb = 0;  // 0xRRGGBB
  float opacity = 1;
};
struct IconColors {
  IconColor small_icon;
  IconColor large_icon;
};

// Sets ICON_SMALL and ICON_BIG for the dpi; a size that fails keeps the
// window's previous icon of that size. `software` picks a software target.
void make_window_icon(HWND window, ID2D1Factory* factory, const IconColors& colors, uint32_t dpi, bool software);

}  // namespace velk::kit
