#include "image/decode/probe.h"

#include <algorithm>

#include "image/decode/bpg_header.h"
#include "image/decode/exr_header.h"
#include "image/decode/film_scan_header.h"
#include "image/decode/pcd_header.h"
#include "image/decode/psd_header.h"
#include "image/decode/texture.h"
#include "image/decode/tiff_ifd.h"
#include "image/decode/wic.h"
#include "image/decode/x11_header.h"
#include "image/exif_orientation.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "image/switches.h"
#include "kit/core/byte_reader.h"
#include "kit/core/utf.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

constexpr uint16_t kTiffImageWidth = 256;
constexpr uint16_t kTiffImageLength = 257;

Orientation valid_or_1(uint64_t v) { return v >= 1 && v <= 8 ? Orientation(v) : Orientation(1); }

// A size read as 64 bits: one beyond 32 bits is refused by the size check.
uint32_t narrowed(uint64_t v) { return v > UINT32_MAX ? UINT32_MAX : uint32_t(v); }

}  // namespace

Result<StoredSize, ImageError> probe_gif_screen(Span bytes, uint64_t) {
  if (bytes.size() < 10) return Err(image_error(ImageMsg::DecodeGifHeaderTooShort));
  ByteReader r(bytes);
  r.seek(6);
  const uint16_t width = r.u16le();
  const uint16_t height = r.u16le();
  return StoredSize{width, height};
}

Result<StoredSize, ImageError> probe_tiff_size(Span bytes, uint64_t page_index) {
  auto page = tiff_open_page(bytes, page_index);
  if (!page) return Err(std::move(page).error());
  const auto first = [&](uint16_t tag) -> uint32_t {
    const TiffEntry* e = page->find(tag);
    if (!e) return 0;
    const auto v = tiff_first_value(page->layout, *e);
    return v && *v <= UINT32_MAX ? uint32_t(*v) : 0;
  };
  return StoredSize{first(kTiffImageWidth), first(kTiffImageLength)};
}

Result<StoredSize, ImageError> probe_psd(Span bytes, uint64_t) {
  ByteReader r(bytes);
  auto h = parse_psd_header(r);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

Result<StoredSize, ImageError> probe_dds(Span bytes, uint64_t) {
  ByteReader r(bytes);
  r.seek(12);
  const uint32_t height = r.u32le();
  const uint32_t width = r.u32le();
  if (!r) return Err(image_error(ImageMsg::DecodeFileTruncated));
  return StoredSize{width, height};
}

Result<StoredSize, ImageError> probe_exr(Span bytes, uint64_t) {
  auto size = read_exr_header(bytes);
  if (!size) return Err(std::move(size).error());
  return StoredSize{size->width, size->height};
}

Result<StoredSize, ImageError> probe_bpg(Span bytes, uint64_t) {
  auto h = parse_bpg_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{h->width, h->height};
}

Result<StoredSize, ImageError> probe_photo_cd(Span bytes, uint64_t) {
  auto size = parse_pcd_header(bytes);
  if (!size) return Err(std::move(size).error());
  return StoredSize{size->width, size->height};
}

Result<StoredSize, ImageError> probe_film_scan(Span bytes, uint64_t) {
  auto h = parse_dpx_header(bytes);
  if (!h) return Err(std::move(h).error());
  return StoredSize{narrowed(h->width), narrowed(h->height)};
}


Result<StoredSize, ImageError> probe_by_format(Span bytes, ImageFormat format, uint64_t page_index) {
  auto size = run_format_probe(format, bytes, page_index);
  if (!size) return Err(std::move(size).error());
  VELK_TRY(check_declared_size(size->width, size->height));
  return *size;
}

Orientation read_orientation(Span bytes, ImageFormat format, uint64_t page_index) {
  if (!image_switches().exif_orientation.load()) return 1;
  switch (format) {
    case ImageFormat::Tiff: {
      for (const TiffPageListing& p : tiff_list_pages(bytes))
        if (p.ifd_index == page_index) return valid_or_1(p.orientation);
      return 1;
    }
    case ImageFormat::CameraRaw: {
      // The system's photo metadata first, then the first full-resolution
      // directory.
      if (const auto o = run_wic_orientation(bytes)) return *o;
      const auto pages = tiff_list_pages(bytes);
      return pages.empty() ? Orientation(1) : valid_or_1(pages.front().orientation);
    }
    case ImageFormat::PhotoCd: {
      if (bytes.size() <= kPhotoCdAttributeOffset) return 1;
      constexpr Orientation kByBits[4] = {1, 8, 3, 6};
      return kByBits[bytes[kPhotoCdAttributeOffset] & 3];
    }
    case ImageFormat::Dpx:
    case ImageFormat::Cineon: {
      const auto h = parse_dpx_header(bytes);
      if (!h) return 1;
      constexpr Orientation kByCode[8] = {1, 2, 4, 3, 5, 6, 8, 7};
      return kByCode[std::min<uint8_t>(h->orientation, 7)];
    }
    case ImageFormat::Ktx:
    case ImageFormat::Ktx2:
    case ImageFormat::Pvr:
    case ImageFormat::Astc:
      return texture_orientation(bytes);
    default:
      return read_exif_orientation(bytes, format);
  }
}

std::optional<std::string_view> decode_extension(const DecodeOptions& options) {
  const std::string_view ext = options.extension_text();
  if (ext.empty() || !is_valid_utf8(ext)) return std::nullopt;
  return ext;
}

Result<ImageProbe, ImageError> probe_image(Span bytes, const DecodeOptions& options) {
  auto format = detect_with_extension(bytes, decode_extension(options));
  if (!format) return Err(std::move(format).error());
  const uint64_t page = options.page.value_or(0);
  const Orientation o = read_orientation(bytes, *format, page);
  auto size = probe_by_format(bytes, *format, page);
  if (!size) return Err(std::move(size).error());
  if (o >= 5) return ImageProbe{size->height, size->width};
  return ImageProbe{size->width, size->height};
}

}  // namespace velk::image
