// The clipboard blocks besides text: a bottom-up 32-bit device-independent
// bitmap (CF_DIB) and the file list Explorer pastes (CF_HDROP), with the
// drop effect that makes the paste a copy.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace velk::kit {

// Pixels in rows top-down, 4 bytes each (blue, green, red, alpha).
struct ClipboardImage {
  uint32_t width = 0;
  uint32_t height = 0;
  std::span<const uint8_t> pixels;
};

// The 40-byte BITMAPINFOHEADER (32 bits, BI_RGB, positive height) and the
// rows, last row first. Bytes past the last whole row are ignored; a source
// shorter than its rows, or a width of 0, is a broken invariant.
std::vector<uint8_t> clipboard_dib_from_image(const ClipboardImage& image);

// DROPFILES (20 bytes, wide) and each path as UTF-16LE with a NUL, then one
// more NUL.
std::vector<uint8_t> dropfiles_block(std::span<const std::string> paths);

// The registered format that marks a file list as a copy, and its value
// (DROPEFFECT_COPY as a little-endian u32).
inline constexpr const char* kPreferredDropEffect = "Preferred DropEffect";
std::vector<uint8_t> drop_effect_copy_bytes();

}  // namespace velk::kit
