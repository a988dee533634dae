/*
 * Decodes ETC1, ETC2 and EAC blocks into rows of float RGBA. decode_etc_level walks the payload,
 * loads each 8-byte half as a big-endian number and sends it to decode_etc_colour_block or
 * decode_eac_block. The colour decoder picks a mode from the block's bits, and the modes write a
 * 4x4 RGBA8 tile. Pixels are numbered down the columns inside a block, while tiles are row-major,
 * so writes to a tile go through tile_offset.
 */
#include "image/decode/etc.h"

#include <algorithm>

namespace velk::image {
namespace {

using Rgb = std::array<int32_t, 3>;

// Small and large step of each intensity row; decode_sub_blocks supplies the signs.
constexpr int32_t kIntensity[8][2] = {{2, 8},   {5, 17},  {9, 29},   {13, 42},
                                      {18, 60}, {24, 80}, {33, 106}, {47, 183}};
constexpr int32_t kDistance[8] = {3, 6, 11, 16, 23, 32, 41, 64};
// Chosen by a 4-bit row and a 3-bit column; the first four columns are negative, the last four
// zero or above.
constexpr int32_t kEacModifiers[16][8] = {
    {-3, -6, -9, -15, 2, 5, 8, 14}, {-3, -7, -10, -13, 2, 6, 9, 12}, {-2, -5, -8, -13, 1, 4, 7, 12},
    {-2, -4, -6, -13, 1, 3, 5, 12}, {-3, -6, -8, -12, 2, 5, 7, 11},  {-3, -7, -9, -11, 2, 6, 8, 10},
    {-4, -7, -8, -11, 3, 6, 7, 10}, {-3, -5, -8, -11, 2, 4, 7, 10},  {-2, -6, -8, -10, 1, 5, 7, 9},
    {-2, -5, -8, -10, 1, 4, 7, 9},  {-2, -4, -8, -10, 1, 3, 7, 9},   {-2, -5, -7, -10, 1, 4, 6, 9},
    {-3, -4, -7, -10, 2, 3, 6, 9},  {-1, -2, -3, -10, 0, 1, 2, 9},   {-4, -6, -8, -9, 3, 5, 7, 8},
    {-3, -5, -7, -9, 2, 4, 6, 8}};

// Bits hi..lo of the block (inclusive).
constexpr uint32_t bits(uint64_t block, int hi, int lo) {
  return uint32_t((block >> lo) & ((uint64_t(1) << (hi - lo + 1)) - 1));
}
// Three-bit two's complement, -4 to 3: 5 becomes -3.
constexpr int32_t signed3(uint32_t v) { return v >= 4 ? int32_t(v) - 8 : int32_t(v); }
// Repeats the four bits, so 0xA becomes 0xAA and 15 reaches 255.
constexpr int32_t expand4(uint32_t v) { return int32_t(v * 17); }
// The top bits are repeated at the bottom so that the full range is reached: 16 gives 132 and 31
// gives 255. The 6-bit and 7-bit versions work alike.
constexpr int32_t expand5(uint32_t v) { return int32_t((v << 3) | (v >> 2)); }
constexpr int32_t expand6(uint32_t v) { return int32_t((v << 2) | (v >> 4)); }
constexpr int32_t expand7(uint32_t v) { return int32_t((v << 1) | (v >> 6)); }
constexpr uint8_t clamp8(int32_t v) { return uint8_t(std::clamp(v, 0, 255)); }

// The 2-bit index of pixel k (column k / 4, row k % 4).
constexpr uint32_t pixel_index(uint64_t block, int k) {
  // The index's high bit lies 16 places above its low bit.
  return (bits(block, 16 + k, 16 + k) << 1) | bits(block, k, k);
}
// Where pixel k lands in a row-major 4x4 tile of RGBA8.
constexpr int tile_offset(int k) { return ((k % 4) * 4 + k / 4) * 4; }

// Callers may pass colours outside 0..255, since the clamping happens here.
void put(uint8_t rgba[64], int k, const Rgb& c, uint8_t alpha) {
  uint8_t* p = rgba + tile_offset(k);
  p[0] = clamp8(c[0]), p[1] = clamp8(c[1]), p[2] = clamp8(c[2]), p[3] = alpha;
}

// Individual and differential blocks: two sub-blocks of a base colour and
// an intensity row each.
void decode_sub_blocks(uint64_t block, const Rgb& base1, const Rgb& base2, bool punch_through, uint8_t rgba[64]) {
  const bool flip = bits(block, 32, 32);
  const uint32_t tables[2] = {bits(block, 39, 37), bits(block, 36, 34)};
  for (int k = 0; k < 16; ++k) {
    const int x = k / 4, y = k % 4;
    // With flip set the sub-blocks are the top and bottom halves, otherwise the left and right
    // ones.
    const int sub = flip ? (y >= 2) : (x >= 2);
    const Rgb& base = sub ? base2 : base1;
    const uint32_t index = pixel_index(block, k);
    // In a punch-through block index 2 means transparent black, and index 0 below means the
    // unmodified base colour.
    if (punch_through && index == 2) {
      std::fill_n(rgba + tile_offset(k), 4, uint8_t(0));
      continue;
    }
    const int32_t* row = kIntensity[tables[sub]];
    // Indices 0 to 3 select +small, +large, -small and -large; in row 0 these are 2, 8, -2 and -8.
    int32_t m = index == 0 ? row[0] : index == 1 ? row[1] : index == 2 ? -row[0] : -row[1];
    if (punch_through && index == 0) m = 0;
    put(rgba, k, {base[0] + m, base[1] + m, base[2] + m}, 255);
  }
}

void decode_t_mode(uint64_t block, bool opaque, uint8_t rgba[64]) {
  // Red's four bits skip bit 58, the sign of the red difference whose overflow selects this mode.
  const Rgb c1{expand4((bits(block, 60, 59) << 2) | bits(block, 57, 56)), expand4(bits(block, 55, 52)),
               expand4(bits(block, 51, 48))};
  const Rgb c2{expand4(bits(block, 47, 44)), expand4(bits(block, 43, 40)), expand4(bits(block, 39, 36))};
  // Bit 33 is left out because it is the differential or opaque flag. Bits 11 and 0 give index 6,
  // distance 41.
  const int32_t d = kDistance[(bits(block, 35, 34) << 1) | bits(block, 32, 32)];
  assign_paint_colours(block, {c1, Rgb{c2[0] + d, c2[1] + d, c2[2] + d}, c2, Rgb{c2[0] - d, c2[1] - d, c2[2] - d}},
                       opaque, rgba);
}

void decode_h_mode(uint64_t block, bool opaque, uint8_t rgba[64]) {
  const uint32_t r1 = bits(block, 62, 59), g1 = (bits(block, 58, 56) << 1) | bits(block, 52, 52),
                 b1 = (bits(block, 51, 51) << 3) | bits(block, 49, 47);
  const uint32_t r2 = bits(block, 46, 43), g2 = bits(block, 42, 39), b2 = bits(block, 38, 35);
  // The lowest distance bit is not stored: the order of the two colours carries it. 0x123 before
  // 0x122 gives 1, the reverse gives 0.
  const uint32_t low = ((r1 << 8) | (g1 << 4) | b1) >= ((r2 << 8) | (g2 << 4) | b2) ? 1 : 0;
  const int32_t d = kDistance[(bits(block, 34, 34) << 2) | (bits(block, 32, 32) << 1) | low];
  const Rgb c1{expand4(r1), expand4(g1), expand4(b1)}, c2{expand4(r2), expand4(g2), expand4(b2)};
  assign_paint_colours(block,
                       {Rgb{c1[0] + d, c1[1] + d, c1[2] + d}, Rgb{c1[0] - d, c1[1] - d, c1[2] - d},
                        Rgb{c2[0] + d, c2[1] + d, c2[2] + d}, Rgb{c2[0] - d, c2[1] - d, c2[2] - d}},
                       opaque, rgba);
}

void decode_planar(uint64_t block, uint8_t rgba[64]) {
  const Rgb o{expand6(bits(block, 62, 57)), expand7((bits(block, 56, 56) << 6) | bits(block, 54, 49)),
              expand6((bits(block, 48, 48) << 5) | (bits(block, 44, 43) << 3) | bits(block, 41, 39))};
  const Rgb h{expand6((bits(block, 38, 34) << 1) | bits(block, 32, 32)), expand7(bits(block, 31, 25)),
              expand6(bits(block, 24, 19))};
  const Rgb v{expand6(bits(block, 18, 13)), expand7(bits(block, 12, 6)), expand6(bits(block, 5, 0))};
  for (int k = 0; k < 16; ++k) {
    const int32_t x = k / 4, y = k % 4;
    Rgb c;
    // Extrapolates from o at (0,0), h at x = 4 and v at y = 4, rounding to nearest. With o 0, h
    // 255 and v 0, pixel (3,0) gets (765 + 2) >> 2 = 191. Results can leave 0..255, for put to
    // clamp.
    for (int i = 0; i < 3; ++i) c[size_t(i)] = (x * (h[i] - o[i]) + y * (v[i] - o[i]) + 4 * o[i] + 2) >> 2;
    put(rgba, k, c, 255);
  }
}

// The first byte ends up in bits 63..56; eight bytes must be readable at p.
uint64_t load_be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = (v << 8) | p[i];
  return v;
}

}  // namespace

std::array<int32_t, 16> decode_eac_block(uint64_t block, EacMode mode) {
  const uint32_t base_byte = bits(block, 63, 56);
  const int32_t multiplier = int32_t(bits(block, 55, 52));
  const int32_t* modifiers = kEacModifiers[bits(block, 51, 48)];
  std::array<int32_t, 16> out{};
  for (int k = 0; k < 16; ++k) {
    // Pixel 0 has its index in bits 47..45, pixel 15 in bits 2..0.
    const int32_t m = modifiers[bits(block, 47 - 3 * k, 45 - 3 * k)];
    switch (mode) {
      case EacMode::Alpha8:
        out[size_t(k)] = std::clamp(int32_t(base_byte) + m * multiplier, 0, 255);
        break;
      case EacMode::Unsigned11: {
        // A multiplier of 0 applies the modifier unscaled for fine steps. Base 128 with modifier 5
        // gives 1033 at multiplier 0 and 1108 at multiplier 2.
        const int32_t v = int32_t(base_byte) * 8 + 4 + (multiplier ? m * multiplier * 8 : m);
        out[size_t(k)] = std::clamp(v, 0, 2047);
        break;
      }
      case EacMode::Signed11: {
        // -128 counts as -127, which keeps the signed range symmetric.
        const int32_t base = std::max(int32_t(int8_t(base_byte)), -127);
        const int32_t v = base * 8 + (multiplier ? m * multiplier * 8 : m);
        out[size_t(k)] = std::clamp(v, -1023, 1023);
        break;
      }
    }
  }
  return out;
}

void assign_paint_colours(uint64_t block, const std::array<std::array<int32_t, 3>, 4>& paint, bool opaque,
                          uint8_t rgba[64]) {
  for (int k = 0; k < 16; ++k) {
    // Index 2 loses its paint colour when the block is not opaque.
    const uint32_t index = pixel_index(block, k);
    if (!opaque && index == 2) {
      std::fill_n(rgba + tile_offset(k), 4, uint8_t(0));
      continue;
    }
    put(rgba, k, paint[index], 255);
  }
}

void decode_etc_colour_block(uint64_t block, EtcFormat format, uint8_t rgba[64]) {
  const bool punch = format == EtcFormat::Rgb8A1;
  // Bit 33 has two meanings: in Rgb8A1 it marks an opaque block and differential coding is
  // implied, elsewhere it selects differential coding.
  const bool opaque = !punch || bits(block, 33, 33);
  const bool differential = punch || bits(block, 33, 33);
  if (!differential) {
    const Rgb c1{expand4(bits(block, 63, 60)), expand4(bits(block, 55, 52)), expand4(bits(block, 47, 44))};
    const Rgb c2{expand4(bits(block, 59, 56)), expand4(bits(block, 51, 48)), expand4(bits(block, 43, 40))};
    decode_sub_blocks(block, c1, c2, false, rgba);
    return;
  }
  const int32_t r = int32_t(bits(block, 63, 59)), g = int32_t(bits(block, 55, 51)), b = int32_t(bits(block, 47, 43));
  const int32_t r2 = r + signed3(bits(block, 58, 56)), g2 = g + signed3(bits(block, 50, 48)),
                b2 = b + signed3(bits(block, 42, 40));
  const auto outside = [](int32_t v) { return v < 0 || v > 31; };
  // ETC1 has no overflow modes, so the second colour wraps to five bits: 30 + 3 becomes 1.
  if (format == EtcFormat::Etc1) {
    decode_sub_blocks(block, {expand5(uint32_t(r)), expand5(uint32_t(g)), expand5(uint32_t(b))},
                      {expand5(uint32_t(r2) & 31), expand5(uint32_t(g2) & 31), expand5(uint32_t(b2) & 31)}, false,
                      rgba);
    return;
  }
  // The order of the tests decides the mode: a block whose red and green both overflow is a T
  // block. Past all three, the second colour is within 0..31, as expand5 needs.
  if (outside(r2)) return decode_t_mode(block, opaque, rgba);
  if (outside(g2)) return decode_h_mode(block, opaque, rgba);
  if (outside(b2)) return decode_planar(block, rgba);
  decode_sub_blocks(block, {expand5(uint32_t(r)), expand5(uint32_t(g)), expand5(uint32_t(b))},
                    {expand5(uint32_t(r2)), expand5(uint32_t(g2)), expand5(uint32_t(b2))}, !opaque, rgba);
}

void decode_etc_level(std::span<const uint8_t> payload, uint32_t width, uint32_t height, EtcTexture format,
                      std::span<float> rgba) {
  const bool wide = format.format == EtcFormat::Rgba8 || format.format == EtcFormat::Rg11;
  const size_t block_bytes = wide ? 16 : 8;
  const size_t across = (size_t(width) + 3) / 4;
  const size_t down = (size_t(height) + 3) / 4;
  // A short payload ends the loop early and leaves the remaining output pixels as they were; a
  // trailing partial block is ignored.
  const size_t count = std::min(payload.size() / block_bytes, across * down);
  const bool is_eac = format.format == EtcFormat::R11 || format.format == EtcFormat::Rg11;
  const EacMode mode = format.is_signed ? EacMode::Signed11 : EacMode::Unsigned11;
  const float scale = format.is_signed ? 1.0f / 1023.0f : 1.0f / 2047.0f;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = payload.data() + i * block_bytes;
    float tile[64] = {};
    if (is_eac) {
      const auto red = decode_eac_block(load_be64(p), mode);
      std::array<int32_t, 16> green{};
      if (wide) green = decode_eac_block(load_be64(p + 8), mode);
      for (int k = 0; k < 16; ++k) {
        float* t = tile + tile_offset(k);
        t[0] = float(red[size_t(k)]) * scale;
        t[1] = wide ? float(green[size_t(k)]) * scale : 0.0f;
        t[3] = 1.0f;
      }
    } else {
      uint8_t bytes[64];
      // Rgba8 stores the alpha block first and the colour block after it.
      const uint8_t* colour = format.format == EtcFormat::Rgba8 ? p + 8 : p;
      const EtcFormat f = format.format == EtcFormat::Rgba8 ? EtcFormat::Rgb8 : format.format;
      decode_etc_colour_block(load_be64(colour), f, bytes);
      if (format.format == EtcFormat::Rgba8) {
        const auto alpha = decode_eac_block(load_be64(p), EacMode::Alpha8);
        // Replaces the 255 that the colour decoder wrote, so this has to follow it.
        for (int k = 0; k < 16; ++k) bytes[tile_offset(k) + 3] = uint8_t(alpha[size_t(k)]);
      }
      for (int j = 0; j < 64; ++j) tile[j] = float(bytes[j]) * (1.0f / 255.0f);
    }
    const size_t bx = (i % across) * 4, by = (i / across) * 4;
    for (size_t y = 0; y < 4 && by + y < height; ++y) {
      // Blocks at the right and bottom edges are cut to the picture: at width 6 the second block
      // copies 2 pixels per row.
      const size_t n = std::min<size_t>(4, width - bx);
      std::copy_n(tile + y * 16, n * 4, rgba.data() + ((by + y) * width + bx) * 4);
    }
  }
}

}  // namespace velk::image
