/*
 * Builds clipboard blocks byte by byte in little-endian order, so their layout does not depend on
 * struct packing. The image and file list builders write a fixed header first and the payload
 * straight after it.
 */
#include "kit/win/logic/clipboard_blocks.h"

#include <cstring>

#include "kit/core/fatal.h"
#include "kit/core/utf.h"

namespace velk::kit {

namespace {

void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(uint8_t(v >> (8 * i)));
}
void put_u16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(uint8_t(v & 0xFF));
  out.push_back(uint8_t(v >> 8));
}

}  // namespace

std::vector<uint8_t> clipboard_dib_from_image(const ClipboardImage& image) {
  // At 4 bytes a pixel a row is already a multiple of 4 bytes, as a DIB requires, so no padding is
  // added.
  const uint64_t row = uint64_t(image.width) * 4;
  const uint64_t rows = row * image.height;
  // A height of 0 passes and yields the bare 40-byte header.
  if (image.width == 0 || image.pixels.size() < rows || rows > UINT32_MAX || image.height > INT32_MAX)
    velk::fatal("clipboard_dib_from_image: pixels do not cover the image");
  std::vector<uint8_t> out;
  out.reserve(40 + size_t(rows));
  put_u32(out, 40);
  put_u32(out, image.width);
  put_u32(out, image.height);
  put_u16(out, 1);
  put_u16(out, 32);
  put_u32(out, 0);  // BI_RGB
  put_u32(out, uint32_t(rows));
  for (int i = 0; i < 4; ++i) put_u32(out, 0);
  out.resize(40 + size_t(rows));
  uint8_t* dst = out.data() + 40;
  // Counts down without going below 0: a height of 3 copies rows 2, 1, 0.
  for (uint32_t y = image.height; y-- > 0;) {
    std::memcpy(dst, image.pixels.data() + size_t(y) * size_t(row), size_t(row));
    dst += row;
  }
  return out;
}

std::vector<uint8_t> dropfiles_block(std::span<const std::string> paths) {
  std::vector<uint8_t> out;
  // The offset from the block's start to the first path, which is the header's own size.
  put_u32(out, 20);  // pFiles
  put_u32(out, 0);   // pt.x
  put_u32(out, 0);   // pt.y
  put_u32(out, 0);   // fNC
  put_u32(out, 1);   // fWide
  for (const std::string& path : paths) {
    for (char16_t u : utf8_to_utf16(path)) put_u16(out, uint16_t(u));
    put_u16(out, 0);
  }
  // The empty string ends the list: one path of 4 units makes 20 + 8 + 2 + 2 = 32 bytes.
  put_u16(out, 0);
  return out;
}

std::vector<uint8_t> drop_effect_copy_bytes() { return {1, 0, 0, 0}; }

}  // namespace velk::kit
