/*
 * Opens camera RAW files through the system's WIC codec, with two fallbacks of its own: the
 * largest JPEG embedded in a TIFF-shaped RAW file, and the plain TIFF decoder. The directory walk
 * gathers byte ranges that may be JPEGs, keeps those that start like one and picks the largest by
 * its header. Decoding and probing both ask WIC for the frame size first and weigh the same
 * alternatives in the same order, so the size reported belongs to the source that decoding picks.
 */
#include "image/decode/camera_raw.h"

#include <algorithm>
#include <vector>

#include "image/decode/jpeg.h"
#include "image/decode/tiff.h"
#include "image/decode/tiff_ifd.h"
#include "image/messages.h"
#include "image/probe.h"
#include "kit/core/fatal.h"

namespace velk::image {
namespace {

using Span = std::span<const uint8_t>;

constexpr uint16_t kCompression = 259;
constexpr uint16_t kStripOffsets = 273;
constexpr uint16_t kStripByteCounts = 279;
constexpr uint16_t kJpegInterchange = 513;
constexpr uint16_t kJpegInterchangeLength = 514;

struct EmbeddedJpeg {
  ByteRange range;
  ImageSize size;
};

uint64_t area(const ImageSize& s) { return uint64_t(s.width) * s.height; }

Span slice(Span bytes, const ByteRange& r) { return bytes.subspan(size_t(r.start), size_t(r.length)); }

// Accepts both byte orders, with 42 for classic TIFF and 43 for BigTIFF.
bool raw_tiff_header(Span b) {
  if (b.size() < 4) return false;
  if (b[0] == 'I' && b[1] == 'I') return b[3] == 0 && (b[2] == 42 || b[2] == 43);
  if (b[0] == 'M' && b[1] == 'M') return b[2] == 0 && (b[3] == 42 || b[3] == 43);
  return false;
}

// A range that lies in the file and starts like a JPEG.
bool jpeg_range(Span bytes, const ByteRange& r) {
  // A sum that would wrap becomes UINT64_MAX, which fails the size test; wrapped, it could look
  // like a small offset inside the file.
  const uint64_t end = r.start > UINT64_MAX - r.length ? UINT64_MAX : r.start + r.length;
  return end <= bytes.size() && r.length >= 2 && bytes[size_t(r.start)] == 0xFF && bytes[size_t(r.start) + 1] == 0xD8;
}

// The entry's first values, at most `n`, without reading the rest.
std::vector<uint64_t> first_values(const TiffLayout& layout, TiffEntry e, uint64_t n) {
  // e is a copy, so lowering its count leaves the caller's entry as it was and bounds the work a
  // huge count could cause.
  e.count = std::min(e.count, n);
  return tiff_entry_values(layout, e);
}

// The candidates of one directory, in the order they are tested; its SubIFD
// offsets go to `sub_ifds`.
void scan_ifd(const TiffLayout& layout, uint64_t offset, std::vector<ByteRange>& candidates,
              std::vector<uint64_t>& sub_ifds) {
  std::optional<TiffEntry> subs, interchange, interchange_length, compression, strip_offsets, strip_counts;
  // When a directory repeats a tag, its first entry counts.
  const auto keep_first = [](std::optional<TiffEntry>& slot, const TiffEntry& e) {
    if (!slot) slot = e;
  };
  tiff_visit_ifd(layout, offset, [&](const TiffEntry& e) {
    switch (e.tag) {
      case tiff_tag::kSubIfds: keep_first(subs, e); break;
      case kJpegInterchange: keep_first(interchange, e); break;
      case kJpegInterchangeLength: keep_first(interchange_length, e); break;
      case kCompression: keep_first(compression, e); break;
      case kStripOffsets: keep_first(strip_offsets, e); break;
      case kStripByteCounts: keep_first(strip_counts, e); break;
      default: break;
    }
    return true;
  });
  if (subs) sub_ifds = first_values(layout, *subs, kRawSubIfdsPerIfd);
  const auto first = [&](const std::optional<TiffEntry>& e) -> std::optional<uint64_t> {
    return e ? tiff_first_value(layout, *e) : std::nullopt;
  };
  // The offset and length tags name a JPEG directly; one without the other gives no candidate.
  if (const auto start = first(interchange), length = first(interchange_length); start && length)
    candidates.push_back({*start, *length});
  // Image data stored as JPEG (compression 6 or 7) is usable when it is a single strip, because
  // then one byte range holds the whole stream.
  if (const auto c = first(compression); c && (*c == 6 || *c == 7) && strip_offsets && strip_counts &&
                                         strip_offsets->count == 1 && strip_counts->count == 1) {
    const auto start = first(strip_offsets), length = first(strip_counts);
    if (start && length) candidates.push_back({*start, *length});
  }
}

std::optional<EmbeddedJpeg> largest_embedded_jpeg(Span bytes) {
  if (!raw_tiff_header(bytes)) return std::nullopt;
  const auto layout = tiff_layout(bytes);
  if (!layout) return std::nullopt;

  // Directories still to examine; the top is taken first.
  std::vector<uint64_t> stack = tiff_ifd_offsets(*layout, kRawChainIfds);
  // Guards against directories that point back at each other, and its size enforces the
  // kRawMaxIfds limit. An offset met again is skipped and does not count.
  std::vector<uint64_t> examined;
  std::vector<ByteRange> found;
  while (!stack.empty() && examined.size() < kRawMaxIfds) {
    const uint64_t offset = stack.back();
    stack.pop_back();
    if (std::find(examined.begin(), examined.end(), offset) != examined.end()) continue;
    examined.push_back(offset);
    std::vector<ByteRange> candidates;
    std::vector<uint64_t> sub_ifds;
    scan_ifd(*layout, offset, candidates, sub_ifds);
    // Pushed on top, so a directory's children are examined before the directories already
    // waiting.
    stack.insert(stack.end(), sub_ifds.begin(), sub_ifds.end());
    for (const ByteRange& r : candidates)
      if (jpeg_range(bytes, r)) found.push_back(r);
  }

  std::optional<EmbeddedJpeg> best;
  for (const ByteRange& r : found) {
    // Two matching bytes do not make a JPEG: a range whose header cannot be read is passed over.
    const auto size = read_jpeg_header(slice(bytes, r));
    if (!size) continue;
    // On equal areas the candidate found later wins.
    if (!best || area(*size) >= area(best->size)) best = EmbeddedJpeg{r, *size};
  }
  return best;
}

// An embedded JPEG larger than the system codec's first frame: that codec
// read the file as a plain TIFF (its small first directory), not as RAW.
std::optional<EmbeddedJpeg> larger_than_frame(Span bytes, const ImageSize& frame) {
  auto jpeg = largest_embedded_jpeg(bytes);
  // Strictly larger, so a preview of the frame's own size leaves the work to the system codec.
  if (jpeg && area(jpeg->size) > area(frame)) return jpeg;
  return std::nullopt;
}

// `full` is the frame's size and may exceed the bitmap's when that is a scaled preview. The alpha
// scan needs four bytes a pixel, so a mismatched buffer stops the program before it is read.
Result<DecodedImage, ImageError> from_bitmap(WicBitmap bitmap, const ImageSize& full) {
  if (bitmap.pixels.size() != uint64_t(bitmap.width) * bitmap.height * 4)
    fatal("a WIC bitmap whose bytes do not match its size");
  DecodedImage image;
  image.full_width = full.width;
  image.full_height = full.height;
  image.stored_width = bitmap.width;
  image.stored_height = bitmap.height;
  image.opaque = true;
  for (size_t i = 3; i < bitmap.pixels.size(); i += 4)
    if (bitmap.pixels[i] != 255) {
      image.opaque = false;
      break;
    }
  image.pixels = std::move(bitmap.pixels);
  image.pending_orientation = 1;
  return image;
}

}  // namespace

std::optional<ByteRange> find_raw_preview(Span bytes) {
  const auto jpeg = largest_embedded_jpeg(bytes);
  if (!jpeg) return std::nullopt;
  return jpeg->range;
}

ImageError camera_raw_open_error(const WicError& error) {
  if (error.is_no_codec()) return image_error(ImageMsg::DecodeCannotOpenRawInstall);
  return codec_error("RAW", error.text);
}

Result<DecodedImage, ImageError> decode_camera_raw(Span bytes, const DecodeTarget& target, uint8_t mode,
                                                   const DecodeContext& context) {
  auto frame = run_wic_probe(bytes);
  if (!frame) {
    // With no frame from WIC, an embedded JPEG is tried before the TIFF decoder, and its result is
    // final even if it is an error.
    if (const auto jpeg = largest_embedded_jpeg(bytes)) return decompress_jpeg_scaled(slice(bytes, jpeg->range), target);
    auto tiff = run_format_decoder(ImageFormat::Tiff, bytes, DecodeCall{0, target, context});
    if (tiff) return tiff;
    // The TIFF decoder's error is dropped in favour of the probe's, which can tell the user to
    // install a codec.
    return Err(camera_raw_open_error(frame.error()));
  }
  if (const auto jpeg = larger_than_frame(bytes, *frame))
    return decompress_jpeg_scaled(slice(bytes, jpeg->range), target);
  const ImageSize full = *frame;

  std::optional<DecodeTarget> preview_target;
  // Mode 1 asks for a preview at the target size even without a fit, mode 2 skips previews, and
  // other modes use one when the target has a fit.
  if (mode == 1) preview_target = DecodeTarget{false, target.width, target.height};
  else if (mode != 2 && target.fit != 0) preview_target = target;
  if (preview_target) {
    auto preview = run_wic_preview(bytes, *preview_target);
    if (!preview) return Err(camera_raw_open_error(preview.error()));
    // An empty preview is not an error: control goes on to the full decode below.
    if (*preview) return from_bitmap(std::move(**preview), full);
  }
  auto bitmap = run_wic_decode(bytes);
  if (!bitmap) return Err(camera_raw_open_error(bitmap.error()));
  return from_bitmap(std::move(*bitmap), full);
}

// Mirrors the choices of decode_camera_raw. A change to the order there must be made here too, or
// the reported size would belong to another image.
Result<ImageSize, ImageError> probe_camera_raw(Span bytes) {
  const auto frame = run_wic_probe(bytes);
  if (frame) {
    if (const auto jpeg = larger_than_frame(bytes, *frame)) return jpeg->size;
    return *frame;
  }
  if (const auto jpeg = largest_embedded_jpeg(bytes)) return jpeg->size;
  const auto tiff = probe_tiff_size(bytes, 0);
  if (tiff) return ImageSize{tiff->width, tiff->height};
  return Err(camera_raw_open_error(frame.error()));
}

Result<DecodedImage, ImageError> decode_camera_raw(Span bytes, const DecodeCall& call) {
  return decode_camera_raw(bytes, call.target, call.context.settings.camera_raw_mode, call.context);
}

Result<StoredSize, ImageError> probe_camera_raw(Span bytes, uint64_t) {
  const auto size = probe_camera_raw(bytes);
  if (!size) return Err(size.error());
  return StoredSize{size->width, size->height};
}

namespace {

// The system's photo metadata first, then the first full-resolution
// directory.
Orientation camera_raw_orientation(Span bytes, uint64_t) {
  // The system's metadata wins; failing that, the first listed TIFF page decides, and a file
  // without pages counts as upright, orientation 1.
  if (const auto o = run_wic_orientation(bytes)) return *o;
  const auto pages = tiff_list_pages(bytes);
  return pages.empty() ? Orientation(1) : tiff_orientation_or_1(pages.front().orientation);
}

}  // namespace

// constinit makes the row a compile-time constant, ready before dynamic initialisation runs.
// probe_camera_raw and decode_camera_raw are overloaded, and the member's function type selects
// the one stored.
constinit const FormatRow kCameraRawRow{.format = ImageFormat::CameraRaw,
                                        .probe = probe_camera_raw,
                                        .decode = decode_camera_raw,
                                        .orientation = camera_raw_orientation};

}  // namespace velk::image
