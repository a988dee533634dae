/*
 * Turns TGA bytes into a canvas. One header reader serves both the size probe and the decoder, so
 * both accept the same files. The decoder builds the palette, unpacks plain or run-length pixels
 * in stored order and puts each at its place for the declared origin corner. Because the meaning
 * of alpha depends on the whole picture, colours are first stored as they are and converted in a
 * second pass.
 */
#include "image/decode/tga.h"

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace tga_detail {

constexpr size_t kHeaderSize = 18;

struct TgaHeader {
  uint32_t id_length, map_type, type, first_entry, map_length, entry_bits, width, height, depth, descriptor;
};

// Refuses a short header, a zero side, and any type, depth or palette entry size outside the lists
// below. Later code relies on this: the depth switch and the byte counts per pixel have no checks
// of their own.
Result<TgaHeader, ImageError> read_header(std::span<const uint8_t> bytes) {
  const auto invalid = [] { return Err(image_error(ImageMsg::DecodeTgaInvalidHeader)); };
  if (bytes.size() < kHeaderSize) return invalid();
  ByteReader r(bytes);
  TgaHeader h{};
  h.id_length = r.u8();
  h.map_type = r.u8();
  h.type = r.u8();
  h.first_entry = r.u16le();
  h.map_length = r.u16le();
  h.entry_bits = r.u8();
  // These four bytes hold the image's x and y origin, which play no part here; the starting corner
  // comes from the descriptor bits.
  r.skip(4);
  h.width = r.u16le();
  h.height = r.u16le();
  h.depth = r.u8();
  h.descriptor = r.u8();
  // Without a palette its length field must not count towards the offset of the pixel data.
  if (h.map_type != 1) h.map_length = 0;
  const uint32_t d = h.depth;
  bool fits = false;
  switch (h.type) {
    // Types 9 to 11 are the run-length forms of 1 to 3, so each pair shares its depth rule. Here
    // the depth is that of the palette index, not of the colour.
    case 1: case 9: fits = h.map_type == 1 && (d == 8 || d == 16); break;
    case 2: case 10: fits = d == 15 || d == 16 || d == 24 || d == 32; break;
    case 3: case 11: fits = d == 8 || d == 16; break;
    default: break;
  }
  const uint32_t e = h.entry_bits;
  const bool map_ok = h.map_type == 0 || (h.map_type == 1 && (e == 15 || e == 16 || e == 24 || e == 32));
  if (!fits || !map_ok || h.descriptor > 63 || h.width == 0 || h.height == 0) return invalid();
  return h;
}

// Scales 0..31 to 0..255, rounded to nearest: 16 gives (4080 + 15) / 31 = 132, and 31 gives 255.
uint8_t five_bits(uint32_t x) { return uint8_t((x * 255 + 15) / 31); }

}  // namespace tga_detail

TgaColor tga_pixel_value(const uint8_t* p, uint32_t depth, bool greyscale) {
  switch (depth) {
    case 8:
      return {p[0], p[0], p[0], 255};
    case 15:
    case 16: {
      if (greyscale && depth == 16) return {p[0], p[0], p[0], p[1]};
      // Two little-endian bytes with five bits each of red, green and blue from the top down. The
      // highest bit is alpha at depth 16 and ignored at 15: 0x7C00 is full red, with alpha 0 at 16
      // bits and 255 at 15.
      const uint32_t v = uint32_t(p[0]) | uint32_t(p[1]) << 8;
      const uint8_t a = depth == 15 || (v & 0x8000) ? 255 : 0;
      return {tga_detail::five_bits((v >> 10) & 31), tga_detail::five_bits((v >> 5) & 31),
              tga_detail::five_bits(v & 31), a};
    }
    case 24:
      return {p[2], p[1], p[0], 255};
    default:
      return {p[2], p[1], p[0], p[3]};
  }
}

Result<TgaColor, ImageError> tga_read_color(const TgaContext& c, const uint8_t* p) {
  if (!c.color_mapped) return tga_pixel_value(p, c.depth, c.greyscale);
  const uint32_t raw = c.depth == 8 ? p[0] : uint32_t(p[0]) | uint32_t(p[1]) << 8;
  // Stored indices count from first_entry: with first_entry 10 and 4 colours, 10 to 13 are valid.
  // The first comparison keeps the subtraction from wrapping.
  if (raw < c.first_entry || raw - c.first_entry >= c.color_map.size())
    return Err(image_error(ImageMsg::DecodeTgaColorOutsidePalette));
  return c.color_map[raw - c.first_entry];
}

Result<StoredSize, ImageError> probe_tga(std::span<const uint8_t> bytes, uint64_t) {
  auto h = tga_detail::read_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

Result<DecodedImage, ImageError> decode_tga(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto parsed = tga_detail::read_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const tga_detail::TgaHeader h = *parsed;
  const size_t entry_bytes = (h.entry_bits + 7) / 8;
  // A true-colour file may carry a palette as well; its bytes are skipped here though no pixel
  // uses them. Entries take whole bytes, so 15 bits count as 2.
  const size_t data_offset = tga_detail::kHeaderSize + h.id_length + entry_bytes * h.map_length;
  // Sides are 16-bit: the products below cannot overflow.
  VELK_TRY(check_canvas_size(call.context, uint64_t(h.width) * h.height * 4, h.width, h.height));
  // Must come before the palette is read and before avail is computed, since both assume that the
  // file reaches data_offset.
  if (bytes.size() < data_offset) return Err(msg_decode_tga_file_truncated());

  TgaContext ctx;
  ctx.color_mapped = h.type == 1 || h.type == 9;
  ctx.first_entry = h.first_entry;
  ctx.depth = h.depth;
  ctx.greyscale = h.type == 3 || h.type == 11;
  ctx.bytes_per_pixel = (h.depth + 7) / 8;
  if (ctx.color_mapped) {
    ctx.color_map.reserve(h.map_length);
    const uint8_t* m = bytes.data() + tga_detail::kHeaderSize + h.id_length;
    for (uint32_t i = 0; i < h.map_length; ++i, m += entry_bytes)
      ctx.color_map.push_back(tga_pixel_value(m, h.entry_bits, false));
  }

  // Sides are 16-bit: the product cannot overflow.
  const size_t pixels = size_t(h.width) * h.height;
  const size_t bpp = (h.depth + 7) / 8;
  const size_t avail = bytes.size() - data_offset;
  // Data too short for the picture is refused before the canvas is zeroed:
  // a run-length packet of 1 + bpp bytes gives at most 128 pixels.
  const bool rle = h.type >= 9;
  // With 3-byte pixels and 10 bytes left, at most (10 + 3) / 4 = 3 packets begin, for 384 pixels.
  // For plain data the test is exact, which is why the plain loop below needs no bounds check.
  if (rle ? pixels > (avail + bpp) / (1 + bpp) * 128 : pixels > avail / bpp)
    return Err(msg_decode_tga_file_truncated());
  auto canvas = allocate_canvas(call.context, uint64_t(pixels) * 4, h.width, h.height);
  if (!canvas) return Err(std::move(canvas).error());
  uint8_t* out = canvas->bytes().data();
  const bool right_to_left = h.descriptor & 0x10;
  const bool top_down = h.descriptor & 0x20;
  // Maps the j-th stored pixel to its canvas address. With neither flag set rows run bottom-up: in
  // a 3 x 2 image pixel 0 lands at x 0, y 1, byte offset 12.
  const auto place = [&](size_t j) {
    size_t x = j % h.width, y = j / h.width;
    if (right_to_left) x = h.width - 1 - x;
    if (!top_down) y = h.height - 1 - y;
    return out + (y * h.width + x) * 4;
  };
  // Colours go in straight first; the alpha rule needs them all.
  bool any_alpha = false;
  const auto put = [&](size_t j, TgaColor c) {
    uint8_t* o = place(j);
    o[0] = c.b, o[1] = c.g, o[2] = c.r, o[3] = c.a;
    any_alpha = any_alpha || c.a != 0;
  };

  const uint8_t* data = bytes.data() + data_offset;
  if (!rle) {
    for (size_t j = 0; j < pixels; ++j) {
      auto c = tga_read_color(ctx, data + j * bpp);
      if (!c) return Err(std::move(c).error());
      put(j, *c);
    }
  } else {
    size_t pos = 0, j = 0;
    // Packets may cross row ends, because j counts through the whole picture.
    while (j < pixels) {
      if (pos >= avail) return Err(msg_decode_tga_file_truncated());
      const uint8_t p = data[pos++];
      // The low seven bits hold the count less one, so 0x83 repeats one colour 4 times. Clipping
      // to the pixels left keeps a last packet that runs too far from writing past the canvas.
      const size_t count = std::min<size_t>((p & 0x7F) + 1, pixels - j);
      if (p & 0x80) {
        if (avail - pos < bpp) return Err(msg_decode_tga_file_truncated());
        auto c = tga_read_color(ctx, data + pos);
        if (!c) return Err(std::move(c).error());
        pos += bpp;
        for (size_t k = 0; k < count; ++k) put(j++, *c);
      } else {
        // Checks the whole literal packet at once, so the loop can read without testing each
        // pixel.
        if ((avail - pos) / bpp < count) return Err(msg_decode_tga_file_truncated());
        for (size_t k = 0; k < count; ++k, pos += bpp) {
          auto c = tga_read_color(ctx, data + pos);
          if (!c) return Err(std::move(c).error());
          put(j++, *c);
        }
      }
    }
  }
  for (size_t i = 0; i < pixels; ++i) {
    uint8_t* o = out + i * 4;
    // A file whose alpha is zero everywhere is shown opaque instead of vanishing. A single nonzero
    // alpha makes all the stored values count.
    const uint32_t a = any_alpha ? o[3] : 255;
    detail::store_rgba(o, o[2], o[1], o[0], a);
  }
  return finish_canvas(call.context, std::move(*canvas), h.width, h.height);
}

// checks_own_size goes with the check_canvas_size call in decode_tga, made before the palette or
// canvas is allocated.
constinit const FormatRow kTgaRow{.format = ImageFormat::Tga,
                                  .checks_own_size = true,
                                  .probe = probe_tga,
                                  .decode = decode_tga,
                                  .region = RegionRoute::Canvas};

}  // namespace velk::image
