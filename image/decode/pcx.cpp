/*
 * Turns a PCX file into B, G, R, A pixels. Parsing the header comes first and settles the size,
 * depth and line length that later steps index by, so the probe and the decoder both go through
 * it. Decoding then unpacks the run-length data into a scratch buffer of whole lines, picks a
 * palette and converts row by row into the canvas. The steps share nothing but the parsed header
 * and the file's bytes.
 */
#include "image/decode/pcx.h"

#include <array>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace pcx_detail {

constexpr size_t kHeaderSize = 128;

// R, G, B triples. Entries not filled in stay black, and 768 bytes are enough for any 8-bit index.
struct Palette {
  std::array<uint8_t, 256 * 3> rgb{};
  uint32_t count = 0;
};

// Call it only once parse_pcx_header has accepted `bytes`: the 16-colour palette at offsets 16 to
// 63 is read without a length check here. Pictures of three or four 8-bit planes get that palette
// too, but decode_pcx does not look at it.
Palette choose_palette(const PcxHeader& h, std::span<const uint8_t> bytes) {
  Palette p;
  if (h.bits == 1 && h.planes == 1) {
    p.count = 2;
    // Entry 0 stays black from the zeroed array; entry 1 becomes white.
    p.rgb[3] = p.rgb[4] = p.rgb[5] = 255;
  } else if (h.bits != 8 || h.planes > 1) {
    p.count = 16;
    for (size_t i = 0; i < 48; ++i) p.rgb[i] = bytes[16 + i];
  } else if (bytes.size() >= 769 && bytes[bytes.size() - 769] == 12) {
    // The 256 triples are the last 768 bytes of the file, announced by a 12 just before them.
    p.count = 256;
    for (size_t i = 0; i < 768; ++i) p.rgb[i] = bytes[bytes.size() - 768 + i];
  } else {
    // Without that marker each sample serves as its own grey level.
    p.count = 256;
    for (uint32_t i = 0; i < 256; ++i) p.rgb[i * 3] = p.rgb[i * 3 + 1] = p.rgb[i * 3 + 2] = uint8_t(i);
  }
  return p;
}

// Expands the run-length stream from offset 128 into `out`, whole or not at all.
bool expand(std::span<const uint8_t> bytes, std::span<uint8_t> out) {
  size_t pos = kHeaderSize;
  size_t o = 0;
  const size_t n = bytes.size();
  const size_t total = out.size();
  // Stops as soon as `out` is full, so whatever follows the picture, such as a palette at the end,
  // stays unread. Runs may cross from one line or plane into the next.
  while (o < total) {
    if (pos >= n) return false;
    const uint8_t b = bytes[pos++];
    if (b < 0xC0) {
      out[o++] = b;
      continue;
    }
    if (pos >= n) return false;
    const uint8_t v = bytes[pos++];
    // The low six bits are the run length: 0xC5 then 7 writes five 7s. The clamp cuts a run that
    // passes the end of `out`, so with three bytes left the same pair writes three. 0xC0 writes
    // nothing but still uses up its value byte.
    const size_t count = std::min<size_t>(b & 0x3F, total - o);
    std::fill_n(out.begin() + ptrdiff_t(o), count, v);
    o += count;
  }
  return true;
}

}  // namespace pcx_detail

Result<PcxHeader, ImageError> parse_pcx_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < pcx_detail::kHeaderSize) return Err(msg_decode_pcx_file_truncated());
  ByteReader r(bytes);
  r.seek(3);
  PcxHeader h;
  h.bits = r.u8();
  const uint32_t xmin = r.u16le(), ymin = r.u16le(), xmax = r.u16le(), ymax = r.u16le();
  r.seek(65);
  h.planes = r.u8();
  h.bytes_per_line = r.u16le();
  // The corners are inclusive, so 0 to 319 is 320 wide. Reversed corners must be refused before
  // the unsigned subtraction, which would wrap.
  if (xmax < xmin || ymax < ymin) return Err(image_error(ImageMsg::DecodePcxInvalidSize));
  h.width = xmax - xmin + 1;
  h.height = ymax - ymin + 1;
  // With several planes of 1 bit, or one plane of up to 4 bits, the colour index stays within 0 to
  // 15, which the 16-entry palette covers.
  const bool layout_ok = (h.bits == 1 && h.planes >= 1 && h.planes <= 4) ||
                         ((h.bits == 2 || h.bits == 4 || h.bits == 8) && h.planes == 1) ||
                         (h.bits == 8 && (h.planes == 3 || h.planes == 4));
  if (!layout_ok)
    return Err(format_image_message(ImageMsg::DecodePcxColorLayoutNot,
                                    {{"bits", double(h.bits)}, {"planes", double(h.planes)}}));
  // Each plane's line must hold the full width: 10 pixels of 1 bit need 2 bytes. The row loops in
  // decode_pcx rely on this to stay inside their line.
  if (uint64_t(h.bytes_per_line) * 8 < uint64_t(h.bits) * h.width)
    return Err(image_error(ImageMsg::DecodePcxInvalidLineLength));
  return h;
}

Result<StoredSize, ImageError> probe_pcx(std::span<const uint8_t> bytes, uint64_t) {
  auto h = parse_pcx_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

Result<DecodedImage, ImageError> decode_pcx(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto parsed = parse_pcx_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const PcxHeader h = *parsed;
  // Sides are at most 65536 and a line at most 4 x 65535 bytes: no overflow.
  const uint64_t line = uint64_t(h.planes) * h.bytes_per_line;
  const uint64_t pixel_bytes = uint64_t(h.width) * h.height * 4;
  // Two stream bytes give at most 63: a stream too short is refused before
  // any buffer is zeroed.
  const uint64_t stream = bytes.size() - pcx_detail::kHeaderSize;
  // An odd last byte can stand for one sample at most, so 5 stream bytes give no more than 2 x 63
  // + 1 = 127.
  if (line * h.height > stream / 2 * 63 + stream % 2) return Err(msg_decode_pcx_file_truncated());
  auto scan = allocate_canvas(call.context, line * h.height, h.width, h.height);
  if (!scan) return Err(std::move(scan).error());
  if (!pcx_detail::expand(bytes, scan->bytes())) return Err(msg_decode_pcx_file_truncated());
  const pcx_detail::Palette pal = pcx_detail::choose_palette(h, bytes);

  auto canvas = allocate_canvas(call.context, pixel_bytes, h.width, h.height);
  if (!canvas) return Err(std::move(canvas).error());
  const uint8_t* src = scan->bytes().data();
  uint8_t* out = canvas->bytes().data();
  const size_t bpl = h.bytes_per_line;
  for (uint32_t y = 0; y < h.height; ++y) {
    // A line holds its planes one after another, each `bytes_per_line` long, so padding after the
    // last pixel is skipped by the stride.
    const uint8_t* row = src + size_t(line) * y;
    uint8_t* o = out + size_t(y) * h.width * 4;
    if (h.bits == 8 && h.planes >= 3) {
      const uint8_t* alpha = h.planes == 4 ? row + 3 * bpl : nullptr;
      for (uint32_t x = 0; x < h.width; ++x, o += 4)
        detail::store_rgba(o, row[x], row[bpl + x], row[2 * bpl + x], alpha ? alpha[x] : 255);
    } else if (h.planes == 1 && h.bits == 8) {
      for (uint32_t x = 0; x < h.width; ++x, o += 4) {
        const uint8_t* c = &pal.rgb[size_t(row[x]) * 3];
        o[0] = c[2], o[1] = c[1], o[2] = c[0], o[3] = 255;
      }
    } else {
      const uint32_t bits = h.bits;
      const uint32_t mask = (1u << bits) - 1;
      for (uint32_t x = 0; x < h.width; ++x, o += 4) {
        // Pixels are packed from the high bit down. With 1 bit and x = 10, the sample is in byte 1
        // at shift 5. Plane k supplies bit k of the index, so a pixel set in planes 0 and 2 alone
        // has index 5.
        const size_t bit = size_t(bits) * x;
        const uint32_t shift = 8 - bits - uint32_t(bit & 7);
        uint32_t index = 0;
        for (uint32_t k = 0; k < h.planes; ++k)
          index |= ((uint32_t(row[k * bpl + (bit >> 3)]) >> shift) & mask) << (bits * k);
        if (index < pal.count) {
          const uint8_t* c = &pal.rgb[size_t(index) * 3];
          o[0] = c[2], o[1] = c[1], o[2] = c[0];
        } else {
          o[0] = o[1] = o[2] = 0;
        }
        o[3] = 255;
      }
    }
  }
  return finish_canvas(call.context, std::move(*canvas), h.width, h.height);
}

constinit const FormatRow kPcxRow{.format = ImageFormat::Pcx,
                                  .checks_own_size = true,
                                  .probe = probe_pcx,
                                  .decode = decode_pcx,
                                  .region = RegionRoute::Canvas};

}  // namespace velk::image
