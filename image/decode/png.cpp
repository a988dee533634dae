#include "image/decode/png.h"

#include <vector>

#include "image/cicp_cmyk.h"
#include "image/decode/canvas.h"
#include "image/decode/coded.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/internal/png_decoder.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

using detail::PngDecoder;

bool chunk_type_is(std::span<const uint8_t> bytes, size_t at, const char (&type)[5]) {
  for (size_t i = 0; i < 4; ++i)
    if (bytes[at + i] != uint8_t(type[i])) return false;
  return true;
}

// The offset of the chunk after the one at `offset`, or none on overflow.
std::optional<size_t> next_chunk(std::span<const uint8_t> bytes, size_t offset) {
  const uint64_t next = uint64_t(offset) + load_u32be(bytes, offset) + 12;
  if (next > SIZE_MAX) return std::nullopt;
  return size_t(next);
}

size_t channels_of(PngColorType type) {
  switch (type) {
    case PngColorType::Grey: return 1;
    case PngColorType::GreyAlpha: return 2;
    case PngColorType::Rgb: return 3;
    case PngColorType::Rgba: return 4;
    case PngColorType::Indexed: return 1;
  }
  return 1;
}

// The SDR route: 8-bit rows streamed into the canvas, or through a second
// canvas for an interlaced image.
Result<DecodedImage, ImageError> decode_png_sdr(std::span<const uint8_t> bytes) {
  auto opened = PngDecoder::open(bytes, PngDecoder::Transform::ExpandStrip16);
  if (!opened) return Err(std::move(opened).error());
  PngDecoder& dec = **opened;
  const uint32_t w = dec.width(), h = dec.height();
  const auto type = PngColorType(dec.color_type());
  auto canvas = allocate_canvas(uint64_t(w) * h * 4, w, h);
  if (!canvas) return Err(std::move(canvas).error());
  const std::span<uint8_t> out = canvas->bytes();
  const size_t out_row = size_t(w) * 4;
  const size_t in_row = dec.row_bytes();
  if (!dec.interlaced()) {
    std::vector<uint8_t> row(in_row);
    for (uint32_t y = 0; y < h; ++y) {
      VELK_TRY(dec.read_row(row.data()));
      VELK_TRY(png_rows_to_bgra8(row, type, out.subspan(y * out_row, out_row)));
    }
  } else {
    auto frame = allocate_canvas(uint64_t(in_row) * h, w, h);
    if (!frame) return Err(std::move(frame).error());
    const std::span<const uint8_t> rows = frame->bytes();
    VELK_TRY(dec.read_image(frame->bytes()));
    for (uint32_t y = 0; y < h; ++y)
      VELK_TRY(png_rows_to_bgra8(rows.subspan(y * in_row, in_row), type, out.subspan(y * out_row, out_row)));
  }
  return finish_canvas(std::move(*canvas), w, h);
}

// The HDR signal a cICP chunk declares: PQ or HLG over BT.709, BT.2020 or
// Display P3 primaries.
std::optional<HdrSignal> hdr_signal_of(std::span<const uint8_t> bytes) {
  const auto cicp = png_find_cicp(bytes);
  if (!cicp) return std::nullopt;
  CicpPrimaries primaries;
  switch (cicp->primaries) {
    case 1: primaries = CicpPrimaries::Bt709; break;
    case 9: primaries = CicpPrimaries::Bt2020; break;
    case 12: primaries = CicpPrimaries::DisplayP3; break;
    default: return std::nullopt;
  }
  if (cicp->transfer != 16 && cicp->transfer != 18) return std::nullopt;
  return cicp_color_transform(primaries, cicp->transfer == 18 ? HdrTransfer::Hlg : HdrTransfer::Pq);
}

// The HDR route: the whole frame at its own bit depth, then the coded
// conversion into the half-float plane and the clipped 8-bit pixels.
Result<DecodedImage, ImageError> decode_png_hdr(std::span<const uint8_t> bytes, const HdrSignal& signal) {
  auto opened = PngDecoder::open(bytes, PngDecoder::Transform::Expand);
  if (!opened) return Err(std::move(opened).error());
  PngDecoder& dec = **opened;
  const uint32_t w = dec.width(), h = dec.height();
  const uint64_t row_bytes = dec.row_bytes();
  if (row_bytes != 0 && (uint64_t(h) > uint64_t(INT64_MAX) / row_bytes || row_bytes * h > SIZE_MAX))
    return Err(image_error(ImageMsg::DecodePngImageTooLarge));
  VELK_TRY(check_image_size(w, h));
  const auto type = PngColorType(dec.color_type());
  if (type == PngColorType::Indexed) return Err(image_error(ImageMsg::DecodePngPaletteWasNot));
  std::vector<uint8_t> frame = zeroed_byte_buffer(size_t(row_bytes * h));
  VELK_TRY(dec.read_image(frame));
  const CodedSamples samples{frame, w, h, size_t(row_bytes), uint32_t(channels_of(type)),
                             dec.bit_depth() == 16 ? 16u : 8u, true};
  CodedHdrImage converted = convert_coded_hdr(samples, signal);
  DecodedImage img;
  img.pixels = std::move(converted.pixels);
  img.half_plane = std::move(converted.half_plane);
  img.full_width = img.stored_width = w;
  img.full_height = img.stored_height = h;
  img.opaque = converted.opaque;
  return img;
}

}  // namespace

std::optional<PngCicp> png_find_cicp(std::span<const uint8_t> bytes) {
  size_t offset = 8;
  while (offset <= bytes.size() && bytes.size() - offset >= 8) {
    if (chunk_type_is(bytes, offset + 4, "IDAT") || chunk_type_is(bytes, offset + 4, "IEND")) return std::nullopt;
    if (chunk_type_is(bytes, offset + 4, "cICP")) {
      if (bytes.size() - offset < 10) return std::nullopt;
      return PngCicp{bytes[offset + 8], bytes[offset + 9]};
    }
    const auto next = next_chunk(bytes, offset);
    if (!next) return std::nullopt;
    offset = *next;
  }
  return std::nullopt;
}

bool png_has_actl(std::span<const uint8_t> bytes) {
  if (bytes.size() < 16) return false;
  size_t offset = 8;
  while (true) {
    if (chunk_type_is(bytes, offset + 4, "acTL")) return true;
    if (chunk_type_is(bytes, offset + 4, "IDAT") || chunk_type_is(bytes, offset + 4, "IEND")) return false;
    const auto next = next_chunk(bytes, offset);
    if (!next || *next > bytes.size() || bytes.size() - *next < 8) return false;
    offset = *next;
  }
}

Result<StoredSize, ImageError> probe_png_size(std::span<const uint8_t> bytes) {
  if (bytes.size() <= 23 || !chunk_type_is(bytes, 12, "IHDR")) return Err(image_error(ImageMsg::DecodePngIhdrMissing));
  return StoredSize{load_u32be(bytes, 16), load_u32be(bytes, 20)};
}

Result<StoredSize, ImageError> probe_png(std::span<const uint8_t> bytes, uint64_t) {
  auto size = probe_png_size(bytes);
  if (size) VELK_TRY(check_declared_size(size->width, size->height));
  return size;
}

Result<void, ImageError> png_rows_to_bgra8(std::span<const uint8_t> rows, PngColorType type, std::span<uint8_t> dest) {
  if (type == PngColorType::Indexed) return Err(image_error(ImageMsg::DecodePngPaletteWasNot));
  const size_t channels = channels_of(type);
  const size_t n = std::min(dest.size() / 4, rows.size() / channels);
  const uint8_t* in = rows.data();
  uint8_t* out = dest.data();
  switch (type) {
    case PngColorType::Grey:
      for (size_t i = 0; i < n; ++i, out += 4) out[0] = out[1] = out[2] = in[i], out[3] = 255;
      break;
    case PngColorType::Rgb:
      for (size_t i = 0; i < n; ++i, in += 3, out += 4) out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
      break;
    case PngColorType::GreyAlpha:
      for (size_t i = 0; i < n; ++i, in += 2, out += 4) {
        out[0] = out[1] = out[2] = detail::premultiply(in[0], in[1]);
        out[3] = in[1];
      }
      break;
    case PngColorType::Rgba:
      for (size_t i = 0; i < n; ++i, in += 4, out += 4) detail::store_rgba(out, in[0], in[1], in[2], in[3]);
      break;
    case PngColorType::Indexed:
      break;
  }
  return {};
}

Result<DecodedImage, ImageError> decode_png(std::span<const uint8_t> bytes, const DecodeCall&) {
  if (const auto signal = hdr_signal_of(bytes)) return decode_png_hdr(bytes, *signal);
  return decode_png_sdr(bytes);
}

}  // namespace velk::image
