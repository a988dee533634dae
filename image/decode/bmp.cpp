/*
 * Turns a BMP file into pixels of four bytes, blue first, or into its size or colour profile. The
 * probe, decode and profile entry points each begin with parse_bmp_header, whose BmpHeader steers
 * what follows. A header that wraps a JPEG or PNG stream passes that stream to the embedded
 * codecs. For other files, decode_bmp checks size and pixel offset before it picks a run-length,
 * fax, 64-bit linear or plain row decoder. Data that ends early is often accepted: rows already
 * decoded are kept and the rest stay as the buffer was allocated.
 */
#include "image/decode/bmp.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "image/decode/canvas.h"
#include "image/decode/ccitt_tables.h"
#include "image/decode/internal/embedded_codecs.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/linear_srgb.h"
#include "image/half_float.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

using Bytes = std::span<const uint8_t>;
using Palette = std::vector<BmpColor>;

constexpr size_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;

ImageError truncated() { return msg_decode_bmp_file_truncated(); }

// The number travels as a double, which holds every 32-bit header field exactly.
ImageError with_number(ImageMsg id, const char* name, uint64_t value) {
  return format_image_message(id, {kit::MessageArg{name, double(value)}});
}

// The output row of stored row `y`.
uint32_t output_row(const BmpHeader& h, uint64_t y) {
  // With a height of 10, stored row 0 of a bottom-up file lands on output row 9. The subtraction
  // needs y below the height, which callers ensure first.
  return h.top_down ? uint32_t(y) : uint32_t(h.height - 1 - y);
}

// The byte count is worked out in 64 bits, four bytes a pixel, so it does not wrap at 32 bits for
// large sizes.
Result<ImageCanvas, ImageError> canvas_for(const DecodeContext& context, const BmpHeader& h) {
  return allocate_canvas(context, uint64_t(h.width) * h.height * 4, h.width, h.height);
}

// ---- bit masks ----

struct Channel {
  // One component's bit mask, with the shift that brings it down to bit 0 and the largest value it
  // can then hold. An empty mask keeps max at 0, so scale must return before it divides.
  uint32_t mask = 0;
  uint32_t shift = 0;
  uint64_t max = 0;

  explicit Channel(uint32_t m) : mask(m) {
    if (m == 0) return;
    shift = uint32_t(std::countr_zero(m));
    max = m >> shift;
  }
  // The component scaled to 0..255 with rounding; `absent` when there is no mask.
  uint32_t scale(uint32_t value, uint32_t absent) const {
    if (mask == 0) return absent;
    // Adding half of max rounds to nearest. With mask 0x7C00 the shift is 10 and max is 31, so the
    // pixel 0x4000 gives 16 and (16 * 255 + 15) / 31 = 132. The product is 64-bit because a wide
    // mask times 255 overflows 32 bits.
    return uint32_t((uint64_t((value & mask) >> shift) * 255 + max / 2) / max);
  }
};

struct Masks {
  Channel red, green, blue, alpha;
};

// Masks read from the file win. Without them, 16-bit pixels are five bits a component with the top
// bit unused, and other depths get one byte a component. Neither default has an alpha mask, so
// those pixels come out opaque.
Masks masks_for(const BmpHeader& h) {
  if (h.has_masks) return {Channel(h.red_mask), Channel(h.green_mask), Channel(h.blue_mask), Channel(h.alpha_mask)};
  if (h.bit_count == 16) return {Channel(0x7C00), Channel(0x03E0), Channel(0x001F), Channel(0)};
  return {Channel(0xFF0000), Channel(0x00FF00), Channel(0x0000FF), Channel(0)};
}

// A missing colour mask reads as 0, while a missing alpha mask reads as 255, which is fully
// opaque.
inline void store_masked(uint8_t* out, const Masks& m, uint32_t v) {
  detail::store_rgba(out, m.red.scale(v, 0), m.green.scale(v, 0), m.blue.scale(v, 0), m.alpha.scale(v, 255));
}

// An index past the table gives opaque black instead of an error. This happens when the file
// declares fewer colours than its bit depth can address.
inline void store_palette(uint8_t* out, const Palette& palette, uint32_t index) {
  if (index < palette.size()) {
    const BmpColor& c = palette[index];
    out[0] = c.blue, out[1] = c.green, out[2] = c.red;
  } else {
    out[0] = out[1] = out[2] = 0;
  }
  out[3] = 255;
}

// ---- uncompressed rows ----

void convert_row(const BmpHeader& h, const Palette& palette, const Masks& m, const uint8_t* row, uint8_t* out) {
  const uint32_t w = h.width;
  switch (h.bit_count) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const uint32_t bits = h.bit_count;
      const uint32_t mask = (1u << bits) - 1;
      for (uint32_t x = 0; x < w; ++x, out += 4) {
        const uint64_t bit = uint64_t(x) * bits;
        // Pixels are packed from the high bits down. At 4 bits, pixel 3 starts at bit 12, so it
        // sits in byte 1 with shift 8 - 4 - 4 = 0, the low half; pixel 2 gets shift 4, the high
        // half.
        const uint32_t shift = 8 - bits - uint32_t(bit & 7);
        store_palette(out, palette, (uint32_t(row[bit >> 3]) >> shift) & mask);
      }
      break;
    }
    case 24:
      // Stored order is already blue, green, red, so the bytes are copied straight across.
      for (uint32_t x = 0; x < w; ++x, out += 4, row += 3) out[0] = row[0], out[1] = row[1], out[2] = row[2], out[3] = 255;
      break;
    case 16:
      for (uint32_t x = 0; x < w; ++x, out += 4, row += 2) store_masked(out, m, uint32_t(row[0] | row[1] << 8));
      break;
    case 32:
      // The common layout needs no scaling: one byte a component.
      if (m.red.mask == 0xFF0000 && m.green.mask == 0xFF00 && m.blue.mask == 0xFF &&
          (m.alpha.mask == 0 || m.alpha.mask == 0xFF000000)) {
        // Without an alpha mask the fourth byte is padding and must not be taken as transparency.
        const bool alpha = m.alpha.mask != 0;
        for (uint32_t x = 0; x < w; ++x, out += 4, row += 4)
          detail::store_rgba(out, row[2], row[1], row[0], alpha ? row[3] : 255);
      } else {
        for (uint32_t x = 0; x < w; ++x, out += 4, row += 4) store_masked(out, m, load_u32le({row, 4}, 0));
      }
      break;
  }
}

Result<DecodedImage, ImageError> decode_uncompressed(const DecodeContext& context, Bytes file, const BmpHeader& h,
                                                     Bytes data) {
  // Rows are padded to a multiple of 4 bytes. A 24-bit row of 5 pixels has 120 bits, and (120 +
  // 31) / 32 * 4 = 16 bytes for 15 bytes of colour.
  const uint64_t stride = (uint64_t(h.bit_count) * h.width + 31) / 32 * 4;
  // Counts complete rows, so a partial last row is dropped. The floor of 1 avoids dividing by zero
  // when the header gives a bit depth of 0, which is rejected further down.
  const uint64_t rows_present = data.size() / std::max<uint64_t>(stride, 1);
  // At least one complete row is required; beyond that, a short file still decodes.
  if (data.size() < stride) return Err(truncated());
  auto palette = read_bmp_palette(file, h);
  if (!palette) return Err(std::move(palette).error());
  const Masks masks = masks_for(h);
  switch (h.bit_count) {
    case 1: case 2: case 4: case 8: case 16: case 24: case 32:
      break;
    default:
      return Err(with_number(ImageMsg::DecodeBmpColorDepthNot, "other", h.bit_count));
  }
  auto canvas = canvas_for(context, h);
  if (!canvas) return Err(std::move(canvas).error());
  uint8_t* out = canvas->bytes().data();
  const size_t out_stride = size_t(h.width) * 4;
  for (uint32_t y = 0; y < h.height; ++y) {
    // Maps the output row back to its place in the file. In a bottom-up file the rows missing from
    // a short file are therefore the top ones of the picture.
    const uint64_t stored = h.top_down ? y : h.height - 1 - y;
    if (stored >= rows_present) continue;
    convert_row(h, *palette, masks, data.data() + stored * stride, out + size_t(y) * out_stride);
  }
  return finish_canvas(context, std::move(*canvas), h.width, h.height);
}

// ---- run-length methods ----

// Writes pixel `i` of a run through `put(out, i)` at columns x.. of stored row
// y, dropping what falls outside the picture.
template <typename Put>
void put_run(const BmpHeader& h, std::span<uint8_t> canvas, uint64_t x, uint64_t y, uint64_t n, Put put) {
  // Both tests come before the pointer is formed: h.width - x and output_row would wrap for a
  // position outside the picture.
  if (y >= h.height || x >= h.width) return;
  const uint64_t count = std::min<uint64_t>(n, h.width - x);
  uint8_t* out = canvas.data() + (size_t(output_row(h, y)) * h.width + x) * 4;
  for (uint64_t i = 0; i < count; ++i, out += 4) put(out, i);
}

// Walks the commands with p as the read position and (x, y) as the pen, where y counts stored
// rows. A non-zero first byte is a repeated run; a zero first byte makes the second one an end of
// row, end of picture, move or literal run. Truncated commands end the loop quietly, so the
// picture drawn so far survives.
void decode_rle(const BmpHeader& h, const Palette& palette, Bytes data, std::span<uint8_t> canvas) {
  const bool rgb = h.compression == BmpCompression::Rle24;
  const bool nibbles = !rgb && h.bit_count == 4;
  const size_t n = data.size();
  size_t p = 0;
  uint64_t x = 0, y = 0;
  // p must never pass n, or this unsigned difference would wrap to a huge value and the loop would
  // read outside the data.
  while (n - p >= 2) {
    const uint32_t count = data[p], code = data[p + 1];
    if (count > 0) {
      if (rgb) {
        if (n - p < 4) break;
        const uint8_t b = data[p + 1], g = data[p + 2], r = data[p + 3];
        put_run(h, canvas, x, y, count, [&](uint8_t* o, uint64_t) { o[0] = b, o[1] = g, o[2] = r, o[3] = 255; });
        p += 4;
      } else {
        put_run(h, canvas, x, y, count, [&](uint8_t* o, uint64_t i) {
          // In 4-bit files the code byte holds two indices that alternate, high half first: count
          // 3 with code 0x12 paints 1, 2, 1.
          store_palette(o, palette, nibbles ? ((i & 1) ? code & 15 : code >> 4) : code);
        });
        p += 2;
      }
      // The pen moves by the full count even when put_run clipped the run, so an overlong run is
      // cut at the right edge and does not spill into the next row.
      x += count;
    } else if (code == 0) {
      x = 0, ++y, p += 2;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      if (n - p < 4) break;
      // A move paints nothing: the pixels it jumps over keep what the canvas held.
      x += data[p + 2], y += data[p + 3], p += 4;
    } else {
      // Bytes taken by `code` literal pixels: three each for 24-bit, half a byte rounded up for
      // 4-bit, otherwise one each.
      const size_t length = rgb ? size_t(code) * 3 : nibbles ? (code + 1) / 2 : code;
      if (n - p - 2 < length) break;
      const uint8_t* run = data.data() + p + 2;
      if (rgb) {
        put_run(h, canvas, x, y, code, [&](uint8_t* o, uint64_t i) {
          const uint8_t* c = run + i * 3;
          o[0] = c[0], o[1] = c[1], o[2] = c[2], o[3] = 255;
        });
      } else {
        put_run(h, canvas, x, y, code, [&](uint8_t* o, uint64_t i) {
          store_palette(o, palette, nibbles ? ((i & 1) ? run[i / 2] & 15 : run[i / 2] >> 4) : run[i]);
        });
      }
      x += code;
      // Literal runs are padded to an even length. Five 4-bit pixels take 3 bytes plus 1 of
      // padding, so p advances by 2 + 3 + 1 = 6.
      p += 2 + length + (length & 1);
      // The padding byte may be missing at the very end of the data, which would leave p one past
      // n.
      p = std::min(p, n);
    }
    // Once the pen is past the last row nothing more can be drawn, as y never decreases.
    if (y >= h.height) break;
  }
}

// ---- Modified Huffman (one-dimensional fax coding of 1-bit rows) ----

constexpr uint64_t kEolSearchBits = 512;

// Steps over an end-of-line code at the reader's position. True when a second
// one follows (the return-to-control sequence that ends the data).
bool skip_eol(FaxBitReader& r, bool first_row) {
  const uint64_t left = r.bits_left();
  // The look-ahead is capped by the bits left, which keeps the byte index below inside the data.
  const uint64_t look = std::min(left, kEolSearchBits);
  uint64_t zeros = 0;
  while (zeros < look) {
    const uint64_t bit = r.position + zeros;
    if ((r.bytes[size_t(bit >> 3)] >> (7 - (bit & 7))) & 1) break;
    ++zeros;
  }
  if (zeros == look) {
    // Nothing found: a whole window of zeros is skipped, a short tail is not.
    if (look == kEolSearchBits) r.position += kEolSearchBits;
    return false;
  }
  // An end-of-line code is at least 11 zeros and then a 1; extra zeros in front count as fill.
  // Fewer zeros belong to an ordinary run code, so the position stays put for the row decoder.
  if (zeros < 11) return false;
  r.position += zeros + 1;
  // The value 1 in 12 bits is a second end-of-line code. It is not looked for on the first row, so
  // doubled codes at the start do not end the picture before any row is read.
  return !first_row && r.peek(12) == 1;
}

// Reads each row in two passes: run lengths become a list of columns where the colour flips, then
// the row is painted from that list. A bad code in the first row is an error; in a later row it
// ends decoding with the earlier rows kept and the failing row unpainted.
Result<void, ImageError> decode_huffman(const BmpHeader& h, const Palette& palette, Bytes data,
                                        std::span<uint8_t> canvas) {
  if (data.empty()) return Err(truncated());
  // White runs take palette entry 0 and black runs entry 1, whatever colours those are. Plain
  // white and black stand in for entries the palette lacks.
  const BmpColor a = !palette.empty() ? palette[0] : BmpColor{255, 255, 255};
  const BmpColor b = palette.size() >= 2 ? palette[1] : BmpColor{0, 0, 0};
  const FaxCodeTables& tables = fax_code_tables();
  FaxBitReader r{data, 0};
  const uint64_t total_bits = uint64_t(data.size()) * 8;
  // For a width of 8 and runs of 3, 2 and 3, pos goes 3, 5, 8 and the list is 3, 5: columns 0 to 2
  // get the first colour, 3 and 4 the second, 5 to 7 the first again.
  std::vector<uint32_t> changes;
  for (uint32_t y = 0; y < h.height; ++y) {
    if (skip_eol(r, y == 0)) return {};
    changes.clear();
    uint32_t pos = 0;
    bool white = true;
    for (;;) {
      const FaxRun run = ccitt_read_run(r, white ? tables.white : tables.black);
      if (!run.ok) {
        if (y == 0) return Err(truncated());
        return {};
      }
      // Saturates instead of wrapping, because a wrapped position would fall back inside the row
      // and the loop would go on.
      pos = run.run > UINT32_MAX - pos ? UINT32_MAX : pos + run.run;
      // The run that reaches the right edge ends the row and is not recorded; the last fill covers
      // it and cuts any excess.
      if (pos >= h.width) break;
      // A row that starts black opens with a white run of 0, which records column 0. The fill up
      // to it paints nothing but still flips the colour.
      changes.push_back(pos);
      white = !white;
    }
    uint8_t* row = canvas.data() + size_t(output_row(h, y)) * h.width * 4;
    uint32_t start = 0;
    bool colour_a = true;
    const auto fill = [&](uint32_t end) {
      const BmpColor& c = colour_a ? a : b;
      for (uint32_t x = start; x < end; ++x) {
        uint8_t* o = row + size_t(x) * 4;
        o[0] = c.blue, o[1] = c.green, o[2] = c.red, o[3] = 255;
      }
    };
    for (const uint32_t change : changes) {
      fill(change);
      start = change;
      colour_a = !colour_a;
    }
    fill(h.width);
    // Stops before trying another row once all bits are used, so data that ends on a row boundary
    // finishes normally.
    if (r.position >= total_bits) break;
  }
  return {};
}

// ---- 64-bit fixed-point linear pixels ----

Result<DecodedImage, ImageError> decode_linear64(const BmpHeader& h, Bytes data) {
  const uint64_t stride = uint64_t(h.width) * 8;
  const uint64_t rows_present = data.size() / std::max<uint64_t>(stride, 1);
  if (data.size() < stride) return Err(truncated());
  // The size is checked before the count below is computed and two buffers of that many elements
  // are allocated.
  VELK_TRY(check_image_size(h.width, h.height));
  const size_t count = size_t(h.width) * h.height * 4;
  DecodedImage img;
  img.pixels = zeroed_byte_buffer(count);
  img.half_plane.emplace(count, uint16_t(0));
  const auto& table = linear_srgb_table();
  // The low 13 bits are the fraction: 0x2000 is 8192 and gives 1.0, 0x1000 gives 0.5. The cast to
  // int16_t restores the sign, so values run from -4 to just under 4.
  const auto fixed = [](const uint8_t* p) { return float(int16_t(uint16_t(p[0] | p[1] << 8))) / 8192.0f; };
  for (uint32_t y = 0; y < h.height; ++y) {
    const uint64_t stored = h.top_down ? y : h.height - 1 - y;
    if (stored >= rows_present) continue;
    const uint8_t* in = data.data() + stored * stride;
    const size_t at = size_t(y) * h.width * 4;
    uint8_t* out = img.pixels.data() + at;
    uint16_t* half = img.half_plane->data() + at;
    for (uint32_t x = 0; x < h.width; ++x, in += 8, out += 4, half += 4) {
      // Negative components are raised to 0, but there is no upper limit here, which lets
      // highlights above 1.0 reach the half-float plane.
      const float b = std::max(fixed(in), 0.0f);
      const float g = std::max(fixed(in + 2), 0.0f);
      const float r = std::max(fixed(in + 4), 0.0f);
      const float alpha = std::clamp(fixed(in + 6), 0.0f, 1.0f);
      // This plane is stored red first and multiplied by alpha in linear light, unlike the 8-bit
      // copy, which is blue first and multiplied after the sRGB conversion.
      const auto packed = pack_rgba_f32_to_f16(r * alpha, g * alpha, b * alpha, alpha);
      std::copy(packed.begin(), packed.end(), half);
      // Rounds to nearest: an alpha of 0.5 is 127.5 and becomes 128.
      const uint32_t a8 = uint32_t(std::clamp(std::lround(alpha * 255.0f), 0L, 255L));
      out[0] = detail::premultiply(linear_to_srgb_byte(table, b), a8);
      out[1] = detail::premultiply(linear_to_srgb_byte(table, g), a8);
      out[2] = detail::premultiply(linear_to_srgb_byte(table, r), a8);
      out[3] = uint8_t(a8);
    }
  }
  // Looks at the 8-bit alpha bytes and stops at the first that is not 255. A missing row makes the
  // picture non-opaque, as its alpha is still 0.
  bool opaque = true;
  for (size_t i = 3; i < count && opaque; i += 4) opaque = img.pixels[i] == 255;
  img.full_width = img.stored_width = h.width;
  img.full_height = img.stored_height = h.height;
  img.opaque = opaque;
  return img;
}

}  // namespace

// Reads the fields by the header length the file declares, since short headers simply lack the
// later ones. A success means the fields read were present and the compression is known; it does
// not mean that the pixel offset lies inside the file or that the bit depth can be decoded.
Result<BmpHeader, ImageError> parse_bmp_header(std::span<const uint8_t> bytes) {
  ByteReader r(bytes);
  BmpHeader h;
  r.seek(10);
  h.pixel_data_offset = r.u32le();
  const uint32_t dib_size = r.u32le();
  if (!r) return Err(truncated());

  // The 12-byte header has unsigned 16-bit sizes and 3-byte palette entries, and no compression
  // field, so it returns before the longer layout is read.
  if (dib_size == kCoreHeaderSize) {
    h.width = r.u16le();
    h.height = r.u16le();
    r.skip(2);
    h.bit_count = r.u16le();
    if (!r) return Err(truncated());
    h.color_table_offset = kFileHeaderSize + kCoreHeaderSize;
    h.palette_entry_size = 3;
    return h;
  }
  // 16 bytes is the least that holds the length, both dimensions, the planes and the bit count.
  if (dib_size < 16) return Err(with_number(ImageMsg::DecodeBmpUnknownHeaderBytes, "dib_size", dib_size));

  const int32_t width = int32_t(r.u32le());
  const int32_t height = int32_t(r.u32le());
  r.skip(2);
  h.bit_count = r.u16le();
  // A header too short for this field counts as uncompressed.
  const uint32_t compression = dib_size >= 20 ? r.u32le() : 0;
  if (!r) return Err(truncated());
  if (dib_size >= 36) {
    if (bytes.size() < 50) return Err(truncated());
    // Offset 46 is 14 bytes of file header plus 32, so the field exists from a header length of 36
    // on.
    h.colors_used = load_u32le(bytes, 46);
  }
  h.color_table_offset = kFileHeaderSize + uint64_t(dib_size);

  const auto read_masks = [&](bool with_alpha) -> bool {
    ByteReader m(bytes);
    // The masks sit at 14 + 40 in both layouts: inside a longer header, or right after a 40-byte
    // one.
    m.seek(54);
    h.red_mask = m.u32le();
    h.green_mask = m.u32le();
    h.blue_mask = m.u32le();
    if (with_alpha) h.alpha_mask = m.u32le();
    h.has_masks = true;
    return m.ok();
  };
  switch (compression) {
    case 0:
      h.compression = BmpCompression::Uncompressed;
      break;
    case 1:
    case 2:
      if (h.bit_count != (compression == 1 ? 8 : 4)) return Err(image_error(ImageMsg::DecodeBmpInvalidColorDepth));
      h.compression = BmpCompression::Rle;
      break;
    case 3:
      // Method 3 has two meanings. One-bit pixels under a 64-byte header, or one shorter than 40,
      // mean fax coding; otherwise it announces bit masks.
      if (h.bit_count == 1 && (dib_size < kInfoHeaderSize || dib_size == 64)) {
        h.compression = BmpCompression::Huffman1D;
        break;
      }
      // After a 40-byte header the three masks push the colour table back by 12 bytes, from 54 to
      // 66.
      if (dib_size == kInfoHeaderSize) h.color_table_offset = 66;
      // The fourth mask is part of the header from a length of 56 on; in a shorter one those bytes
      // would belong to something else.
      if (!read_masks(dib_size >= 56)) return Err(truncated());
      h.compression = BmpCompression::Uncompressed;
      break;
    case 4:
      // Method 4 is also shared: 24-bit pixels mean run-length coding, other depths an embedded
      // JPEG.
      h.compression = h.bit_count == 24 ? BmpCompression::Rle24 : BmpCompression::Jpeg;
      break;
    case 5:
      h.compression = BmpCompression::Png;
      break;
    case 6:
      // Four masks follow the 40-byte header here, so the table starts at 54 + 16 = 70.
      if (dib_size == kInfoHeaderSize) h.color_table_offset = 70;
      if (!read_masks(true)) return Err(truncated());
      h.compression = BmpCompression::Uncompressed;
      break;
    default:
      return Err(with_number(ImageMsg::DecodeBmpCompressionMethodNot, "other", compression));
  }

  // INT32_MIN is refused because negating it below would overflow.
  if (width < 1 || height == 0 || height == INT32_MIN) return Err(image_error(ImageMsg::DecodeBmpInvalidSize));
  if (dib_size >= 24) {
    if (bytes.size() < 38) return Err(truncated());
    h.image_data_size = load_u32le(bytes, 34);
  }
  h.width = uint32_t(width);
  // A negative height marks rows stored from the top down; its absolute value is the real height.
  h.top_down = height < 0;
  h.height = uint32_t(height < 0 ? -height : height);
  return h;
}

// Returns an empty table for depths above 8 bits, which callers must expect. The table's position
// comes from the header length and masks, not from the pixel offset.
Result<std::vector<BmpColor>, ImageError> read_bmp_palette(std::span<const uint8_t> bytes, const BmpHeader& h) {
  std::vector<BmpColor> palette;
  if (h.bit_count > 8) return palette;
  uint32_t n = 1u << h.bit_count;
  // A declared count is used when it fits the depth. For 4 bits, 10 gives 10 entries, while 0 or
  // 20 gives the full 16.
  if (h.colors_used != 0 && h.colors_used <= n) n = h.colors_used;
  palette.reserve(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint64_t at = h.color_table_offset + uint64_t(i) * h.palette_entry_size;
    // Three bytes are enough even for 4-byte entries, as the fourth is not read. Comparing by
    // subtraction after the first test avoids wrapping.
    if (at > bytes.size() || bytes.size() - at < 3) return Err(truncated());
    const uint8_t* e = bytes.data() + at;
    palette.push_back(BmpColor{e[2], e[1], e[0]});
  }
  return palette;
}

// The result is a view into the caller's bytes, so it must not outlive them. It is nullopt exactly
// when the pixel offset lies past the end of the file.
std::optional<std::span<const uint8_t>> bmp_embedded_stream(std::span<const uint8_t> bytes, const BmpHeader& h) {
  if (h.pixel_data_offset > bytes.size()) return std::nullopt;
  Bytes stream = bytes.subspan(h.pixel_data_offset);
  // A declared length of 0, or one longer than the file, means the stream runs to the end.
  if (h.image_data_size != 0 && h.image_data_size < stream.size()) stream = stream.first(h.image_data_size);
  return stream;
}

Result<StoredSize, ImageError> probe_bmp(std::span<const uint8_t> bytes, uint64_t) {
  auto h = parse_bmp_header(bytes);
  if (!h) return Err(std::move(h).error());
  StoredSize size{h->width, h->height};
  if (h->compression == BmpCompression::Jpeg || h->compression == BmpCompression::Png) {
    if (const auto stream = bmp_embedded_stream(bytes, *h)) {
      auto inner = h->compression == BmpCompression::Png ? detail::probe_embedded_png(*stream)
                                                           : detail::probe_embedded_jpeg(*stream);
      if (!inner) return Err(std::move(inner).error());
      // The embedded picture's own size replaces the one in the BMP header. If there is no stream,
      // the header's size stands.
      size = *inner;
    }
  }
  VELK_TRY(check_declared_size(size.width, size.height));
  return size;
}

Result<DecodedImage, ImageError> decode_bmp(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto parsed = parse_bmp_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const BmpHeader h = *parsed;

  if (h.compression == BmpCompression::Jpeg || h.compression == BmpCompression::Png) {
    if (const auto stream = bmp_embedded_stream(bytes, h))
      return h.compression == BmpCompression::Png ? detail::decode_embedded_png(*stream, call)
                                                  : detail::decode_embedded_jpeg(*stream);
  }
  // The probe's check again (a core header may declare 0): a decoder never
  // hands out an empty picture, and every size below fits its arithmetic.
  // The size comes before the length of the data.
  VELK_TRY(check_declared_size(h.width, h.height));
  VELK_TRY(check_canvas_size(call.context, uint64_t(h.width) * h.height * 4, h.width, h.height));
  // An embedded-stream header whose stream was not found also ends here, because its offset is
  // past the end. It therefore never reaches the row decoders below.
  if (h.pixel_data_offset > bytes.size()) return Err(truncated());
  const Bytes data = bytes.subspan(h.pixel_data_offset);

  switch (h.compression) {
    case BmpCompression::Rle:
    case BmpCompression::Rle24: {
      auto palette = read_bmp_palette(bytes, h);
      if (!palette) return Err(std::move(palette).error());
      auto canvas = canvas_for(call.context, h);
      if (!canvas) return Err(std::move(canvas).error());
      decode_rle(h, *palette, data, canvas->bytes());
      return finish_canvas(call.context, std::move(*canvas), h.width, h.height);
    }
    case BmpCompression::Huffman1D: {
      auto palette = read_bmp_palette(bytes, h);
      if (!palette) return Err(std::move(palette).error());
      auto canvas = canvas_for(call.context, h);
      if (!canvas) return Err(std::move(canvas).error());
      VELK_TRY(decode_huffman(h, *palette, data, canvas->bytes()));
      return finish_canvas(call.context, std::move(*canvas), h.width, h.height);
    }
    default:
      break;
  }
  // This must come before decode_uncompressed, which rejects a depth of 64.
  if (h.bit_count == 64) return decode_linear64(h, data);
  return decode_uncompressed(call.context, bytes, h, data);
}

namespace {

// The embedded JPEG or PNG stream's profile, or the version-5 header's
// embedded profile (little-endian fields).
std::optional<std::vector<uint8_t>> bmp_icc(std::span<const uint8_t> file, uint64_t) {
  const auto header = parse_bmp_header(file);
  if (!header) return std::nullopt;
  if (header->compression == BmpCompression::Jpeg || header->compression == BmpCompression::Png) {
    const auto inner = bmp_embedded_stream(file, *header);
    if (!inner) return std::nullopt;
    // Only a JPEG or PNG stream is searched: the bytes must say so, or a
    // bitmap pointing at itself would be searched again and again.
    const ImageFormat f = detect_image_format(*inner);
    if (f != ImageFormat::Jpeg && f != ImageFormat::Png) return std::nullopt;
    // The format test above also keeps this from calling back into this function, since a BMP row
    // is never selected.
    return format_row(f).icc(*inner, 0);
  }

  // The parse above succeeded, so the header length at offset 14 is known to be present.
  const uint32_t dib_size = load_u32le(file, 14);
  constexpr uint32_t kEmbeddedProfile = 0x4D424544;  // 'MBED'
  ByteReader v5(file);
  // Offsets 70 and 126 are 56 and 112 bytes into the header. They mean something only in a header
  // of at least 124 bytes, which is why the length is tested before the values are used.
  v5.seek(70);
  const uint32_t color_space = v5.u32le();
  v5.seek(126);
  const uint32_t profile_offset = v5.u32le();
  const uint32_t profile_size = v5.u32le();
  if (!v5 || dib_size < 124 || color_space != kEmbeddedProfile || profile_size == 0) return std::nullopt;
  // The profile offset counts from the start of the header, 14 bytes into the file. The sum is
  // 64-bit so that a large offset cannot wrap back inside the file.
  const uint64_t start = 14 + uint64_t(profile_offset);
  if (start > file.size() || file.size() - start < profile_size) return std::nullopt;
  const auto profile = file.subspan(size_t(start), profile_size);
  return std::vector<uint8_t>(profile.begin(), profile.end());
}

}  // namespace

// Connects the probe, decode and profile functions to the format table. Of the decoders here,
// decode_linear64 is the one that fills the half-float plane.
constinit const FormatRow kBmpRow{.format = ImageFormat::Bmp,
                                  .checks_own_size = true,
                                  .probe = probe_bmp,
                                  .decode = decode_bmp,
                                  .region = RegionRoute::Canvas,
                                  .icc = bmp_icc,
                                  .renders_sdr_from_plane = true};

}  // namespace velk::image
