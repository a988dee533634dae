/*
 * Decodes still PNG images and answers smaller questions about a PNG's chunks. The decoder tries
 * three routes in order: a conversion to half-float for a PQ or HLG signal, a fast reader for
 * plain files, and libpng for the rest. Both libpng routes ask for expanded samples, so palettes
 * are resolved before the rows are converted to B, G, R, A. The size, animation, colour profile
 * and Exif queries work on the file's bytes alone, each starting from the beginning, and need no
 * decoder.
 */
#include "image/decode/png.h"

#include <vector>
#include "image/decode/info_facts.h"
#include <zlib.h>
#include <algorithm>
#include <array>
#include <string_view>

#include "image/cicp_cmyk.h"
#include "image/decode/canvas.h"
#include "image/decode/coded.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/internal/png_chunks.h"
#include "image/decode/internal/png_decoder.h"
#include "image/decode/internal/png_plain.h"
#include "image/icc.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace png_detail {

using detail::PngDecoder;

using detail::PngChunks;

// The HDR signal a cICP chunk declares: PQ or HLG over BT.709, BT.2020 or
// Display P3 primaries.
std::optional<HdrSignal> hdr_signal_of(std::span<const uint8_t> bytes) {
  // An answer of none sends decode_png on to its other routes, so unlisted primaries or transfers
  // are not an error.
  const auto cicp = png_find_cicp(bytes);
  if (!cicp) return std::nullopt;
  CicpPrimaries primaries;
  switch (cicp->primaries) {
    case 1: primaries = CicpPrimaries::Bt709; break;
    case 9: primaries = CicpPrimaries::Bt2020; break;
    case 12: primaries = CicpPrimaries::DisplayP3; break;
    default: return std::nullopt;
  }
  // Transfer 16 is taken as PQ and 18 as HLG.
  if (cicp->transfer != 16 && cicp->transfer != 18) return std::nullopt;
  return cicp_color_transform(primaries, cicp->transfer == 18 ? HdrTransfer::Hlg : HdrTransfer::Pq);
}

// The HDR route: the whole frame at its own bit depth, then the coded
// conversion into the half-float plane and the clipped 8-bit pixels.
Result<DecodedImage, ImageError> decode_png_hdr(std::span<const uint8_t> bytes, const HdrSignal& signal,
                                                const DecodeContext& context) {
  // Expand, unlike ExpandStrip16, leaves 16-bit samples whole, which the HDR conversion needs for
  // its precision.
  auto opened = PngDecoder::open(bytes, PngDecoder::Transform::Expand, context);
  if (!opened) return Err(std::move(opened).error());
  PngDecoder& dec = **opened;
  const uint32_t w = dec.width(), h = dec.height();
  const uint64_t row_bytes = dec.row_bytes();
  // Dividing first keeps the product from overflowing while it is tested; the second test matters
  // where size_t is narrower than 64 bits.
  if (row_bytes != 0 && (uint64_t(h) > uint64_t(INT64_MAX) / row_bytes || row_bytes * h > SIZE_MAX))
    return Err(image_error(ImageMsg::DecodePngImageTooLarge));
  VELK_TRY(check_image_size(w, h));
  const auto type = PngColorType(dec.color_type());
  // Expansion should have turned palette indices into RGB; an index must not be converted as if it
  // were a brightness.
  if (type == PngColorType::Indexed) return Err(image_error(ImageMsg::DecodePngPaletteWasNot));
  PixelBytes frame = zeroed_byte_buffer(size_t(row_bytes * h));
  VELK_TRY(dec.read_image(frame));
  const CodedSamples samples{frame, w, h, size_t(row_bytes), uint32_t(png_channels(type)),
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

}  // namespace png_detail

// Gives 1 even for a value outside the enum, so png_rows_to_bgra8 can divide by the result.
size_t png_channels(PngColorType type) {
  switch (type) {
    case PngColorType::Grey: return 1;
    case PngColorType::GreyAlpha: return 2;
    case PngColorType::Rgb: return 3;
    case PngColorType::Rgba: return 4;
    case PngColorType::Indexed: return 1;
  }
  return 1;
}

// The first cICP chunk decides: if it is too short the answer is none, and no later one is tried.
std::optional<PngCicp> png_find_cicp(std::span<const uint8_t> bytes) {
  detail::PngChunks chunks(bytes);
  while (const auto c = chunks.next()) {
    if (c->is("IDAT") || c->is("IEND")) return std::nullopt;
    if (!c->is("cICP")) continue;
    if (c->data.size() < 2) return std::nullopt;
    return PngCicp{c->data[0], c->data[1]};
  }
  return std::nullopt;
}

bool png_has_actl(std::span<const uint8_t> bytes) {
  if (bytes.size() < 16) return false;
  detail::PngChunks chunks(bytes);
  while (const auto c = chunks.next()) {
    if (c->is("acTL")) return true;
    if (c->is("IDAT") || c->is("IEND")) return false;
  }
  return false;
}

// Reads fixed positions instead of walking chunks: the type at 12, the width at 16 to 19 and the
// height at 20 to 23, hence at least 24 bytes.
Result<StoredSize, ImageError> probe_png_size(std::span<const uint8_t> bytes) {
  if (bytes.size() <= 23 || !has_at(bytes, 12, "IHDR")) return Err(image_error(ImageMsg::DecodePngIhdrMissing));
  return StoredSize{load_u32be(bytes, 16), load_u32be(bytes, 20)};
}

// Adds the size limits to probe_png_size, whose own error passes through unchanged. The page index
// plays no part.
Result<StoredSize, ImageError> probe_png(std::span<const uint8_t> bytes, uint64_t) {
  auto size = probe_png_size(bytes);
  if (size) VELK_TRY(check_declared_size(size->width, size->height));
  return size;
}

// The rows must already be 8 bits a sample, since no depth is passed in. Palette rows are refused
// because there is no palette here to look them up in.
Result<void, ImageError> png_rows_to_bgra8(std::span<const uint8_t> rows, PngColorType type, std::span<uint8_t> dest) {
  if (type == PngColorType::Indexed) return Err(image_error(ImageMsg::DecodePngPaletteWasNot));
  const size_t channels = png_channels(type);
  // Only whole pixels count: 10 bytes of RGB hold 3, so a 16-byte `dest` gets 3 pixels and its
  // last 4 bytes stay untouched.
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
        // Colour is stored already multiplied by alpha, unlike in the file; the alpha itself is
        // copied as it is.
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

namespace detail {

// The SDR route through libpng: 8-bit rows streamed into the canvas, or
// through a second canvas for an interlaced image.
Result<DecodedImage, ImageError> decode_png_with_libpng(std::span<const uint8_t> bytes,
                                                        const DecodeContext& context) {
  auto opened = PngDecoder::open(bytes, PngDecoder::Transform::ExpandStrip16, context);
  if (!opened) return Err(std::move(opened).error());
  PngDecoder& dec = **opened;
  const uint32_t w = dec.width(), h = dec.height();
  // The decoder reports the type after its transforms, so this describes the rows it delivers, not
  // the stored ones.
  const auto type = PngColorType(dec.color_type());
  auto canvas = allocate_canvas(context, uint64_t(w) * h * 4, w, h);
  if (!canvas) return Err(std::move(canvas).error());
  const std::span<uint8_t> out = canvas->bytes();
  const size_t out_row = size_t(w) * 4;
  const size_t in_row = dec.row_bytes();
  // Without interlacing a row is final once read, so one row of scratch is enough.
  if (!dec.interlaced()) {
    std::vector<uint8_t> row(in_row);
    for (uint32_t y = 0; y < h; ++y) {
      VELK_TRY(dec.read_row(row.data()));
      VELK_TRY(png_rows_to_bgra8(row, type, out.subspan(y * out_row, out_row)));
    }
  } else {
    // An interlaced image is complete only after its last pass, so all its rows are held beside
    // the canvas. At 1000 x 1000 in RGB that is 3,000,000 bytes on top of the canvas's 4,000,000.
    auto frame = allocate_canvas(context, uint64_t(in_row) * h, w, h);
    if (!frame) return Err(std::move(frame).error());
    const std::span<const uint8_t> rows = frame->bytes();
    VELK_TRY(dec.read_image(frame->bytes()));
    for (uint32_t y = 0; y < h; ++y)
      VELK_TRY(png_rows_to_bgra8(rows.subspan(y * in_row, in_row), type, out.subspan(y * out_row, out_row)));
  }
  return finish_canvas(context, std::move(*canvas), w, h);
}

}  // namespace detail

Result<DecodedImage, ImageError> decode_png(std::span<const uint8_t> bytes, const DecodeCall& call) {
  // This must come first: the plain reader steps over a cICP chunk as one it need not understand,
  // and would return such a picture as SDR.
  if (const auto signal = png_detail::hdr_signal_of(bytes))
    return png_detail::decode_png_hdr(bytes, *signal, call.context);
  // An empty result means the plain reader declined or gave up, and libpng starts afresh from the
  // file. Once it holds a result, even an error, that is final.
  if (auto plain = detail::decode_plain_png(bytes, call.context)) return std::move(*plain);
  return detail::decode_png_with_libpng(bytes, call.context);
}

namespace png_detail {

// The data of the first whole chunk of `type` before IEND; the walk ends at a
// chunk whose data runs past the end of the file.
std::optional<std::span<const uint8_t>> first_chunk_data(std::span<const uint8_t> file, std::string_view type) {
  if (file.size() < 16) return std::nullopt;
  PngChunks chunks(file);
  // Unlike png_find_cicp, the walk goes on past IDAT, so a chunk stored after the image data is
  // found too. The result is a view into `file`, which must outlive it.
  while (const auto c = chunks.next()) {
    if (c->data.size() != c->length || c->is("IEND")) return std::nullopt;
    if (c->is(type)) return c->data;
  }
  return std::nullopt;
}

// The transfer characteristics of the first cICP chunk.
std::optional<uint8_t> png_cicp_transfer(std::span<const uint8_t> file) {
  const auto cicp = first_chunk_data(file, "cICP");
  if (!cicp || cicp->size() < 4) return std::nullopt;
  return (*cicp)[1];
}

// A whole zlib stream, or none when it is damaged, cut short or inflates past
// the profile limit.
std::optional<std::vector<uint8_t>> inflate_zlib(std::span<const uint8_t> in, size_t limit) {
  // Zeroed fields make zlib use its own allocator and start with no input.
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return std::nullopt;
  std::vector<uint8_t> out;
  std::array<uint8_t, 65536> buffer;
  constexpr size_t kInputStep = 32768;
  size_t fed = 0;
  int rc = Z_OK;
  bool failed = false;
  while (rc != Z_STREAM_END && !failed) {
    if (z.avail_in == 0) {
      if (fed == in.size()) break;  // cut short
      // Feeds the input in steps that fit zlib's narrower counter, each once the last is used up:
      // 70000 bytes go in as 32768, 32768 and 4464.
      const size_t n = std::min(kInputStep, in.size() - fed);
      z.next_in = const_cast<Bytef*>(in.data() + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    z.next_out = buffer.data();
    z.avail_out = static_cast<uInt>(buffer.size());
    rc = inflate(&z, Z_NO_FLUSH);
    const size_t produced = buffer.size() - z.avail_out;
    // Z_BUF_ERROR only means that no progress was possible, so it is not damage; a request for a
    // preset dictionary does count as failure. The size is tested before anything is appended, so
    // `out` never exceeds `limit` and the subtraction cannot wrap. With a limit of 100000 and
    // 65536 bytes held, a further 40000 fail because 34464 are left.
    if (rc != Z_OK && rc != Z_STREAM_END && rc != Z_BUF_ERROR) failed = true;
    else if (produced > limit - out.size()) failed = true;
    else out.insert(out.end(), buffer.begin(), buffer.begin() + produced);
  }
  // Reached after a break, a failure or the end of the stream, so zlib's state is released before
  // the outcome is judged.
  inflateEnd(&z);
  if (failed || rc != Z_STREAM_END) return std::nullopt;
  return out;
}

// The iCCP profile, inflated; PQ and HLG images are described by their cICP
// chunk instead.
std::optional<std::vector<uint8_t>> png_icc(std::span<const uint8_t> file, uint64_t) {
  const auto transfer = png_cicp_transfer(file);
  if (transfer && (*transfer == 16 || *transfer == 18)) return std::nullopt;
  const auto iccp = first_chunk_data(file, "iCCP");
  if (!iccp) return std::nullopt;
  const auto name_end = std::find(iccp->begin(), iccp->end(), uint8_t(0));
  if (name_end == iccp->end() || iccp->end() - name_end < 2) return std::nullopt;  // name, NUL, method byte
  // Skips the name, its NUL and the method byte: with a 4-letter name the NUL is at 4 and the
  // compressed data begins at 6. If nothing follows, inflate_zlib gets empty input and returns
  // none.
  const size_t compressed_at = size_t(name_end - iccp->begin()) + 2;
  return inflate_zlib(iccp->subspan(compressed_at), kMaxInflatedIccProfile);
}

// The data of the first eXIf chunk.
std::optional<std::span<const uint8_t>> png_find_exif(std::span<const uint8_t> file) {
  return first_chunk_data(file, "eXIf");
}

}  // namespace png_detail

// Set up at compile time, so other static objects can refer to the row whatever the order of
// initialisation.
constinit const FormatRow kPngRow{.format = ImageFormat::Png,
                                  .checks_own_size = true,
                                  .probe = probe_png,
                                  .decode = decode_png,
                                  .open_animation = open_apng_source,
                                  .animates = png_has_actl,
                                  .region = RegionRoute::Canvas,
                                  .icc = png_detail::png_icc,
                                  .exif = png_detail::png_find_exif,
                                  .renders_sdr_from_plane = true,
                                  .hdr_kind = png_hdr_kind,
                                  .animation_figures = apng_animation_figures,
                                  .exif_in_info = true};

}  // namespace velk::image
