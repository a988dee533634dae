/*
 * Produces one rectangle of a page as it looks when scaled to a target size. decode_page_region
 * detects the format and passes vector formats the region as asked; for the others it probes the
 * size and clamps the request into a Placement. The JPEG, JPEG 2000 and TIFF routes use it to read
 * just part of the source, reduced where that suffices, while other formats, and TIFF pages that
 * cannot be read in chunks, go through a full decode. Those raster routes all end in
 * resize_area_rect, which is told where its pixels lie in the whole source.
 */
#include "image/page_region.h"
#include "image/decode/dispatch.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/jpeg_segments.h"
#include "image/region_formats.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <optional>

#include "image/decode.h"
#include "image/decode/internal/jpeg.h"
#include "image/decode/internal/page_region.h"
#include "image/decode/internal/turbojpeg.h"
#include "image/decode/jpeg.h"
#include "image/decode/jpeg2000.h"
#include "image/decode/metafile.h"
#include "image/decode/registry.h"
#include "image/decode/svg.h"
#include "image/decode/tiff_decode.h"
#include "image/decode_context.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "image/probe.h"

namespace velk::image {
namespace page_region_detail {

ImageError too_large(uint32_t width, uint32_t height) {
  return format_image_message(ImageMsg::DecodeImageTooLargeX, {{"width", double(width)}, {"height", double(height)}});
}

// A page of dw x dh pixels and the rectangle of it wanted.
struct Placement {
  uint32_t dw = 1;
  uint32_t dh = 1;
  AreaRect rect;
};

// The target limited to the source (0 becomes 1), the rectangle to the target.
Placement place(uint32_t source_width, uint32_t source_height, uint32_t target_width, uint32_t target_height,
                AreaRect r) {
  Placement p;
  // The inner max keeps clamp's bounds in order for a zero source side. With a source of 100, a
  // target of 400 becomes 100 and a target of 0 becomes 1, so a page is never enlarged.
  p.dw = std::clamp(target_width, 1u, std::max(source_width, 1u));
  p.dh = std::clamp(target_height, 1u, std::max(source_height, 1u));
  // The origin is limited before the size, because dw - x is at least 1 only once x is at most dw
  // - 1. On a page 100 wide, x = 150 with width 20 becomes x = 99 with width 1.
  p.rect.x = std::min(r.x, p.dw - 1);
  p.rect.y = std::min(r.y, p.dh - 1);
  p.rect.width = std::clamp(r.width, 1u, p.dw - p.rect.x);
  p.rect.height = std::clamp(r.height, 1u, p.dh - p.rect.y);
  return p;
}

// The source pixels (x0, y0)-(x1, y1) of an sw x sh source standing for the
// placed page that the rectangle's area weights touch, one pixel of margin.
struct SourceRect {
  // x1 and y1 are exclusive.
  uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  uint32_t width() const { return x1 - x0; }
  uint32_t height() const { return y1 - y0; }
};

uint32_t source_start(uint32_t source, uint32_t start, uint32_t page) {
  // Rounded down, then one pixel of margin, stopping at 0: source 1000, start 10, page 300 gives
  // 33 and so 32. The product needs 64 bits.
  const uint64_t q = uint64_t(source) * start / page;
  return q == 0 ? 0 : uint32_t(q - 1);
}

uint32_t source_end(uint32_t source, uint32_t end, uint32_t page) {
  // Rounded up, then one pixel of margin, stopping at the source's side: source 1000, end 20, page
  // 300 gives 67 and so 68.
  const uint64_t q = (uint64_t(source) * end + page - 1) / page;
  return uint32_t(std::min<uint64_t>(source, q + 1));
}

SourceRect source_rect(uint32_t sw, uint32_t sh, const Placement& p) {
  return {source_start(sw, p.rect.x, p.dw), source_start(sh, p.rect.y, p.dh),
          source_end(sw, p.rect.x + p.rect.width, p.dw), source_end(sh, p.rect.y + p.rect.height, p.dh)};
}

DecodedImage region_image(PixelBytes pixels, const AreaRect& rect) {
  // The rectangle counts as a whole picture of its own: full and stored size are both the
  // rectangle's, not the page's.
  DecodedImage image;
  image.pixels = std::move(pixels);
  image.full_width = image.stored_width = rect.width;
  image.full_height = image.stored_height = rect.height;
  image.opaque = detail::all_opaque(image.pixels);
  return image;
}

// The placed rectangle from source pixels that hold `src` of an sw x sh source.
DecodedImage scale_source(std::span<const uint8_t> pixels, uint32_t view_width, uint32_t view_height,
                          const SourceRect& src, uint32_t sw, uint32_t sh, const Placement& p) {
  // The view may be larger than `src`; only its top-left corner has to lie at (x0, y0) of the sw x
  // sh source.
  const PixelView view{pixels, view_width, view_height};
  return region_image(resize_area_rect(view, src.x0, src.y0, sw, sh, p.dw, p.dh, p.rect), p.rect);
}

DecodedImage crop_scale(std::span<const uint8_t> pixels, uint32_t width, uint32_t height, uint32_t target_width,
                        uint32_t target_height, AreaRect rect) {
  // Placed against the size of these pixels, which need not be the probed size.
  const Placement p = place(width, height, target_width, target_height, rect);
  const PixelView view{pixels, width, height};
  return region_image(resize_area_rect(view, 0, 0, width, height, p.dw, p.dh, p.rect), p.rect);
}

// ---- JPEG ----

constexpr std::array<tj::ScalingFactor, 4> kRegionScales = {{{1, 8}, {1, 4}, {3, 8}, {1, 2}}};

// Reads the header, plans a scale and crop, has TurboJPEG decompress just that part, and resizes
// the result to the placed rectangle.
Result<DecodedImage, ImageError> jpeg_region(std::span<const uint8_t> bytes, const Placement& probed) {
  using namespace jpeg_detail;
  const auto tj = tj::Decompressor::init();
  if (!tj) return Err(codec_error("JPEG", "TurboJPEG couldn't start"));
  auto read = read_header(*tj, bytes);
  if (!read) return Err(std::move(read).error());
  const JpegHeader header = *read;
  const uint32_t w = header.width, h = header.height;
  // The probe read the same header; placing again keeps the scale a reduction
  // should the two ever disagree.
  const Placement p = place(w, h, probed.dw, probed.dh, probed.rect);

  // Lossless data is decoded whole at full size, without the scaling and cropping used below, and
  // the rectangle is cut from that.
  if (header.lossless) {
    auto whole = decompress_jpeg_scaled(bytes, DecodeTarget{});
    if (!whole) return Err(std::move(whole).error());
    // The geometry below takes the buffer to be exactly w x h, so a picture stored smaller must
    // not get through.
    if (whole->stored_width != w || whole->stored_height != h) return Err(too_large(w, h));
    const SourceRect src{0, 0, w, h};
    return scale_source(whole->pixels, w, h, src, w, h, p);
  }

  const page_detail::JpegCrop crop = page_detail::plan_jpeg_crop(w, h, header.subsamp, p.dw, p.dh, p.rect);
  const tj::ScalingFactor scale = crop.scale;
  const uint32_t sw = tj::scaled(w, scale), sh = tj::scaled(h, scale);
  const SourceRect src{crop.x0, crop.y0, crop.x1, crop.y1};
  if (bytes.size() >= uint64_t(1) << 32) return Err(too_large(w, h));
  // Comes before the allocation, so that an oversized crop is refused rather than attempted.
  if (!check_image_size(src.width(), src.height())) return Err(too_large(w, h));

  std::vector<uint8_t> buffer;
  try {
    buffer.assign(size_t(src.width()) * src.height() * 4, 0);
  } catch (const std::bad_alloc&) {
    return Err(too_large(w, h));
  }
  // CMYK output also has four bytes a pixel, so the same buffer and stride serve both cases and
  // the conversion to BGRA is done in place.
  const bool inked = header.colorspace == tj::kCsCmyk || header.colorspace == tj::kCsYcck;
  const auto library_error = [&tj] { return jpeg_error("TurboJPEG error: " + tj->error_str()); };
  // The order is fixed: TurboJPEG checks the cropping region against the scaled image, so it must
  // know the header and then the scale first.
  if (!tj->decompress_header(bytes)) return Err(library_error());
  if (!tj->set_scaling_factor(scale)) return Err(library_error());
  if (!tj->set_cropping_region({src.x0, src.y0, src.width(), src.height()})) return Err(library_error());
  if (!tj->decompress8(bytes, buffer, size_t(src.width()) * 4, inked ? tj::PixelFormat::Cmyk : tj::PixelFormat::Bgra))
    return Err(library_error());
  if (inked) cmyk_to_bgra(buffer, jpeg_has_adobe_segment(bytes));
  return scale_source(buffer, src.width(), src.height(), src, sw, sh, p);
}

// ---- JPEG 2000 ----

uint32_t reduced_side(uint32_t side, uint32_t r) { return uint32_t((uint64_t(side) + (uint64_t(1) << r) - 1) >> r); }

// XOsiz and YOsiz of the first SIZ marker; 0 and 0 when there is none whole.
std::pair<uint32_t, uint32_t> jpeg2000_image_offset(std::span<const uint8_t> bytes) {
  static constexpr std::array<uint8_t, 4> kSiz = {0xFF, 0x4F, 0xFF, 0x51};
  // Searched for rather than expected at byte 0, since a JP2 file puts boxes ahead of the
  // codestream.
  const auto it = std::search(bytes.begin(), bytes.end(), kSiz.begin(), kSiz.end());
  if (it == bytes.end()) return {0, 0};
  const size_t pos = size_t(it - bytes.begin());
  // The two offsets take bytes 16 to 23 counted from the match, hence 24 bytes.
  if (bytes.size() - pos < 24) return {0, 0};
  const auto be32 = [&](size_t at) {
    return uint32_t(bytes[at]) << 24 | uint32_t(bytes[at + 1]) << 16 | uint32_t(bytes[at + 2]) << 8 | bytes[at + 3];
  };
  return {be32(pos + 16), be32(pos + 20)};
}

uint32_t grid_position(uint32_t offset, uint32_t limit, uint32_t at, uint32_t r) {
  // Takes a reduced coordinate back to the full-resolution grid. The limit is needed because
  // reduced sides round up: a width of 1001 at r = 2 has 251 columns, and 251 << 2 = 1004 has to
  // become 1001.
  const uint64_t v = uint64_t(offset) + std::min<uint64_t>(limit, uint64_t(at) << r);
  return uint32_t(std::min<uint64_t>(v, INT32_MAX));
}

Result<DecodedImage, ImageError> jpeg2000_region_at(std::span<const uint8_t> bytes, uint32_t w, uint32_t h,
                                                    uint32_t r, const Placement& p) {
  const uint32_t sw = reduced_side(w, r), sh = reduced_side(h, r);
  SourceRect src = source_rect(sw, sh, p);
  // Moving the start down to a multiple of 8 only widens the area; the ends stay, so the rectangle
  // remains covered.
  src.x0 -= src.x0 % 8;
  src.y0 -= src.y0 % 8;
  if (!check_image_size(src.width(), src.height())) return Err(too_large(w, h));
  const auto [xo, yo] = jpeg2000_image_offset(bytes);
  // `src` is in reduced pixels, while the decoder's area is given in full-resolution coordinates
  // that include the image's offset.
  const Jpeg2000Area area{grid_position(xo, w, src.x0, r), grid_position(yo, h, src.y0, r),
                          grid_position(xo, w, src.x1, r), grid_position(yo, h, src.y1, r)};
  auto image = decode_jpeg2000_image(bytes, r, area);
  if (!image) return Err(std::move(image).error());
  auto converted = jpeg2000_to_rgba(**image, src.x0, src.y0);
  // Releases the decoder's image before the resize needs memory of its own.
  image->reset();
  if (!converted) return Err(std::move(converted).error());
  // More pixels than asked for are fine, as the view carries its own size; fewer would leave part
  // of the rectangle without a source.
  if (converted->width < src.width() || converted->height < src.height())
    return Err(image_error(ImageMsg::DecodeJpeg2000SizeNot));
  return scale_source(converted->pixels, converted->width, converted->height, src, sw, sh, p);
}

Result<DecodedImage, ImageError> jpeg2000_region(std::span<const uint8_t> bytes, const Placement& p) {
  auto size = probe_jpeg2000_size(bytes);
  if (!size) return Err(std::move(size).error());
  const uint32_t w = size->width, h = size->height;
  uint32_t r = 0;
  // Finds the strongest halving that still covers the placed page. For 4096 x 4096 shown at 500 x
  // 500, k = 4 gives 256 and fails, k = 3 gives 512 and is taken. If none fits, r stays 0, full
  // resolution.
  for (uint32_t k = 31; k > 0; --k) {
    if (reduced_side(w, k) >= p.dw && reduced_side(h, k) >= p.dh) {
      r = k;
      break;
    }
  }
  // A codestream with fewer resolution levels than the reduction wants
  // refuses it: the next finer level is tried, down to full resolution.
  for (;; --r) {
    auto region = jpeg2000_region_at(bytes, w, h, r, p);
    // Any failure leads to a retry one level finer, so the error a caller sees is the one from
    // full resolution. Stopping at 0 also keeps the unsigned r from wrapping.
    if (region || r == 0) return region;
  }
}

// ---- metafiles, drawn again ----

uint32_t rounded_side(float v) {
  const double r = std::round(double(v));
  // Written this way round so that NaN also becomes 1.
  if (!(r >= 1)) return 1;
  return r >= 4294967295.0 ? UINT32_MAX : uint32_t(r);
}

// Unclamped like SVG: the metafile is drawn over the whole target and the
// bitmap holds the region's part of it.
Result<DecodedImage, ImageError> metafile_region(std::span<const uint8_t> bytes, const PageRegion& region) {
  auto metafile = open_metafile(bytes);
  if (!metafile) return Err(std::move(metafile).error());
  auto size = metafile_size(*metafile);
  if (!size) return Err(std::move(size).error());
  // Only zero sides are raised; the region is not held inside the target, and what lies outside
  // the drawing stays transparent.
  const uint32_t rw = std::max(region.width, 1u), rh = std::max(region.height, 1u);
  VELK_TRY(check_image_size(rw, rh));
  // The negative origin shifts the drawing so that the region's corner lands on pixel (0, 0): with
  // x = 300, bitmap column 0 shows column 300 of the target.
  const MetafileDrawRect rect{-float(region.x), -float(region.y), float(region.target_width),
                              float(region.target_height)};
  auto pixels = render_metafile(*metafile, rw, rh, rect);
  if (!pixels) return Err(std::move(pixels).error());
  DecodedImage image;
  image.pixels = std::move(pixels).value();
  // The full size here is the metafile's own at 96 DPI, unlike region_image, which reports the
  // rectangle.
  image.full_width = rounded_side(size->width);
  image.full_height = rounded_side(size->height);
  image.stored_width = rw;
  image.stored_height = rh;
  image.opaque = detail::all_opaque(image.pixels);
  return image;
}

// ---- full-resolution decode, kept when mapped ----

Result<DecodedImage, ImageError> canvas_region(std::span<const uint8_t> bytes, ImageFormat format, uint64_t page,
                                               const Placement& p) {
  DecodeCall call{page, DecodeTarget{}, begin_decode(bytes, page)};
  // A mapped canvas still alive from an earlier decode answers at once, with no decoding.
  if (MappedCanvasRef hit = find_live_canvas(call.context.canvas)) return crop_scale_canvas(*hit, p.dw, p.dh, p.rect);

  // The mapping itself is cut from: its in-memory copy can be tiny.
  MappedCanvasRef kept;
  call.context.copy_target = DecodeTarget{1, 1, 1};
  // Filled in when the decode goes through a mapping and left null otherwise. Holding the
  // reference keeps the mapping alive through the crop.
  call.context.kept = &kept;
  auto decoded = decode_by_format(bytes, format, 1, call);
  if (!decoded) return decoded;
  // Tested before `decoded` is used, since with a mapping that picture may be just the 1 x 1 copy.
  // With none, it is the picture asked for with a default target.
  if (kept) return crop_scale_canvas(*kept, p.dw, p.dh, p.rect);
  return crop_scale_image(*decoded, p.dw, p.dh, p.rect);
}

// The strips or tiles of the smallest sufficient reduced copy that meet the
// rectangle; pages that cannot be read that way take the canvas path.
Result<DecodedImage, ImageError> tiff_region(std::span<const uint8_t> bytes, uint64_t page, const Placement& p) {
  auto info = tiff_region_page(bytes, page, p.dw, p.dh);
  if (!info) return Err(std::move(info).error());
  if (!tiff_region_by_chunks(*info)) return canvas_region(bytes, ImageFormat::Tiff, page, p);
  // These are the sides of the chosen copy, not of the page, so the rectangle is mapped onto that
  // copy. With a copy 2000 wide for a page placed at 1000, x = 100 maps to 200, less one for the
  // margin.
  const uint32_t sw = uint32_t(info->width), sh = uint32_t(info->height);
  const SourceRect src = source_rect(sw, sh, p);
  auto pixels = decode_tiff_window(*info, src.x0, src.y0, src.width(), src.height());
  if (!pixels) return Err(std::move(pixels).error());
  return scale_source(*pixels, src.width(), src.height(), src, sw, sh, p);
}

}  // namespace page_region_detail

namespace page_detail {

JpegCrop plan_jpeg_crop(uint32_t w, uint32_t h, int subsampling, uint32_t dw, uint32_t dh, AreaRect rect) {
  tj::ScalingFactor scale{1, 1};
  // The scales run from smallest to largest, so the first that covers the page in both directions
  // is the cheapest: 4000 x 3000 shown at 1000 x 750 fails at 1/8 (500) and takes 1/4. If even 1/2
  // is too small, the scale stays 1/1.
  for (const tj::ScalingFactor sf : page_region_detail::kRegionScales) {
    if (tj::scaled(w, sf) >= dw && tj::scaled(h, sf) >= dh) {
      scale = sf;
      break;
    }
  }
  page_region_detail::SourceRect src =
      source_rect(tj::scaled(w, scale), tj::scaled(h, scale), page_region_detail::Placement{dw, dh, rect});
  // Cropping starts on the scaled iMCU grid.
  const uint32_t m = std::max(tj::scaled(uint32_t(tj::imcu_width(subsampling)), scale), 1u);
  src.x0 -= src.x0 % m;
  return {scale, src.x0, src.y0, src.x1, src.y1};
}

}  // namespace page_detail

DecodedImage crop_scale_canvas(const MappedCanvas& canvas, uint32_t target_width, uint32_t target_height,
                               AreaRect rect) {
  return page_region_detail::crop_scale(canvas.pixels(), canvas.width(), canvas.height(), target_width, target_height,
                                        rect);
}

DecodedImage crop_scale_image(const DecodedImage& image, uint32_t target_width, uint32_t target_height,
                              AreaRect rect) {
  // Uses the stored size, which is what the pixel buffer holds; the full size may be larger.
  return page_region_detail::crop_scale(image.pixels, image.stored_width, image.stored_height, target_width,
                                        target_height, rect);
}

Result<DecodedImage, ImageError> decode_page_region(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                                    const PageRegion& region) {
  auto format = detect_with_extension(bytes, decode_extension(options));
  if (!format) return Err(std::move(format).error());
  const RegionRoute route = format_row(*format).region;
  // Vector routes leave before the probe and the clamping, because they can draw at targets beyond
  // their natural size.
  if (route == RegionRoute::Svg) {
    return render_svg_region(bytes, SvgRegion{region.x, region.y, region.width, region.height, region.target_width,
                                              region.target_height});
  }
  if (route == RegionRoute::Metafile) return page_region_detail::metafile_region(bytes, region);
  // Refused before the probe, so no work is spent on a format without regions.
  if (route == RegionRoute::None) return Err(image_error(ImageMsg::DecodeNotScalable));

  const uint64_t page = options.page.value_or(0);
  auto size = probe_by_format(bytes, *format, page);
  if (!size) return Err(std::move(size).error());
  // Clamped to the probed size: from here on the target is no larger than the page and the
  // rectangle lies inside it.
  const page_region_detail::Placement p =
      page_region_detail::place(size->width, size->height, region.target_width, region.target_height,
                                AreaRect{region.x, region.y, region.width, region.height});
  // The region comes back in memory, like any decoded picture.
  VELK_TRY(check_image_size(p.rect.width, p.rect.height));

  // The functions are found through the type of `p`, which lives in page_region_detail. Svg,
  // Metafile and None have returned above, so the default takes the raster formats without a route
  // of their own.
  switch (route) {
    case RegionRoute::Jpeg: return jpeg_region(bytes, p);
    case RegionRoute::Jpeg2000: return jpeg2000_region(bytes, p);
    case RegionRoute::Tiff: return tiff_region(bytes, page, p);
    default: return canvas_region(bytes, *format, page, p);
  }
}

bool decodes_regions(ImageFormat format) {
  // The range test comes first, so a value past the last format never reaches the row lookup.
  return int(format) < kImageFormatCount && format_row(format).region != RegionRoute::None;
}

bool is_vector_format(ImageFormat format) {
  if (int(format) >= kImageFormatCount) return false;
  const RegionRoute route = format_row(format).region;
  // These are the two routes that decode_page_region draws anew for the target without clamping
  // it.
  return route == RegionRoute::Svg || route == RegionRoute::Metafile;
}

}  // namespace velk::image
