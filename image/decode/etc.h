// ETC1, ETC2 and EAC blocks: 4x4 pixels of 8 bytes (16 for RGBA8 and RG11),
// each 8-byte half read as one big-endian 64-bit number. Pure, thread-safe.
#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "image/decode/texture.h"

namespace velk::image {

// Sixteen values of an EAC block in column order (pixel k is column k / 4,
// row k % 4). Modes: unsigned 11-bit (0..2047), signed 11-bit (-1023..1023),
// the 8-bit alpha of ETC2 RGBA8 (0..255).
enum class EacMode : uint8_t { Unsigned11 = 0, Signed11 = 1, Alpha8 = 2 };
std::array<int32_t, 16> decode_eac_block(uint64_t block, EacMode mode);

// One colour block of Etc1, Rgb8 or Rgb8A1 (the colour half of Rgba8 reads as
// Rgb8): 16 RGBA8 pixels in rows, 4 bytes each.
void decode_etc_colour_block(uint64_t block, EtcFormat format, uint8_t rgba[64]);

// The T and H modes' pixels: each 2-bit index picks one of four paint
// colours (R, G, B, clamped to 0..255); index 2 is transparent when not opaque.
void assign_paint_colours(uint64_t block, const std::array<std::array<int32_t, 3>, 4>& paint, bool opaque,
                          uint8_t rgba[64]);

// A whole level into `rgba` (width x height x 4 floats, zeroed by the
// caller): blocks in rows, edge blocks clipped, blocks past the data left 0.
void decode_etc_level(std::span<const uint8_t> payload, uint32_t width, uint32_t height, EtcTexture format,
                      std::span<float> rgba);

}  // namespace velk::image
