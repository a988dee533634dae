/*
 * Decodes a byte stream whose chunks give a pixel outright, as a difference from the previous one,
 * as a slot in a 64-entry table of earlier colours, or as a run. probe_qoi reads only the size;
 * decode_qoi checks size and stream length, allocates the canvas and fills it in one pass,
 * carrying the current pixel and the table from chunk to chunk.
 */
#include "image/decode/qoi.h"

#include <array>

#include "image/decode/canvas.h"
#include "image/decode/internal/pixel_store.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace qoi_detail {

constexpr size_t kHeaderSize = 14;
constexpr std::array<uint8_t, 8> kEndMarker = {0, 0, 0, 0, 0, 0, 0, 1};

struct Rgba {
  uint8_t r = 0, g = 0, b = 0, a = 0;
};

// The chunk stream: from the header to the end marker when the file ends
// with one, else to the end of the file.
std::span<const uint8_t> chunk_stream(std::span<const uint8_t> bytes) {
  size_t end = bytes.size();
  // A shorter file has no room for a marker behind the header, so header bytes are never taken for
  // one.
  if (bytes.size() >= kHeaderSize + kEndMarker.size()) {
    bool marked = true;
    for (size_t i = 0; i < kEndMarker.size(); ++i)
      marked = marked && bytes[bytes.size() - kEndMarker.size() + i] == kEndMarker[i];
    if (marked) end -= kEndMarker.size();
  }
  return bytes.subspan(kHeaderSize, end - kHeaderSize);
}

}  // namespace qoi_detail

Result<StoredSize, ImageError> probe_qoi(std::span<const uint8_t> bytes, uint64_t) {
  if (bytes.size() < qoi_detail::kHeaderSize) return Err(msg_decode_qoi_file_truncated());
  const StoredSize size{load_u32be(bytes, 4), load_u32be(bytes, 8)};
  VELK_TRY(check_declared_size(size.width, size.height));
  return size;
}

Result<DecodedImage, ImageError> decode_qoi(std::span<const uint8_t> bytes, const DecodeCall& call) {
  if (bytes.size() < qoi_detail::kHeaderSize) return Err(msg_decode_qoi_file_truncated());
  const uint32_t width = load_u32be(bytes, 4);
  const uint32_t height = load_u32be(bytes, 8);
  // The probe's check again: a decoder never hands out an empty picture.
  VELK_TRY(check_declared_size(width, height));
  const uint64_t pixel_count = uint64_t(width) * height;  // below 2^64: two 32-bit factors
  std::optional<uint64_t> byte_count;
  // Stays empty when the byte count would overflow 64 bits.
  if (pixel_count <= UINT64_MAX / 4) byte_count = pixel_count * 4;
  VELK_TRY(check_canvas_size(call.context, byte_count, width, height));
  // A chunk byte gives at most 62 pixels: a stream too short for the picture
  // is refused before its canvas is zeroed.
  const std::span<const uint8_t> in = qoi_detail::chunk_stream(bytes);
  if (pixel_count > uint64_t(in.size()) * 62) return Err(msg_decode_qoi_file_truncated());
  auto canvas = allocate_canvas(call.context, byte_count, width, height);
  if (!canvas) return Err(std::move(canvas).error());
  std::span<uint8_t> out = canvas->bytes();

  const size_t n = in.size();
  size_t pos = 0;
  std::array<qoi_detail::Rgba, 64> seen{};
  // The previous pixel starts as opaque black, while unused table slots read as transparent black.
  qoi_detail::Rgba px{0, 0, 0, 255};
  uint32_t run = 0;
  const size_t total = out.size();
  for (size_t o = 0; o < total; o += 4) {
    if (run > 0) {
      --run;
    } else {
      if (pos >= n) return Err(msg_decode_qoi_file_truncated());
      const uint8_t tag = in[pos++];
      // The two full-byte tags must be tested first, as they share the top bits 11 with runs; a
      // run tag thus holds at most 61.
      if (tag == 0xFE) {
        if (n - pos < 3) return Err(msg_decode_qoi_file_truncated());
        px.r = in[pos], px.g = in[pos + 1], px.b = in[pos + 2];
        pos += 3;
      } else if (tag == 0xFF) {
        if (n - pos < 4) return Err(msg_decode_qoi_file_truncated());
        px = qoi_detail::Rgba{in[pos], in[pos + 1], in[pos + 2], in[pos + 3]};
        pos += 4;
      } else {
        switch (tag >> 6) {
          case 0:
            px = seen[tag & 63];
            break;
          case 1:
            // Two bits less 2 give -2..1, and the sum wraps modulo 256: red 1 with bits 00 becomes
            // 255.
            px.r = uint8_t(px.r + ((tag >> 4) & 3) - 2);
            px.g = uint8_t(px.g + ((tag >> 2) & 3) - 2);
            px.b = uint8_t(px.b + (tag & 3) - 2);
            break;
          case 2: {
            if (pos >= n) return Err(msg_decode_qoi_file_truncated());
            const uint8_t b = in[pos++];
            const int dg = (tag & 63) - 32;
            px.g = uint8_t(px.g + dg);
            // Red and blue move with green: tag A5 and byte 7A give green +5, red 5 + 7 - 8 = +4
            // and blue 5 + 10 - 8 = +7.
            px.r = uint8_t(px.r + dg + (b >> 4) - 8);
            px.b = uint8_t(px.b + dg + (b & 15) - 8);
            break;
          }
          default:
            // Counts the pixels after this one, so tag C0 gives a single pixel. A run reaching
            // past the picture ends with the loop.
            run = tag & 63;
            break;
        }
      }
      // Runs store their pixel too, which matters when one opens the stream: opaque black then
      // enters slot 2805 & 63 = 53.
      seen[(px.r * 3 + px.g * 5 + px.b * 7 + px.a * 11) & 63] = px;
    }
    detail::store_rgba(&out[o], px.r, px.g, px.b, px.a);
  }
  return finish_canvas(call.context, std::move(*canvas), width, height);
}

constinit const FormatRow kQoiRow{.format = ImageFormat::Qoi,
                                  .checks_own_size = true,
                                  .probe = probe_qoi,
                                  .decode = decode_qoi,
                                  .region = RegionRoute::Canvas};

}  // namespace velk::image
