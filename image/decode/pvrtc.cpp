/*
 * Turns 8-byte blocks, a modulation word followed by a word of two colours, into RGBA8 pixels.
 * Outside the hard-flag cases, colours A and B are spread bilinearly between block centres, then
 * mixed for each pixel by a weight in eighths taken from the modulation. The first generation
 * walks the areas between four block centres and finds blocks through a bit-interleaved index. The
 * second stores blocks row by row, unpacks them all beforehand, then goes pixel by pixel, since a
 * hard flag may replace the spread colours.
 */
#include "image/decode/pvrtc.h"

#include <algorithm>
#include <array>
#include <bit>
#include <vector>

#include "image/decode/internal/texel.h"
#include "image/messages.h"

namespace velk::image {
namespace pvrtc_detail {

// A colour of 5-bit R, G, B and 4-bit alpha, or its 8-bit form.
struct Colour {
  int32_t r = 0, g = 0, b = 0, a = 0;
};

// The top bits are copied into the new low ones, so the range keeps both ends: 0 stays 0 and 15
// becomes 30 | 1 = 31.
constexpr int32_t widen4(uint32_t v) { return int32_t((v << 1) | (v >> 3)); }
constexpr int32_t widen3(uint32_t v) { return int32_t((v << 2) | (v >> 1)); }
constexpr int32_t to8(int32_t v5) { return (v5 << 3) | (v5 >> 2); }

// Colours A and B of a colour word, widened. In PVRTC2 bit 15 is the hard
// flag and bit 31 alone says whether both colours are opaque.
void read_colours(uint32_t word, bool second_generation, Colour& a, Colour& b) {
  const bool b_opaque = word >> 31;
  if (b_opaque) {
    b = {int32_t((word >> 26) & 31), int32_t((word >> 21) & 31), int32_t((word >> 16) & 31), 15};
  } else {
    const uint32_t alpha = (word >> 28) & 7;
    // Three alpha bits become four: 7 gives 14 in the first generation and 15 in the second.
    // Colour A below gives 14 in both.
    b = {widen4((word >> 24) & 15), widen4((word >> 20) & 15), widen4((word >> 16) & 15),
         int32_t(second_generation ? (alpha << 1) | 1 : alpha << 1)};
  }
  const bool a_opaque = second_generation ? b_opaque : ((word >> 15) & 1) != 0;
  if (a_opaque) {
    // Blue has one bit less than in colour B, because bit 0 of the word is the mode flag.
    a = {int32_t((word >> 10) & 31), int32_t((word >> 5) & 31), widen4((word >> 1) & 15), 15};
  } else {
    a = {widen4((word >> 8) & 15), widen4((word >> 4) & 15), widen3((word >> 1) & 7), int32_t(((word >> 12) & 7) << 1)};
  }
}

Colour to_8bit(const Colour& c) { return {to8(c.r), to8(c.g), to8(c.b), c.a * 17}; }

constexpr int32_t kStandard[4] = {0, 3, 5, 8};
// Used at 4 bits per pixel under the mode flag: values 1 and 2 both mix evenly, and value 2 also
// loses its alpha.
constexpr int32_t kPunchThrough[4] = {0, 4, 4, 8};

// How a 2-bit-per-pixel pixel not stored in its block is found.
enum class Interp : uint8_t { Stored, Four, Horizontal, Vertical };

// The modulation of one block: its 2-bit values (1-bit values read as 0 or
// 3) and, at 2 bits per pixel, which pixels are interpolated and how.
struct Modulation {
  uint8_t value[4][8] = {};
  Interp interp[4][8] = {};
};

// Values are read from the low bits up, row by row. The mode flag matters here only for
// 8-pixel-wide blocks, whose 32 pixels share 32 bits: without it each pixel has one bit, with it a
// checkerboard of 16 pixels has two bits each and the others are marked for interpolation.
Modulation unpack_modulation(uint32_t mod, bool mode_flag, int w) {
  Modulation m;
  if (w == 4) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) m.value[y][x] = uint8_t((mod >> (2 * (4 * y + x))) & 3);
    return m;
  }
  if (!mode_flag) {
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 8; ++x) m.value[y][x] = ((mod >> (8 * y + x)) & 1) ? 3 : 0;
    return m;
  }
  Interp kind = Interp::Four;
  // Bit 0 doubles as a switch: clear averages all four neighbours, set lets bit 20 pick the axis.
  if (mod & 1) {
    kind = (mod >> 20) & 1 ? Interp::Vertical : Interp::Horizontal;
    // Bit 20 is also the low bit of pixel (4, 2), the eleventh stored value. Once read as the axis
    // it takes a copy of bit 21, leaving that pixel only 0 or 3.
    mod = (mod & ~(1u << 20)) | (((mod >> 21) & 1) << 20);
  }
  // Pixel (0, 0) lost its low bit to the switch in the same way: bits 10 read as 3, bits 01 as 0.
  mod = (mod & ~1u) | ((mod >> 1) & 1);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 8; ++x) {
      if (((x ^ y) & 1) == 0) {
        m.value[y][x] = uint8_t(mod & 3);
        mod >>= 2;
      } else {
        m.interp[y][x] = kind;
      }
    }
  }
  return m;
}

// The weight of a 2-bit-per-pixel grid entry: stored, or its neighbours'
// average. `at(x, y)` reads a stored value anywhere in the grid.
template <class At>
int32_t weight_2bpp(Interp interp, uint8_t value, int x, int y, const At& at) {
  // An interpolated pixel has x + y odd, so its direct neighbours have it even and hold stored
  // values, across block borders too, as block sides are even. Averages are rounded: values 0, 3,
  // 3, 3 give (0 + 8 + 8 + 8 + 2) / 4 = 6.
  switch (interp) {
    case Interp::Stored: return kStandard[value];
    case Interp::Four:
      return (kStandard[at(x, y - 1)] + kStandard[at(x, y + 1)] + kStandard[at(x - 1, y)] + kStandard[at(x + 1, y)] + 2) / 4;
    case Interp::Horizontal: return (kStandard[at(x - 1, y)] + kStandard[at(x + 1, y)] + 1) / 2;
    case Interp::Vertical: return (kStandard[at(x, y - 1)] + kStandard[at(x, y + 1)] + 1) / 2;
  }
  return 0;
}

uint8_t blend(int32_t a, int32_t b, int32_t w) { return uint8_t(std::clamp((a * (8 - w) + b * w) / 8, 0, 255)); }

void put(std::span<uint8_t> rgba, size_t i, const Colour& c) {
  uint8_t* p = &rgba[i * 4];
  p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(c.a);
}

// ---- First generation -------------------------------------------------------

uint64_t twiddle(uint32_t bx, uint32_t by, uint32_t across, uint32_t down) {
  // Interleaves the low bits of both coordinates, by in the even places and bx in the odd ones,
  // and puts the rest of the longer side above them. In an 8 x 4 grid, block (5, 1) gives 1 + 2
  // from the low bits and (5 >> 2) << 4 = 16, so index 19. Both counts must be powers of two.
  const uint32_t shorter = std::min(across, down);
  uint64_t index = 0;
  int bits = 0;
  for (uint32_t bit = 1; bit < shorter; bit <<= 1, ++bits) {
    if (by & bit) index |= uint64_t(1) << (2 * bits);
    if (bx & bit) index |= uint64_t(1) << (2 * bits + 1);
  }
  const uint64_t high = (across > down ? bx : by) >> bits;
  return index | high << (2 * bits);
}

struct Block {
  Colour a, b;
  Modulation mod;
  bool mode_flag = false;
};

// There is no bounds check: the payload must hold all 8 bytes of block `index`. The modulation
// word comes first.
Block read_block(std::span<const uint8_t> payload, uint64_t index, int w, bool second_generation) {
  const uint8_t* p = payload.data() + index * 8;
  Block blk;
  const uint32_t mod = detail::le32(p), colour = detail::le32(p + 4);
  blk.mode_flag = colour & 1;
  read_colours(colour, second_generation, blk.a, blk.b);
  blk.mod = unpack_modulation(mod, blk.mode_flag, w);
  return blk;
}

// Handles one area between four block centres at a time, since its pixels share those four blocks.
// Starting at -1 covers the half blocks along the left and top edges, whose neighbours wrap round
// to the opposite side.
void decode_first_generation(std::span<const uint8_t> payload, uint32_t width, uint32_t height, int w,
                             std::span<uint8_t> rgba) {
  // The canvas is at least 2 x 2 blocks, so even a 1 x 1 texture needs 32 bytes of payload; pixels
  // beyond the real size are skipped below.
  const uint32_t cw = std::max<uint32_t>(width, w == 8 ? 16 : 8), ch = std::max<uint32_t>(height, 8);
  const uint32_t across = cw / uint32_t(w), down = ch / 4;
  const int half_w = w / 2;
  const int shift = w == 4 ? 0 : 1;  // sums are multiples of 16 (W = 4) or 32 (W = 8)
  for (int64_t by = -1; by < int64_t(down) - 1; ++by) {
    for (int64_t bx = -1; bx < int64_t(across) - 1; ++bx) {
      const uint32_t x0 = uint32_t((bx + across) % across), x1 = uint32_t((bx + 1) % across);
      const uint32_t y0 = uint32_t((by + down) % down), y1 = uint32_t((by + 1) % down);
      const Block q[4] = {read_block(payload, twiddle(x0, y0, across, down), w, false),
                          read_block(payload, twiddle(x1, y0, across, down), w, false),
                          read_block(payload, twiddle(x0, y1, across, down), w, false),
                          read_block(payload, twiddle(x1, y1, across, down), w, false)};
      // The 2W x 8 grid of the four blocks' modulation.
      const auto cell = [&](int gx, int gy) -> const Block& { return q[(gy >= 4 ? 2 : 0) + (gx >= w ? 1 : 0)]; };
      // Here gx runs from w / 2 to 3w / 2 - 1 and gy from 2 to 5, so the neighbours weight_2bpp
      // asks for stay inside the four blocks.
      const auto at = [&](int gx, int gy) { return cell(gx, gy).mod.value[gy % 4][gx % w]; };
      for (int y = 0; y < 4; ++y) {
        const uint32_t oy = uint32_t((int64_t(y0) * 4 + 2 + y) % ch);
        for (int x = 0; x < w; ++x) {
          const uint32_t ox = uint32_t((int64_t(x0) * w + half_w + x) % cw);
          if (ox >= width || oy >= height) continue;
          const int wx = w - x, wy = 4 - y;
          const auto mix = [&](Colour Block::*which) {
            Colour sum;
            for (int k = 0; k < 4; ++k) {
              const Colour& c = q[k].*which;
              // The four bilinear factors add up to 4w. Bit 0 of k selects the right-hand blocks
              // and bit 1 the lower ones; at x = y = 0 block 0 has it all.
              const int32_t f = (k & 1 ? x : wx) * (k & 2 ? y : wy);
              sum.r += c.r * f, sum.g += c.g * f, sum.b += c.b * f, sum.a += c.a * f;
            }
            // Divides out the factors and widens to 8 bits in one step, which keeps the fraction:
            // at w = 4, colour 31 sums to 496 and gives 7 + 248 = 255.
            const auto colour = [shift](int32_t c) { return (c >> (6 + shift)) + (c >> (1 + shift)); };
            const auto alpha = [shift](int32_t c) { return (c >> (4 + shift)) + (c >> shift); };
            return Colour{colour(sum.r), colour(sum.g), colour(sum.b), alpha(sum.a)};
          };
          const Colour a = mix(&Block::a), b = mix(&Block::b);
          const int gx = x + half_w, gy = y + 2;
          // Colours come from all four blocks, but modulation and mode flag from the block the
          // pixel lies in.
          const Block& own = cell(gx, gy);
          const uint8_t value = at(gx, gy);
          int32_t weight;
          bool punch = false;
          if (w == 4) {
            weight = own.mode_flag ? kPunchThrough[value] : kStandard[value];
            punch = own.mode_flag && value == 2;
          } else {
            weight = weight_2bpp(own.mod.interp[gy % 4][gx % w], value, gx, gy, at);
          }
          put(rgba, size_t(oy) * width + ox,
              {blend(a.r, b.r, weight), blend(a.g, b.g, weight), blend(a.b, b.b, weight),
               punch ? 0 : blend(a.a, b.a, weight)});
        }
      }
    }
  }
}

// ---- Second generation ------------------------------------------------------

struct Block2 {
  Colour a, b;    // widened: 5-bit colour, 4-bit alpha
  Colour a8, b8;  // 8-bit
  bool mode_flag = false, hard = false;
  Interp kind = Interp::Stored;
};

// The order matters: pick / 2 indexes the neighbouring blocks, P top left, Q top right, R bottom
// left, S bottom right, and an odd pick means colour B.
enum Pick : uint8_t { PA, PB, QA, QB, RA, RB, SA, SB, Blend };

// Which block's colour each 2-bit value names in local palette mode, by the
// pixel's offset (dy, dx) inside the neighbourhood.
constexpr Pick kPalette[4][4][4] = {
    {{Blend, Blend, Blend, Blend}, {PA, PB, QA, QB}, {PA, PB, QA, QB}, {PA, PB, QA, QB}},
    {{PA, PB, RA, RB}, {PA, PB, QA, RB}, {PA, PB, QA, QB}, {SA, PB, QA, QB}},
    {{PA, PB, RA, RB}, {PA, PB, RA, RB}, {PA, SB, RA, QB}, {SA, SB, QA, QB}},
    {{PA, PB, RA, RB}, {PA, SB, RA, RB}, {SA, SB, RA, RB}, {SA, SB, RA, QB}}};

void decode_second_generation(std::span<const uint8_t> payload, uint32_t width, uint32_t height, int w,
                              std::span<uint8_t> rgba) {
  const size_t across = (size_t(width) + w - 1) / size_t(w), down = (size_t(height) + 3) / 4;
  const size_t gw = across * size_t(w), gh = down * 4;
  std::vector<Block2> blocks(across * down);
  std::vector<uint8_t> grid(gw * gh);  // 2-bit values; bit 7 marks an interpolated pixel
  for (size_t i = 0; i < blocks.size(); ++i) {
    const uint8_t* p = payload.data() + i * 8;
    const uint32_t mod = detail::le32(p), colour = detail::le32(p + 4);
    Block2& b = blocks[i];
    b.mode_flag = colour & 1;
    b.hard = (colour >> 15) & 1;
    read_colours(colour, true, b.a, b.b);
    b.a8 = to_8bit(b.a), b.b8 = to_8bit(b.b);
    const Modulation m = unpack_modulation(mod, b.mode_flag, w);
    const size_t bx = i % across, by = i / across;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < w; ++x) {
        const bool marked = m.interp[y][x] != Interp::Stored;
        if (marked) b.kind = m.interp[y][x];
        grid[(by * 4 + size_t(y)) * gw + bx * size_t(w) + size_t(x)] = uint8_t(m.value[y][x] | (marked ? 0x80 : 0));
      }
  }
  const auto at = [&](int x, int y) {
    const size_t gx = size_t((x % int64_t(gw) + int64_t(gw)) % int64_t(gw));
    const size_t gy = size_t((y % int64_t(gh) + int64_t(gh)) % int64_t(gh));
    return uint8_t(grid[gy * gw + gx] & 3);
  };
  const int shift = w == 4 ? 0 : 1;
  const int64_t half_w = w / 2;
  for (uint32_t y = 0; y < height; ++y) {
    const int64_t ry = int64_t(y) - 2;
    // Colours sit at block centres, hence the shift by two rows. The division must round down: row
    // 0 gives ry = -2 and block row -1, which wraps to the last one, with dy = 2.
    const int64_t pby = ((ry >= 0 ? ry / 4 : (ry - 3) / 4) + int64_t(down)) % int64_t(down);
    const int dy = int((ry % 4 + 4) % 4);
    const size_t rby = size_t((pby + 1) % int64_t(down));
    for (uint32_t x = 0; x < width; ++x) {
      const int64_t rx = int64_t(x) - half_w;
      const int64_t pbx = ((rx >= 0 ? rx / w : (rx - w + 1) / w) + int64_t(across)) % int64_t(across);
      const int dx = int((rx % w + w) % w);
      const size_t rbx = size_t((pbx + 1) % int64_t(across));
      const Block2* n[4] = {&blocks[size_t(pby) * across + size_t(pbx)], &blocks[size_t(pby) * across + rbx],
                            &blocks[rby * across + size_t(pbx)], &blocks[rby * across + rbx]};
      const Block2& own = blocks[(y / 4) * across + x / uint32_t(w)];
      const uint8_t stored = grid[size_t(y) * gw + x];
      const uint8_t value = stored & 3;
      int32_t weight;
      if (w == 4) {
        weight = own.mode_flag && !n[0]->hard ? kPunchThrough[value] : kStandard[value];
      } else {
        weight = weight_2bpp(stored & 0x80 ? own.kind : Interp::Stored, value, int(x), int(y), at);
      }
      const size_t out = size_t(y) * width + x;
      // The hard flag of the top left block governs the pixel, even when the pixel lies in another
      // block.
      if (n[0]->hard) {
        if (w == 4 && own.mode_flag) {
          const Pick pick = kPalette[dy][dx][value];
          Colour c;
          if (pick == Blend) {
            const Colour& a = n[0]->a8;
            const Colour& b = n[0]->b8;
            constexpr int32_t kA[4] = {8, 5, 3, 0};
            const int32_t fa = kA[value], fb = 8 - fa;
            c = {(a.r * fa + b.r * fb) / 8, (a.g * fa + b.g * fb) / 8, (a.b * fa + b.b * fb) / 8,
                 (a.a * fa + b.a * fb) / 8};
          } else {
            const Block2& src = *n[pick / 2];
            c = pick % 2 ? src.b8 : src.a8;
          }
          put(rgba, out, c);
        } else {
          // Without the palette, a hard pixel mixes only its own block's colours, so block edges
          // stay sharp.
          const Colour& a = own.a8;
          const Colour& b = own.b8;
          put(rgba, out, {blend(a.r, b.r, weight), blend(a.g, b.g, weight), blend(a.b, b.b, weight),
                          blend(a.a, b.a, weight)});
        }
        continue;
      }
      // Unlike in the first generation, the colour is cleared along with the alpha.
      if (w == 4 && own.mode_flag && value == 2) {
        put(rgba, out, {});
        continue;
      }
      const auto mix = [&](Colour Block2::*which) {
        Colour sum;
        for (int k = 0; k < 4; ++k) {
          const Colour& c = n[k]->*which;
          const int32_t f = (k & 1 ? dx : w - dx) * (k & 2 ? dy : 4 - dy);
          sum.r += c.r * f, sum.g += c.g * f, sum.b += c.b * f, sum.a += c.a * f;
        }
        const auto colour = [shift](int32_t c) { return std::min(255, c / (2 << shift) + c / (64 << shift)); };
        const auto alpha = [shift](int32_t a) { return std::min(255, a / (1 << shift) + a / (16 << shift)); };
        return Colour{colour(sum.r), colour(sum.g), colour(sum.b), alpha(sum.a)};
      };
      const Colour a = mix(&Block2::a), b = mix(&Block2::b);
      put(rgba, out, {blend(a.r, b.r, weight), blend(a.g, b.g, weight), blend(a.b, b.b, weight),
                      blend(a.a, b.a, weight)});
    }
  }
}

}  // namespace pvrtc_detail

Result<void, ImageError> decode_pvrtc(std::span<const uint8_t> payload, uint32_t width, uint32_t height,
                                      PvrtcTexture format, std::span<uint8_t> rgba) {
  const int w = format.bits_per_pixel == 2 ? 8 : 4;
  if (!format.second_generation) {
    // twiddle relies on powers of two. has_single_bit is false for 0, so an empty side is refused
    // here too; unequal sides such as 64 x 8 pass.
    if (!std::has_single_bit(width) || !std::has_single_bit(height))
      return Err(format_image_message(ImageMsg::DecodeTextureNotSupported, {{"what", texture_format_text(format)}}));
    pvrtc_detail::decode_first_generation(payload, width, height, w, rgba);
  } else {
    pvrtc_detail::decode_second_generation(payload, width, height, w, rgba);
  }
  return {};
}

}  // namespace velk::image
