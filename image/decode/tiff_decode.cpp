/*
 * Decodes one TIFF page, or a window of it, to four bytes per pixel. decode_page tries the
 * cheapest route first: a whole old-style JPEG stream, then, for a page too large for a canvas, a
 * smaller level stored in the file or a reduction made while decoding, and last a full canvas
 * filled from planes or chunks. A page counts as decoded once something has been placed, so
 * damaged parts don't fail it. The window functions at the end share the level search and the
 * chunk decoding but work without a canvas.
 */
#include "image/decode/tiff_decode.h"

#include <algorithm>
#include <new>
#include <optional>

#include "image/decode/canvas.h"
#include "image/decode/internal/tiff_decode.h"
#include "image/decode/internal/turbojpeg.h"
#include "image/decode/tiff_chunk.h"
#include "image/decode/tiff_codecs.h"
#include "image/decode/tiff_decode_chunks.h"
#include "image/decode/tiff_place.h"
#include "image/image_size.h"
#include "image/messages.h"

namespace velk::image {
namespace tiff_decode_detail {

using tiff_detail::tiff_too_large;

ImageError could_not_decode() { return image_error(ImageMsg::DecodeTiffCouldNotDecode); }

// Samples a whole page may unpack: eight for each of 2^28 pixels. Sixteen
// float samples at that size would take minutes, whatever the target.
inline constexpr uint64_t kMaxTiffPageSamples = uint64_t(1) << 31;

// Counts the samples of the chunks that hold bytes: a huge page that lists
// few of them costs only those.
bool too_complex(const TiffPageInfo& info) {
  // A chunk of a planar page holds a single plane, so it counts one sample per pixel; the other
  // planes are counted through their own chunks.
  const uint64_t per_pixel = info.planar_separate ? 1 : info.decoded_samples;
  uint64_t samples = 0;
  for (size_t i = 0; i < info.chunks.size(); ++i) {
    if (info.chunks[i].empty()) continue;
    const TiffChunkGeometry g = tiff_chunk_geometry(info, i);
    samples += g.width * g.rows * per_pixel;  // each term at most 2^36 x 16
    // Leaving at the first excess also keeps the sum from overflowing, since it is at most 2^31
    // before each addition. A total of exactly 2^31 still passes.
    if (samples > kMaxTiffPageSamples) return true;
  }
  return false;
}

ImageError too_large(uint64_t w, uint64_t h) {
  return format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(w)}, {"height", double(h)}});
}

// Old-style JPEG pages of one or three samples whose interchange stream is
// the whole page, decoded in one call; nothing sends the page on to its strips.
std::optional<DecodedImage> decode_old_jpeg_whole(const TiffPageInfo& info) {
  if (info.compression != tiff_compression::kOldJpeg || !info.jpeg_interchange) return std::nullopt;
  if (info.samples != 1 && info.samples != 3) return std::nullopt;
  // The sizes are clamped before the cast, because a width of 2^32 + 1 would otherwise wrap to 1
  // and pass the check.
  if (!check_image_size(uint32_t(std::min<uint64_t>(info.width, UINT32_MAX)),
                        uint32_t(std::min<uint64_t>(info.height, UINT32_MAX))))
    return std::nullopt;
  auto tj = tj::Decompressor::init();
  if (!tj || !tj->decompress_header(*info.jpeg_interchange)) return std::nullopt;
  // Only a stream of exactly the page's size can stand for the whole page.
  if (uint64_t(tj->get(tj::Param::JpegWidth)) != info.width || uint64_t(tj->get(tj::Param::JpegHeight)) != info.height)
    return std::nullopt;
  // tiff_decode_jpeg_chunk refuses a stream larger than the nominal chunk, so it is given a copy
  // of the page info in which the chunk is the whole page.
  TiffPageInfo whole = info;
  whole.chunk_width = info.width;
  whole.chunk_height = info.height;
  const auto samples =
      tiff_decode_jpeg_chunk(whole, info.width, info.height, patch_old_jpeg_scan_header(*info.jpeg_interchange));
  if (!samples) return std::nullopt;
  const size_t s = size_t(info.samples);
  // The smaller of what the sample buffer holds and what the page has, so that neither buffer is
  // overrun.
  const size_t pixels = std::min<size_t>(samples->size() / s, size_t(info.width * info.height));
  DecodedImage image;
  try {
    image.pixels = zeroed_byte_buffer(size_t(info.width * info.height * 4));
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
  for (size_t i = 0; i < pixels; ++i) {
    const uint8_t* p = samples->data() + i * s;
    uint8_t* d = image.pixels.data() + i * 4;
    // Three samples are stored in reverse order; a single one is repeated in all three colour
    // bytes.
    if (s >= 3) d[0] = p[2], d[1] = p[1], d[2] = p[0];
    else d[0] = d[1] = d[2] = p[0];
    d[3] = 255;
  }
  image.opaque = true;
  image.full_width = image.stored_width = uint32_t(info.width);
  image.full_height = image.stored_height = uint32_t(info.height);
  return image;
}

// Planar pages, one row of chunks at a time: every plane's chunks of that
// row into one float store, then converted. Only a row of chunks is held.
Result<bool, ImageError> decode_planar(const TiffPageInfo& info, TiffTarget& target) {
  // Rounded up so that a partial chunk at the edge counts: 1000 pixels in chunks of 256 make 4
  // across.
  const uint64_t across = (info.width + info.chunk_width - 1) / info.chunk_width;
  const uint64_t down = (info.height + info.chunk_height - 1) / info.chunk_height;
  const uint64_t per_plane = across * down;
  bool placed = false;
  for (uint64_t r = 0; r < down; ++r) {
    const uint64_t y = r * info.chunk_height;
    // The last row of chunks is cut to the page's height.
    const uint64_t rows = std::min(info.chunk_height, info.height - y);
    TiffSamples store = new_tiff_samples(0, y, info.width, rows, info.decoded_samples);
    if (store.written.empty()) return Err(too_large(info.width, info.height));
    if (target.cancelled()) return Err(image_error(ImageMsg::DecodeCancelled));
    bool any = false;
    // All planes of this row must be in the store before the conversion below, which needs every
    // sample of a pixel together.
    for (uint64_t plane = 0; plane < info.samples; ++plane) {
      for (uint64_t c = 0; c < across; ++c) {
        // Chunks are numbered by plane, then row, then column. With 4 across and 3 down, plane 1,
        // row 2, column 1 is 12 + 8 + 1 = 21.
        tiff_decode_chunk_bands(info, plane * per_plane + r * across + c, [&](TiffBand&& band) {
          // A band that can't be unpacked doesn't stop the chunk: the answer is true either way,
          // and any records whether at least one succeeded.
          any |= band.rows > 0 && unpack_tiff_band(info, band, store, plane, info.decoded_bits);
          return true;
        });
      }
    }
    // A row of chunks that gave nothing is left as the target had it.
    if (any) convert_tiff_samples(info, store, info.decoded_photometric, info.decoded_bits, target);
    placed |= any;
  }
  return placed;
}

Result<DecodedImage, ImageError> decode_page(std::span<const uint8_t> bytes, uint64_t page_index,
                                             const DecodeTarget& target, const DecodeContext& context) {
  auto read = tiff_read_page_info(bytes, page_index);
  if (!read) return Err(std::move(read).error());
  const TiffPageInfo& info = *read;
  // Comes before the size decisions, so a page decoded this way is returned at full size whatever
  // the target asks for.
  if (auto whole = decode_old_jpeg_whole(info)) return std::move(*whole);

  const uint64_t w = info.width, h = info.height;
  const bool reduce = tiff_too_large(w, h);
  const ImageSize size = reduce ? reduced_canvas_size(uint32_t(w), uint32_t(h), target) : ImageSize{};
  if (reduce) {
    const auto levels = tiff_reduced_levels(bytes, page_index);
    // A level stored in the file saves decoding the large page. choose_tiff_level passes over
    // levels that would themselves be too large for a canvas.
    if (const auto level = tiff_detail::choose_tiff_level(levels, size.width, size.height)) {
      auto image = decode_page(bytes, level->ifd_index, target, context);
      // The caller must see the size of the page it asked for, not that of the level. The stored
      // size is left as the nested call set it.
      if (image) image->full_width = uint32_t(w), image->full_height = uint32_t(h);
      return image;
    }
  }
  const bool planar = info.planar_separate;
  // Planar and log pages can't take the reducing route below, so they must fit the size limit as
  // they are.
  if (planar || info.log_luv) VELK_TRY(check_image_size(uint32_t(std::min<uint64_t>(w, UINT32_MAX)),
                                                        uint32_t(std::min<uint64_t>(h, UINT32_MAX))));
  // Checked before the reduction and before any canvas is allocated, as both would go on to unpack
  // the samples.
  if (too_complex(info)) return Err(image_error(ImageMsg::DecodeImageTooComplex));
  if (reduce && !planar && !info.log_luv && tiff_chunk_bytes(info) <= kTiffBatchBytes)
    return tiff_detail::reduce_tiff_page(info, size.width, size.height, 0, context.cancel);
  auto allocated = allocate_canvas(context, w * h * 4, uint32_t(w), uint32_t(h));
  if (!allocated) return Err(std::move(allocated).error());
  ImageCanvas canvas = std::move(*allocated);
  HalfPlane half;
  // Log pages also get a plane of four values per pixel, handed over with the finished image; for
  // other pages it stays empty.
  if (info.log_luv) {
    try {
      half.assign(size_t(w * h * 4), 0);
    } catch (const std::bad_alloc&) {
      return Err(too_large(w, h));
    }
  }
  TiffTarget out{canvas.bytes(), half, info.cmyk_transform, 0, 0, w, h, context.cancel};
  bool placed = false;
  if (planar) {
    auto planes = decode_planar(info, out);
    if (!planes) return Err(std::move(planes).error());
    placed = *planes;
  } else {
    placed = decode_tiff_chunks(info, out, 0, info.chunks.size());
  }
  // Cancellation is tested before placed, so that a decode stopped before its first chunk is
  // reported as cancelled and not as undecodable.
  if (context.cancelled()) return Err(image_error(ImageMsg::DecodeCancelled));
  if (!placed) return Err(could_not_decode());
  auto image = finish_canvas(context, std::move(canvas), uint32_t(w), uint32_t(h));
  if (image && info.log_luv) image->half_plane = std::move(half);
  return image;
}

}  // namespace tiff_decode_detail

namespace tiff_detail {

// The level of least area that covers the wanted size on both sides. For 1000 x 800 among 4000 x
// 3200, 2000 x 1600 and 900 x 720 it is 2000 x 1600. Of equal areas the first listed wins; nothing
// is returned when no level covers the size.
std::optional<TiffLevel> smallest_covering(std::span<const TiffLevel> levels, uint64_t width, uint64_t height,
                                           bool canvas_sized) {
  std::optional<TiffLevel> best;
  for (const TiffLevel& l : levels) {
    if (l.width < width || l.height < height || (canvas_sized && tiff_too_large(l.width, l.height))) continue;
    if (!best || uint64_t(l.width) * l.height < uint64_t(best->width) * best->height) best = l;
  }
  return best;
}

bool tiff_too_large(uint64_t width, uint64_t height) {
  // The side test comes first, so the product is only formed from sides of at most 65535 and can't
  // overflow. 16384 x 16384 is exactly 2^28 and still fits; 20000 x 20000 does not.
  return std::max(width, height) > 65535 || width * height > (uint64_t(1) << 28);
}

std::optional<TiffLevel> choose_tiff_level(std::span<const TiffLevel> levels, uint64_t width, uint64_t height) {
  return smallest_covering(levels, width, height, true);
}

}  // namespace tiff_detail

Result<DecodedImage, ImageError> decode_tiff(std::span<const uint8_t> bytes, uint64_t page_index,
                                             const DecodeTarget& target, const DecodeContext& context) {
  return tiff_decode_detail::decode_page(bytes, page_index, target, context);
}

Result<DecodedImage, ImageError> decode_tiff(std::span<const uint8_t> bytes, const DecodeCall& call) {
  return tiff_decode_detail::decode_page(bytes, call.page_index, call.target, call.context);
}

Result<TiffPageInfo, ImageError> tiff_region_page(std::span<const uint8_t> bytes, uint64_t page_index, uint32_t dw,
                                                  uint32_t dh) {
  // Levels too large for a canvas are allowed here, unlike in choose_tiff_level. When none covers
  // the size, the page itself is read.
  const auto best = tiff_detail::smallest_covering(tiff_reduced_levels(bytes, page_index), dw, dh, false);
  return tiff_read_page_info(bytes, best ? best->ifd_index : page_index);
}

bool tiff_region_by_chunks(const TiffPageInfo& info) {
  // The same conditions under which decode_page can reduce a page while decoding; keep the two in
  // step.
  return !info.planar_separate && !info.log_luv && tiff_chunk_bytes(info) <= kTiffBatchBytes;
}

Result<std::vector<uint8_t>, ImageError> decode_tiff_window(const TiffPageInfo& info, uint64_t x, uint64_t y,
                                                            uint64_t w, uint64_t h) {
  // The sides are bounded before they are multiplied, so the product can't overflow. An empty
  // window gets the same error as one that is too large.
  if (w == 0 || h == 0 || w > 65535 || h > 65535 || w * h > (uint64_t(1) << 28))
    return Err(tiff_decode_detail::too_large(w, h));
  std::vector<uint8_t> pixels;
  try {
    pixels.assign(size_t(w * h * 4), 0);
  } catch (const std::bad_alloc&) {
    return Err(tiff_decode_detail::too_large(w, h));
  }
  // The target's origin is the window's corner, so page pixel (x, y) becomes the first pixel of
  // the buffer.
  TiffTarget target{pixels, {}, info.cmyk_transform, x, y, w, h};
  if (!decode_tiff_chunks(info, target, 0, info.chunks.size())) return Err(tiff_decode_detail::could_not_decode());
  return pixels;
}

}  // namespace velk::image
