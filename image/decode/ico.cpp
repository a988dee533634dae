/*
 * Decodes the icon entry that probe_ico chooses, handing PNG entries to the PNG decoder. A bitmap
 * entry has no file header and stores colour rows and a 1-bit mask under one doubled height, so
 * decode_bitmap_entry checks its layout, wraps it as a BMP file for decode_bmp and applies the
 * mask itself afterwards.
 */
#include "image/decode/ico.h"

#include <algorithm>

#include "image/decode/bmp.h"
#include "image/decode/internal/embedded_codecs.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace ico_detail {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBitFields = 3;
constexpr uint32_t kBitFieldsWithAlpha = 6;
constexpr size_t kMaskBytes = 12;  // red, green and blue masks

// Widened to 64 bits before negating, since -2^31 has no positive 32-bit counterpart.
uint64_t magnitude(uint32_t stored) {
  const int64_t v = int32_t(stored);
  return uint64_t(v < 0 ? -v : v);
}

void put_u32le(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v), p[1] = uint8_t(v >> 8), p[2] = uint8_t(v >> 16), p[3] = uint8_t(v >> 24);
}

// Sets every pixel whose bit is set in the bottom-up 1-bit mask at `mask` to
// transparent black.
void apply_and_mask(DecodedImage& img, std::span<const uint8_t> mask, uint64_t stride) {
  const uint32_t w = img.stored_width, rows = img.stored_height;
  for (uint32_t r = 0; r < rows; ++r) {
    // The mask's last row is the top of the picture: with 32 rows, output row 0 reads mask row 31.
    const uint8_t* bits = mask.data() + (uint64_t(rows) - 1 - r) * stride;
    uint8_t* out = img.pixels.data() + size_t(r) * w * 4;
    for (uint32_t x = 0; x < w; ++x)
      if ((bits[x >> 3] >> (7 - (x & 7))) & 1) std::fill_n(out + size_t(x) * 4, 4, uint8_t(0));
  }
  // Recomputed over the whole image, because the mask may have cleared pixels.
  bool opaque = true;
  for (size_t i = 3; i < img.pixels.size() && opaque; i += 4) opaque = img.pixels[i] == 255;
  img.opaque = opaque;
}

Result<DecodedImage, ImageError> decode_bitmap_entry(std::span<const uint8_t> e) {
  const uint64_t length = e.size();
  if (length < kInfoHeaderSize) return Err(msg_decode_ico_file_truncated());
  const uint64_t header = load_u32le(e, 0);
  if (length < header) return Err(msg_decode_ico_file_truncated());
  const uint64_t width = magnitude(load_u32le(e, 4));
  // The stored height counts colour and mask rows together, so 64 means a picture of 32 rows.
  const uint64_t rows = magnitude(load_u32le(e, 8)) / 2;
  const uint32_t bits = load_u16le(e, 14);
  const uint32_t compression = load_u32le(e, 16);
  const uint32_t colors_used = load_u32le(e, 32);

  // Bit-field masks after a 40-byte header belong to it, not to the palette.
  const bool bit_fields = compression == kBitFields;
  const uint64_t data_start = bit_fields ? std::max<uint64_t>(header, kInfoHeaderSize + kMaskBytes) : header;
  // A 40-byte header is followed by the masks, so data starts at 52. Longer headers contain them
  // and must reach at least 52; sizes 41 to 51 would end inside the masks.
  if (bit_fields && (length < data_start || (header > kInfoHeaderSize && header < data_start)))
    return Err(msg_decode_ico_file_truncated());
  const uint64_t room = length - data_start;

  uint64_t palette = 0;
  if (bits >= 1 && bits <= 8) {
    const uint64_t full = uint64_t(1) << bits;
    // Four bytes per colour. A count of 0 or one above the maximum means a full palette: 4 bits
    // give 16 colours, 64 bytes.
    palette = 4 * (colors_used != 0 && colors_used <= full ? colors_used : full);
  }
  // Rows are padded to four bytes: 17 pixels of 24 bits need 51 bytes and take 52.
  const uint64_t stride = (width * bits + 31) / 32 * 4;
  // palette + stride x rows <= room, without overflowing.
  if (palette > room || (rows != 0 && stride > (room - palette) / rows)) return Err(msg_decode_ico_file_truncated());
  const uint64_t colour_bytes = stride * rows;

  // A 32-bit bitmap whose fourth bytes are all 0 is taken to have no alpha; it then relies on the
  // mask.
  bool alpha = false;
  if (bits == 32) {
    const uint8_t* px = e.data() + data_start + palette;
    for (uint64_t i = 3; i < colour_bytes && !alpha; i += 4) alpha = px[i] != 0;
  }

  // A BMP file around the bitmap: a 40-byte header of the halved height,
  // the masks, then the palette, colour bitmap and mask as they are.
  const size_t mask_bytes = alpha ? 16 : bit_fields ? kMaskBytes : 0;
  // 54 is the 14-byte file header plus the 40-byte info header; the masks follow it.
  Bytes file(54 + mask_bytes);
  file[0] = 'B', file[1] = 'M';
  put_u32le(&file[10], uint32_t(54 + mask_bytes + palette));
  std::copy_n(e.begin(), kInfoHeaderSize, file.begin() + 14);
  // Whatever a longer header holds beyond 40 bytes is left out, so the size must say 40.
  put_u32le(&file[14], kInfoHeaderSize);
  put_u32le(&file[22], uint32_t(rows));
  // These masks describe B, G, R, A byte order and declare the fourth byte as alpha. They replace
  // the entry's own bit fields.
  if (alpha) {
    put_u32le(&file[30], kBitFieldsWithAlpha);
    put_u32le(&file[54], 0x00FF0000);
    put_u32le(&file[58], 0x0000FF00);
    put_u32le(&file[62], 0x000000FF);
    put_u32le(&file[66], 0xFF000000);
  } else if (bit_fields) {
    std::copy_n(e.begin() + kInfoHeaderSize, kMaskBytes, file.begin() + 54);
  }
  file.insert(file.end(), e.begin() + ptrdiff_t(data_start), e.end());

  auto decoded = decode_bmp(file, DecodeCall{});
  if (!decoded) return Err(std::move(decoded).error());
  const uint64_t mask_stride = (width + 31) / 32 * 4;
  // The subtraction cannot go below zero after the room check above. A mask cut short is not an
  // error; the picture is then used without it.
  const bool has_mask = room - palette - colour_bytes >= mask_stride * rows;  // rows <= 2^30: no overflow
  // Real alpha makes the mask redundant. The sizes must agree because the mask is laid out for the
  // declared size but walked by the stored one.
  if (!alpha && has_mask && decoded->stored_width == width && decoded->stored_height == rows)
    apply_and_mask(*decoded, e.subspan(size_t(data_start + palette + colour_bytes)), mask_stride);
  return decoded;
}

}  // namespace ico_detail

Result<StoredSize, ImageError> probe_ico_size(std::span<const uint8_t> bytes, uint64_t) {
  auto choice = probe_ico(bytes);
  if (!choice) return Err(std::move(choice).error());
  // Applied to the chosen entry's size, so that oversized pictures are refused without decoding.
  VELK_TRY(check_declared_size(choice->width, choice->height));
  return StoredSize{choice->width, choice->height};
}

Result<DecodedImage, ImageError> decode_ico(std::span<const uint8_t> bytes, const DecodeCall&) {
  auto choice = probe_ico(bytes);
  if (!choice) return Err(std::move(choice).error());
  if (ico_entry_is_png(choice->data)) return detail::decode_embedded_png(choice->data, DecodeCall{});
  return ico_detail::decode_bitmap_entry(choice->data);
}

constinit const FormatRow kIcoRow{.format = ImageFormat::Ico, .probe = probe_ico_size, .decode = decode_ico};

}  // namespace velk::image
