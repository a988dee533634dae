/*
 * Decodes IFF bit-plane and byte-per-pixel pictures, and MacPaint bitmaps, into a
 * four-byte-per-pixel canvas. For IFF, parse_ilbm_header walks the chunks and records views into
 * the input, so the bytes must outlive the header. decode_ilbm then picks a colour mode, unpacks
 * the body if it is compressed, and turns each row first into one integer per pixel and then into
 * colours, applying a mask plane last. MacPaint has a fixed size and no colour, so it goes
 * straight from unpacked bits to pixels.
 */
#include "image/decode/ilbm.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>
#include <vector>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/packbits.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace ilbm_detail {

ImageError invalid_header() { return image_error(ImageMsg::DecodeIlbmInvalidHeader); }


constexpr uint32_t kHamBit = 0x800;
constexpr uint32_t kEhbBit = 0x80;

enum class Mode { Palette, Ham, TrueColor };

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
};

// The palette the pixels index: CMAP widened from 4-bit components, with the
// Extra Half-Brite half, or a grey ramp when there is no CMAP.
std::vector<Rgb> build_palette(const IlbmHeader& h, Mode mode, uint32_t value_bits) {
  std::vector<Rgb> palette;
  if (h.palette.size() >= 3) {
    const size_t count = h.palette.size() / 3;
    bool low_nibbles_zero = true;
    // If no component uses its low nibble, the file holds 4-bit colours in the high nibbles.
    // Copying the nibble down makes full intensity reach 255: 0xF0 becomes 0xFF and 0xA0 becomes
    // 0xAA. One nonzero low nibble anywhere marks the whole palette as 8-bit and leaves it alone.
    // Trailing bytes that do not fill a triple are ignored.
    for (size_t i = 0; i < count * 3; ++i) low_nibbles_zero = low_nibbles_zero && (h.palette[i] & 0x0F) == 0;
    palette.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      Rgb c{h.palette[i * 3], h.palette[i * 3 + 1], h.palette[i * 3 + 2]};
      if (low_nibbles_zero) {
        c.r = uint8_t(c.r | c.r >> 4);
        c.g = uint8_t(c.g | c.g >> 4);
        c.b = uint8_t(c.b | c.b >> 4);
      }
      palette.push_back(c);
    }
    const bool ehb_bit = (h.display_mode & kEhbBit) != 0;
    // Six planes give indices up to 63, but Half-Brite stores only 32 colours; entry 32 + i is
    // entry i at half brightness. Exactly 32 colours with six planes is taken as Half-Brite even
    // when the mode bit is not set. The resize must come first, so that the halves start at index
    // 32.
    if (mode == Mode::Palette && h.planes == 6 && (ehb_bit || count == 32)) {
      palette.resize(32);  // pads with black or cuts
      for (size_t i = 0; i < 32; ++i) {
        const Rgb c = palette[i];
        palette.push_back(Rgb{uint8_t(c.r >> 1), uint8_t(c.g >> 1), uint8_t(c.b >> 1)});
      }
    }
    return palette;
  }
  // In HAM only the value bits index the palette, so the ramp has 16 or 64 steps. The ends are
  // always 0 and 255: with 4 bits, k = 5 gives 5 * 255 / 15 = 85.
  const uint32_t bits = mode == Mode::Ham ? value_bits : std::min<uint32_t>(h.planes, 8);
  const uint32_t entries = 1u << bits;
  palette.reserve(entries);
  for (uint32_t k = 0; k < entries; ++k) {
    const auto v = uint8_t(entries > 1 ? k * 255 / (entries - 1) : 0);
    palette.push_back(Rgb{v, v, v});
  }
  return palette;
}

// Each byte spread to eight lanes, most significant bit in lane 0.
constexpr std::array<uint64_t, 256> make_spread() {
  std::array<uint64_t, 256> t{};
  for (uint32_t v = 0; v < 256; ++v)
    for (uint32_t k = 0; k < 8; ++k) t[v] |= uint64_t((v >> (7 - k)) & 1) << (8 * k);
  return t;
}
// Lane k is byte k of the word counted from the low end, so 0x80 maps to 1 and 0x01 maps to 1 <<
// 56.
constexpr std::array<uint64_t, 256> kSpread = make_spread();

// The pixel indices of one row of bit planes: pixel x takes bit x of plane p
// as bit p. Planes go eight at a time through byte lanes.
void gather_plane_indices(const uint8_t* row, size_t plane_bytes, uint32_t planes, uint32_t width, uint32_t* out) {
  for (size_t byte = 0; byte * 8 < width; ++byte) {
    uint32_t lanes[8] = {};
    for (uint32_t group = 0; group < planes; group += 8) {
      uint64_t acc = 0;
      const uint32_t count = std::min<uint32_t>(8, planes - group);
      // Each lane holds only 0 or 1 before the shift and p is at most 7, so a plane's bit stays
      // within its own lane. After the group, lane k holds eight bits of pixel byte * 8 + k, with
      // the group's first plane lowest. Planes 8 to 15 are then shifted up by 8, and so on up to
      // 32 planes.
      for (uint32_t p = 0; p < count; ++p) acc |= kSpread[row[(group + p) * plane_bytes + byte]] << p;
      for (int k = 0; k < 8; ++k) lanes[k] |= uint32_t((acc >> (8 * k)) & 0xFF) << group;
    }
    // Eight entries are written even when fewer pixels remain, so out needs room for width rounded
    // up to a multiple of 8. A width of 9 writes 16 entries.
    std::memcpy(out + byte * 8, lanes, sizeof lanes);
  }
}

}  // namespace ilbm_detail

Result<IlbmHeader, ImageError> parse_ilbm_header(std::span<const uint8_t> bytes) {
  if (bytes.size() < 20 || !has_at(bytes, 0, "FORM")) return Err(ilbm_detail::invalid_header());
  IlbmHeader h;
  if (has_at(bytes, 8, "PBM ")) {
    h.is_pbm = true;
  } else if (!has_at(bytes, 8, "ILBM")) {
    return Err(ilbm_detail::invalid_header());
  }
  bool have_bmhd = false;
  bool have_body = false;
  size_t pos = 12;
  // pos never passes the end of the file, so the subtraction cannot wrap. Chunks are accepted in
  // any order, unknown ones are skipped, and a repeated chunk replaces the earlier one. The walk
  // goes on after BODY, so a palette stored behind the pixels is still found.
  while (bytes.size() - pos >= 8) {
    const uint32_t length = load_u32be(bytes, pos + 4);
    const size_t start = pos + 8;
    // Data is clipped to the file, so a cut-off BODY is still recorded here; whether it holds
    // enough bytes is decided in decode_ilbm.
    const size_t available = std::min<uint64_t>(length, bytes.size() - start);
    const std::span<const uint8_t> data = bytes.subspan(start, available);
    if (has_at(bytes, pos, "BMHD")) {
      if (data.size() < 20) return Err(ilbm_detail::invalid_header());
      h.width = load_u16be(data, 0);
      h.height = load_u16be(data, 2);
      h.planes = data[8];
      h.masking = data[9];
      h.compression = data[10];
      h.transparent_color = load_u16be(data, 12);
      if (h.width == 0 || h.height == 0) return Err(ilbm_detail::invalid_header());
      if (h.compression > 1)
        return Err(format_image_message(ImageMsg::DecodeIlbmUnknownCompression, {{"other", double(h.compression)}}));
      have_bmhd = true;
    } else if (has_at(bytes, pos, "CMAP")) {
      h.palette = data;
    } else if (has_at(bytes, pos, "CAMG")) {
      if (data.size() >= 4) h.display_mode = load_u32be(data, 0);
    } else if (has_at(bytes, pos, "BODY")) {
      h.body = data;
      have_body = true;
    }
    // Next chunk after the data and its pad byte; a chunk running past the
    // end of the file ends the walk.
    const uint64_t next = uint64_t(start) + length + (length & 1);
    if (next > bytes.size()) break;
    pos = size_t(next);
  }
  if (!have_bmhd) return Err(ilbm_detail::invalid_header());
  if (!have_body) return Err(msg_decode_ilbm_file_truncated());
  return h;
}

Result<StoredSize, ImageError> probe_ilbm(std::span<const uint8_t> bytes, uint64_t) {
  auto h = parse_ilbm_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

Result<DecodedImage, ImageError> decode_ilbm(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto parsed = parse_ilbm_header(bytes);
  if (!parsed) return Err(std::move(parsed).error());
  const IlbmHeader& h = *parsed;
  VELK_TRY(check_image_size(h.width, h.height));

  ilbm_detail::Mode mode = ilbm_detail::Mode::Palette;
  uint32_t value_bits = 0;
  if (h.is_pbm) {
    if (h.planes != 8)
      return Err(format_image_message(ImageMsg::DecodeIlbmPlanesNotSupported, {{"planes", double(h.planes)}}));
  } else if ((h.planes == 6 || h.planes == 8) && (h.display_mode & ilbm_detail::kHamBit)) {
    mode = ilbm_detail::Mode::Ham;
    // The top two planes choose the operation and the rest carry the value: 4 value bits for 6
    // planes, 6 for 8 planes.
    value_bits = h.planes - 2;
  } else if (h.planes >= 1 && h.planes <= 8) {
    mode = ilbm_detail::Mode::Palette;
  } else if (h.planes == 24 || h.planes == 32) {
    mode = ilbm_detail::Mode::TrueColor;
  } else {
    return Err(format_image_message(ImageMsg::DecodeIlbmPlanesNotSupported, {{"planes", double(h.planes)}}));
  }

  const uint32_t width = h.width;
  const uint32_t height = h.height;
  const bool mask_plane = !h.is_pbm && h.masking == 1;
  // Each plane's row is padded to a 16-bit word: 16 pixels take 2 bytes and 17 take 4.
  const size_t plane_bytes = ((size_t(width) + 15) / 8) & ~size_t(1);
  // The planes of one row lie one after another, with the mask plane last. At 20 pixels wide, four
  // planes and a mask take 5 * 4 = 20 bytes. PBM rows hold one byte per pixel, padded to an even
  // length.
  const size_t row_bytes =
      h.is_pbm ? (size_t(width) + 1) & ~size_t(1) : plane_bytes * (size_t(h.planes) + (mask_plane ? 1 : 0));
  // Sides are 16-bit and planes at most 33, so this cannot overflow 64 bits.
  const uint64_t total = uint64_t(row_bytes) * height;

  PixelBytes unpacked;
  std::span<const uint8_t> body;
  if (h.compression == 0) {
    // Surplus bytes after the last row are tolerated; only a shortage is an error.
    if (h.body.size() < total) return Err(msg_decode_ilbm_file_truncated());
    body = h.body.first(size_t(total));
  } else {
    // Two input bytes give at most 128 output bytes: a body that cannot
    // reach the total is refused before its buffer is made.
    if (total > uint64_t(h.body.size()) * 64) return Err(msg_decode_ilbm_file_truncated());
    unpacked = zeroed_byte_buffer(size_t(total));
    if (unpack_packbits(h.body, unpacked) != total) return Err(msg_decode_ilbm_file_truncated());
    body = unpacked;
  }

  const std::vector<ilbm_detail::Rgb> palette = build_palette(h, mode, value_bits);
  auto canvas = allocate_canvas(call.context, uint64_t(width) * height * 4, width, height);
  if (!canvas) return Err(std::move(canvas).error());
  std::span<uint8_t> out = canvas->bytes();

  // Palette colours ready to store, the transparent index already cleared.
  std::array<uint32_t, 256> stored{};
  for (size_t i = 0; i < stored.size(); ++i) {
    const ilbm_detail::Rgb c = i < palette.size() ? palette[i] : ilbm_detail::Rgb{};
    const bool clear = mode == ilbm_detail::Mode::Palette && h.masking == 2 && i == h.transparent_color;
    // The word has blue in its low byte and alpha in its high byte, so a little-endian machine
    // copies it out as B, G, R, A. The transparent colour counts only in palette mode, and a value
    // above 255 matches no entry.
    stored[i] = clear ? 0 : uint32_t(c.b) | uint32_t(c.g) << 8 | uint32_t(c.r) << 16 | 0xFF000000u;
  }
  // The eight spare entries absorb the full-block writes of gather_plane_indices at the end of a
  // row.
  std::vector<uint32_t> indices(size_t(width) + 8);
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = body.data() + size_t(y) * row_bytes;
    uint8_t* dst = out.data() + size_t(y) * width * 4;
    if (h.is_pbm) {
      for (uint32_t x = 0; x < width; ++x) indices[x] = row[x];
    } else {
      ilbm_detail::gather_plane_indices(row, plane_bytes, h.planes, width, indices.data());
    }
    switch (mode) {
      case ilbm_detail::Mode::Palette:
        // At most 8 planes here: every index has its entry, black past the palette.
        for (uint32_t x = 0; x < width; ++x) std::memcpy(dst + size_t(x) * 4, &stored[indices[x] & 0xFF], 4);
        break;
      case ilbm_detail::Mode::Ham: {
        // The held colour restarts at each row, so a row's first pixels do not depend on the row
        // above.
        ilbm_detail::Rgb held = palette.empty() ? ilbm_detail::Rgb{} : palette[0];
        const uint32_t value_mask = (1u << value_bits) - 1;
        for (uint32_t x = 0; x < width; ++x) {
          // Control 0 loads a palette colour; 1, 2 and 3 replace only blue, red or green and keep
          // the other two. With 4 value bits, index 0x2F has control 2 and value 15, which sets
          // red to 255.
          const uint32_t control = indices[x] >> value_bits;
          const uint32_t value = indices[x] & value_mask;
          // Both forms repeat the high bits in the low ones, so the largest value reaches 255: 15
          // * 17, or 63 << 2 | 63 >> 4.
          const auto wide = uint8_t(value_bits == 4 ? value * 17 : (value << 2 | value >> 4));
          if (control == 0) {
            held = value < palette.size() ? palette[value] : ilbm_detail::Rgb{};
          } else if (control == 1) {
            held.b = wide;
          } else if (control == 2) {
            held.r = wide;
          } else {
            held.g = wide;
          }
          detail::store_rgba(dst + size_t(x) * 4, held.r, held.g, held.b, 255);
        }
        break;
      }
      case ilbm_detail::Mode::TrueColor:
        for (uint32_t x = 0; x < width; ++x) {
          const uint32_t v = indices[x];
          // Planes 0 to 7 form red, 8 to 15 green and 16 to 23 blue. With 32 planes the last eight
          // are alpha; with 24 the pixel is opaque.
          detail::store_rgba(dst + size_t(x) * 4, v & 0xFF, v >> 8 & 0xFF, v >> 16 & 0xFF, h.planes == 32 ? v >> 24 : 255);
        }
        break;
    }
    if (mask_plane) {
      // A zero bit clears all four bytes, not just alpha. This has to follow the colour step,
      // which would otherwise overwrite the cleared pixels.
      const uint8_t* mask = row + size_t(h.planes) * plane_bytes;
      for (uint32_t x = 0; x < width; ++x)
        if (((mask[x >> 3] >> (7 - (x & 7))) & 1) == 0) std::memset(dst + size_t(x) * 4, 0, 4);
    }
  }
  return finish_canvas(call.context, std::move(*canvas), width, height);
}

// The size is fixed by the format, so the bytes are not looked at and a truncated file still
// probes successfully; decode_macpaint reports the truncation.
Result<StoredSize, ImageError> probe_macpaint(std::span<const uint8_t>, uint64_t) {
  return StoredSize{kMacPaintWidth, kMacPaintHeight};
}

Result<DecodedImage, ImageError> decode_macpaint(std::span<const uint8_t> bytes, const DecodeCall& call) {
  constexpr size_t kPackedBytes = kMacPaintWidth / 8 * kMacPaintHeight;  // 51840
  size_t header = 512;
  // The picture data follows a 512-byte header, with a 128-byte MacBinary header in front of that
  // in some files. The wrapper is recognised by its zero bytes, a name length of 1 to 63 and the
  // type PNTG at byte 65. The size test comes first and keeps the fixed offsets in range.
  if (bytes.size() > 640 && bytes[0] == 0 && bytes[1] >= 1 && bytes[1] <= 63 && has_at(bytes, 65, "PNTG") &&
      bytes[74] == 0 && bytes[82] == 0)
    header = 640;
  if (bytes.size() < header) return Err(image_error(ImageMsg::DecodeMacpaintFileTruncated));
  std::array<uint8_t, kPackedBytes> bits{};
  if (unpack_packbits(bytes.subspan(header), bits) < kPackedBytes)
    return Err(image_error(ImageMsg::DecodeMacpaintFileTruncated));
  auto canvas = allocate_canvas(call.context, uint64_t(kMacPaintWidth) * kMacPaintHeight * 4, kMacPaintWidth, kMacPaintHeight);
  if (!canvas) return Err(std::move(canvas).error());
  std::span<uint8_t> out = canvas->bytes();
  for (size_t i = 0; i < size_t(kMacPaintWidth) * kMacPaintHeight; ++i) {
    // A set bit is black ink. Rows are 576 / 8 = 72 whole bytes without padding, so one running
    // bit index covers the page: pixel 576 is the top bit of byte 72.
    const uint8_t v = (bits[i >> 3] >> (7 - (i & 7))) & 1 ? 0 : 255;
    detail::store_rgba(&out[i * 4], v, v, v, 255);
  }
  return finish_canvas(call.context, std::move(*canvas), kMacPaintWidth, kMacPaintHeight);
}

// Constant initialisation fills the rows before any dynamic initialiser runs, so start-up code in
// another source can read them.
constinit const FormatRow kIffIlbmRow{.format = ImageFormat::IffIlbm, .probe = probe_ilbm, .decode = decode_ilbm};
constinit const FormatRow kMacPaintRow{.format = ImageFormat::MacPaint,
                                       .probe = probe_macpaint,
                                       .decode = decode_macpaint};

}  // namespace velk::image
