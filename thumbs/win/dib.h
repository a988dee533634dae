// The header of the DIB sections the DLL makes: top-down rows, 32 bits a
// pixel, no compression.
#pragma once

#include <windows.h>

#include <cstdint>

namespace velk::thumbs::win {

inline BITMAPINFO top_down_bgra_info(uint32_t width, uint32_t height) {
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = LONG(width);
  info.bmiHeader.biHeight = -LONG(height);
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

}  // namespace velk::thumbs::win
