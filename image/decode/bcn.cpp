// BC1 to BC5 blocks and the surface loops shared by every BCn format. The
// BPTC formats (BC6H, BC7) are in bcn_bptc.cpp.
#include "image/decode/bcn.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "image/decode/internal/texel.h"
#include "image/half_float.h"

namespace velk::image {
namespace {

// Above this many output pixels a surface is refused before allocating.
constexpr uint64_t kMaxSurfacePixels = uint64_t(1) << 32;

using detail::le16;
using detail::le32;

// The high half is widened before the shift by 32. These are the 16 three-bit indices that follow
// the two endpoint bytes.
uint64_t le48(const uint8_t* p) { return uint64_t(le32(p)) | uint64_t(le16(p + 4)) << 32; }

struct Rgb8 {
  uint8_t r, g, b;
};

Rgb8 expand_565(uint32_t c) {
  const uint32_t r = c >> 11, g = (c >> 5) & 63, b = c & 31;
  // The top bits of each channel refill its empty low bits, so full scale stays full: red 31 gives
  // 248 | 7 = 255 and green 63 gives 252 | 3 = 255.
  return {uint8_t(r << 3 | r >> 2), uint8_t(g << 2 | g >> 4), uint8_t(b << 3 | b >> 2)};
}

// The colour half of BC1 to BC3. `three_colour_allowed` is BC1's: with
// colour0 <= colour1 index 2 is the midpoint and index 3 transparent black.
void decode_colour(const uint8_t* block, uint8_t rgba[64], bool three_colour_allowed) {
  const uint32_t c0 = le16(block), c1 = le16(block + 2);
  const Rgb8 a = expand_565(c0), b = expand_565(c1);
  uint8_t palette[4][4] = {{a.r, a.g, a.b, 255}, {b.r, b.g, b.b, 255}, {}, {}};
  // The order of the two raw 16-bit colours picks the palette. BC2 and BC3 keep their alpha in
  // another half of the block, so they use four colours whatever the order.
  if (c0 > c1 || !three_colour_allowed) {
    for (int i = 0; i < 3; ++i) {
      const uint8_t x = (&a.r)[i], y = (&b.r)[i];
      // Thirds are truncated, not rounded to nearest: from 255 to 0 the two steps are 170 and 85,
      // from 10 to 0 they are 6 and 3.
      palette[2][i] = uint8_t((2 * x + y) / 3);
      palette[3][i] = uint8_t((x + 2 * y) / 3);
    }
    palette[2][3] = palette[3][3] = 255;
  } else {
    for (int i = 0; i < 3; ++i) palette[2][i] = uint8_t(((&a.r)[i] + (&b.r)[i]) / 2);
    palette[2][3] = 255;
    std::memset(palette[3], 0, 4);
  }
  const uint32_t indices = le32(block + 4);
  // Pixel p uses bits 2p and 2p + 1. The palette's alpha is copied too, so BC2 and BC3 have to
  // write their own alpha after this call.
  for (int p = 0; p < 16; ++p) std::memcpy(rgba + 4 * p, palette[(indices >> (2 * p)) & 3], 4);
}

// The eight interpolated values of a BC3 alpha or BC4 block.
void unsigned_ramp(uint8_t e0, uint8_t e1, uint8_t ramp[8]) {
  ramp[0] = e0, ramp[1] = e1;
  // Equal endpoints fall into the second branch. With 200 and 60 the first step is (6 * 200 + 60)
  // / 7 = 180; with 50 and 100 it is (4 * 50 + 100) / 5 = 60, and indices 6 and 7 are the fixed
  // extremes.
  if (e0 > e1) {
    for (int i = 1; i < 7; ++i) ramp[i + 1] = uint8_t(((7 - i) * e0 + i * e1) / 7);
  } else {
    for (int i = 1; i < 5; ++i) ramp[i + 1] = uint8_t(((5 - i) * e0 + i * e1) / 5);
    ramp[6] = 0, ramp[7] = 255;
  }
}

// A signed snorm value -127..127 (-128 counts as -127) as -1..1.
float snorm8(uint8_t byte) { return std::max(-1.0f, float(int8_t(byte)) / 127.0f); }

using detail::unit_to_byte;

// -1..1 onto 0..255.
uint8_t signed_to_byte(float v) { return unit_to_byte(v * 0.5f + 0.5f); }

// Runs `block_fn(block, pixels)` on every block of every layer, `pixels`
// being 16 pixels of 4 T values, and copies them clipped into `out`.
template <typename T, typename BlockFn>
void for_each_block(const BcSurface& s, T* out, BlockFn block_fn) {
  // Rounded up so that a partial edge block counts: width 5 takes 2 blocks.
  const uint32_t bw = (s.width + 3) / 4, bh = (s.height + 3) / 4;
  const size_t block_bytes = bc_block_bytes(s.format);
  const uint8_t* in = s.data.data();
  const size_t row_values = size_t(s.width) * 4;
  T pixels[64];
  for (uint32_t layer = 0; layer < s.layers; ++layer) {
    // Layers are packed by the real height, not the height rounded up to whole blocks, so no
    // padding rows lie between them.
    T* layer_out = out + size_t(layer) * s.height * row_values;
    for (uint32_t by = 0; by < bh; ++by) {
      const uint32_t rows = std::min<uint32_t>(4, s.height - by * 4);
      // The input pointer moves one whole block even when the block is clipped, and runs on from
      // layer to layer without a reset because the data has no gaps.
      for (uint32_t bx = 0; bx < bw; ++bx, in += block_bytes) {
        block_fn(in, pixels);
        const uint32_t cols = std::min<uint32_t>(4, s.width - bx * 4);
        // One block down is 4 pixel rows, and one block across is 4 pixels of 4 values, hence the
        // 16.
        T* dst = layer_out + size_t(by) * 4 * row_values + size_t(bx) * 16;
        for (uint32_t y = 0; y < rows; ++y) std::memcpy(dst + y * row_values, pixels + y * 16, cols * 4 * sizeof(T));
      }
    }
  }
}

// The two channels of BC5 as bytes or as -1..1.
void decode_bc5_block(const uint8_t* block, uint8_t rgba[64]) {
  decode_bc4_block(block, rgba, 4);
  // The second 8 bytes are a BC4 block of their own; starting at offset 1 with stride 4 puts it in
  // green.
  decode_bc4_block(block + 8, rgba + 1, 4);
  for (int p = 0; p < 16; ++p) rgba[4 * p + 2] = 0, rgba[4 * p + 3] = 255;
}

// Signed counterpart of the BC4 and BC5 cases: a single channel is repeated as grey, two channels
// leave blue at 0, and alpha is 1.
void decode_signed_block(const uint8_t* block, bool two_channels, float rgba[64]) {
  decode_bc4s_block(block, rgba, 4);
  if (two_channels) {
    decode_bc4s_block(block + 8, rgba + 1, 4);
    for (int p = 0; p < 16; ++p) rgba[4 * p + 2] = 0.0f, rgba[4 * p + 3] = 1.0f;
  } else {
    for (int p = 0; p < 16; ++p) rgba[4 * p + 1] = rgba[4 * p + 2] = rgba[4 * p], rgba[4 * p + 3] = 1.0f;
  }
}

void decode_bc6h_rgba(const uint8_t* block, bool is_signed, float rgba[64]) {
  uint16_t rgb[48];
  decode_bc6h_block(block, is_signed, rgb);
  for (int p = 0; p < 16; ++p) {
    for (int c = 0; c < 3; ++c) rgba[4 * p + c] = half_to_float(rgb[3 * p + c]);
    rgba[4 * p + 3] = 1.0f;
  }
}

// The unsigned 8-bit formats return from inside the switch. The signed ones and BC6H break out of
// it, decode to floats and are then narrowed with the mapping that suits their range.
void decode_8bit_block(BcFormat format, const uint8_t* block, uint8_t rgba[64]) {
  switch (format) {
    case BcFormat::Bc1: return decode_bc1_block(block, rgba);
    case BcFormat::Bc2: return decode_bc2_block(block, rgba);
    case BcFormat::Bc3: return decode_bc3_block(block, rgba);
    case BcFormat::Bc4U:
      decode_bc4_block(block, rgba, 4);
      for (int p = 0; p < 16; ++p) rgba[4 * p + 1] = rgba[4 * p + 2] = rgba[4 * p], rgba[4 * p + 3] = 255;
      return;
    case BcFormat::Bc5U: return decode_bc5_block(block, rgba);
    case BcFormat::Bc7: return decode_bc7_block(block, rgba);
    case BcFormat::Bc4S:
    case BcFormat::Bc5S:
    case BcFormat::Bc6hU:
    case BcFormat::Bc6hS: break;
  }
  // The float formats, narrowed; BC5's blue stays 0.
  float f[64];
  if (format == BcFormat::Bc6hU || format == BcFormat::Bc6hS) {
    decode_bc6h_rgba(block, format == BcFormat::Bc6hS, f);
    for (int i = 0; i < 64; ++i) rgba[i] = unit_to_byte(f[i]);
    return;
  }
  decode_signed_block(block, format == BcFormat::Bc5S, f);
  for (int i = 0; i < 64; ++i) rgba[i] = signed_to_byte(f[i]);
  // signed_to_byte would turn the float blue of 0 into mid grey, so blue is set back to 0 here.
  if (format == BcFormat::Bc5S)
    for (int p = 0; p < 16; ++p) rgba[4 * p + 2] = 0, rgba[4 * p + 3] = 255;
}

// The checks before any pixel is written: sides, output size, data size.
Result<size_t, BcError> check_surface(const BcSurface& s) {
  if (s.width == 0 || s.height == 0 || s.layers == 0)
    return Err(BcError{fmt::format("surface of {}x{} with {} layers has no pixels", s.width, s.height, s.layers)});
  const uint64_t pixels = uint64_t(s.width) * s.height;
  // Dividing the limit avoids a product that could overflow 64 bits. The layer count is known to
  // be nonzero by now, and two 32-bit sides always fit in the 64-bit pixel count.
  if (pixels > kMaxSurfacePixels / s.layers)
    return Err(BcError{
        fmt::format("surface of {}x{} with {} layers is too large to decode", s.width, s.height, s.layers)});
  // bc_layer_bytes returns a value for every input, which this dereference relies on.
  const uint64_t needed = *bc_layer_bytes(s.format, s.width, s.height) * s.layers;  // below 2^36 x 16
  if (s.data.size() < needed) return Err(bc_short_data_error(needed, s.data.size()));
  // Counts channel values, 4 per pixel, so it sizes both the byte and the float output.
  return size_t(pixels * s.layers * 4);
}

}  // namespace

uint32_t bc_block_bytes(BcFormat format) {
  return format == BcFormat::Bc1 || format == BcFormat::Bc4U || format == BcFormat::Bc4S ? 8 : 16;
}

bool bc_is_float(BcFormat format) { return format == BcFormat::Bc6hU || format == BcFormat::Bc6hS; }

std::optional<uint64_t> bc_layer_bytes(BcFormat format, uint32_t width, uint32_t height) {
  // Two 30-bit block counts and a block of 16 bytes: always below 2^64.
  return uint64_t((uint64_t(width) + 3) / 4) * ((uint64_t(height) + 3) / 4) * bc_block_bytes(format);
}

BcError bc_short_data_error(uint64_t needed, uint64_t found) {
  return BcError{fmt::format("expected surface to have at least {} bytes but found {}", needed, found)};
}

void decode_bc1_block(const uint8_t* block, uint8_t rgba[64]) { decode_colour(block, rgba, true); }

void decode_bc2_block(const uint8_t* block, uint8_t rgba[64]) {
  // Colour is the second half of the block. It must be decoded first, because it fills alpha with
  // 255, which the next step replaces.
  decode_colour(block + 8, rgba, false);
  // Two pixels share a byte, the even one in the low nibble. Multiplying by 17 stretches 0..15
  // exactly onto 0..255.
  for (int p = 0; p < 16; ++p) rgba[4 * p + 3] = uint8_t(((block[p / 2] >> (4 * (p & 1))) & 15) * 17);
}

void decode_bc3_block(const uint8_t* block, uint8_t rgba[64]) {
  decode_colour(block + 8, rgba, false);
  // Offset 3 with stride 4 touches only the alpha bytes, so the colours already written stay.
  decode_bc4_block(block, rgba + 3, 4);
}

void decode_bc4_block(const uint8_t* block, uint8_t* out, size_t stride) {
  uint8_t ramp[8];
  unsigned_ramp(block[0], block[1], ramp);
  const uint64_t indices = le48(block + 2);
  for (int p = 0; p < 16; ++p) out[p * stride] = ramp[(indices >> (3 * p)) & 7];
}

void decode_bc4s_block(const uint8_t* block, float* out, size_t stride) {
  // The branch below compares the clamped floats: bytes -127 and -128 both become -1, count as
  // equal and take the ramp with fixed ends.
  const float e0 = snorm8(block[0]), e1 = snorm8(block[1]);
  float ramp[8] = {e0, e1};
  if (e0 > e1) {
    for (int i = 1; i < 7; ++i) ramp[i + 1] = (float(7 - i) * e0 + float(i) * e1) / 7.0f;
  } else {
    for (int i = 1; i < 5; ++i) ramp[i + 1] = (float(5 - i) * e0 + float(i) * e1) / 5.0f;
    ramp[6] = -1.0f, ramp[7] = 1.0f;
  }
  const uint64_t indices = le48(block + 2);
  for (int p = 0; p < 16; ++p) out[p * stride] = ramp[(indices >> (3 * p)) & 7];
}

Result<void, BcError> decode_bc_rgba8_into(const BcSurface& surface, std::span<uint8_t> out) {
  auto count = check_surface(surface);
  if (!count) return Err(std::move(count).error());
  // The size must match exactly; a larger buffer is refused as well.
  if (out.size() != *count)
    return Err(BcError{fmt::format("output of {} bytes for a surface of {} bytes", out.size(), *count)});
  const BcFormat format = surface.format;
  for_each_block<uint8_t>(surface, out.data(),
                          [format](const uint8_t* block, uint8_t* px) { decode_8bit_block(format, block, px); });
  return {};
}

Result<std::vector<uint8_t>, BcError> decode_bc_rgba8(const BcSurface& surface) {
  auto count = check_surface(surface);
  if (!count) return Err(std::move(count).error());
  std::vector<uint8_t> out(*count);
  // The surface is checked again inside; the count above is needed first to size the vector.
  VELK_TRY(decode_bc_rgba8_into(surface, out));
  return out;
}

Result<std::vector<float>, BcError> decode_bc_rgba_float(const BcSurface& surface) {
  auto count = check_surface(surface);
  if (!count) return Err(std::move(count).error());
  std::vector<float> out(*count);
  const BcFormat format = surface.format;
  for_each_block<float>(surface, out.data(), [format](const uint8_t* block, float* px) {
    // BC6H values go out unclamped, so they may lie above 1 or, in the signed format, below 0.
    if (bc_is_float(format)) return decode_bc6h_rgba(block, format == BcFormat::Bc6hS, px);
    if (format == BcFormat::Bc4S || format == BcFormat::Bc5S)
      return decode_signed_block(block, format == BcFormat::Bc5S, px);
    // The remaining formats share the byte decoder, so their float pixels agree with those of
    // decode_bc_rgba8.
    uint8_t bytes[64];
    decode_8bit_block(format, block, bytes);
    for (int i = 0; i < 64; ++i) px[i] = float(bytes[i]) / 255.0f;
  });
  return out;
}

}  // namespace velk::image
