// The BCn block-compressed texture formats BC1 to BC7 (BC6H included): one
// surface of 4x4 blocks in, straight (not premultiplied) RGBA pixels out.
// Every function is pure and thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/core/result.h"

namespace velk::image {

enum class BcFormat : uint8_t {
  Bc1,    // DXT1: colour with a three-colour mode and one-bit alpha
  Bc2,    // DXT2/DXT3: colour and explicit 4-bit alpha
  Bc3,    // DXT4/DXT5: colour and interpolated alpha
  Bc4U,   // one unsigned channel (red)
  Bc4S,   // one signed channel
  Bc5U,   // two unsigned channels (red, green)
  Bc5S,   // two signed channels
  Bc6hU,  // unsigned half-float RGB
  Bc6hS,  // signed half-float RGB
  Bc7,    // RGBA, eight modes
};

// The decoder's failure, as English text (callers put "BC: " or "DDS: " before it).
struct BcError {
  std::string text;
};

// One mip level of `layers` layers (array slices, cube faces or depth
// slices), each a row-major grid of ceil(width / 4) x ceil(height / 4) blocks,
// layer after layer. Edge blocks are clipped to the surface.
struct BcSurface {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t layers = 1;
  BcFormat format = BcFormat::Bc1;
  std::span<const uint8_t> data;
};

// Bytes of one 4x4 block: 8 for BC1 and BC4, 16 for the rest.
uint32_t bc_block_bytes(BcFormat format);

// True for BC6H, whose pixels are floats above 1.0 as often as not.
bool bc_is_float(BcFormat format);

// Bytes one layer of width x height takes; none when the count overflows.
std::optional<uint64_t> bc_layer_bytes(BcFormat format, uint32_t width, uint32_t height);

// The "expected surface to have at least N bytes but found M" error.
BcError bc_short_data_error(uint64_t needed, uint64_t found);

// The surface as width x height x layers RGBA8 pixels, 4 bytes each. BC4
// shows as grey, BC5 as red and green (blue 0); the signed formats map -1..1
// onto 0..255 (0 becomes 128); BC6H is clamped to 0..1 and rounded. Fails on
// a zero side, a surface above 2^32 pixels or short data.
Result<std::vector<uint8_t>, BcError> decode_bc_rgba8(const BcSurface& surface);

// The same into `out`, which holds exactly width x height x layers x 4 bytes
// (checked); for callers that decode straight into their own canvas.
Result<void, BcError> decode_bc_rgba8_into(const BcSurface& surface, std::span<uint8_t> out);

// The surface as width x height x layers RGBA floats, 4 per pixel: BC6H
// exactly as its halves (alpha 1), signed BC4 and BC5 as -1..1, the other
// formats as their bytes / 255.
Result<std::vector<float>, BcError> decode_bc_rgba_float(const BcSurface& surface);

// Single blocks, for the surface loops, tests and fuzzing: 16 pixels in rows.
void decode_bc1_block(const uint8_t* block, uint8_t rgba[64]);
void decode_bc2_block(const uint8_t* block, uint8_t rgba[64]);
void decode_bc3_block(const uint8_t* block, uint8_t rgba[64]);
// One channel, `stride` elements apart: unsigned bytes, or signed values -1..1.
void decode_bc4_block(const uint8_t* block, uint8_t* out, size_t stride);
void decode_bc4s_block(const uint8_t* block, float* out, size_t stride);
// A reserved mode (first byte 0) gives 16 transparent black pixels.
void decode_bc7_block(const uint8_t* block, uint8_t rgba[64]);
// 16 pixels of three halves (R, G, B); reserved modes give zeros.
void decode_bc6h_block(const uint8_t* block, bool is_signed, uint16_t rgb[48]);

}  // namespace velk::image
