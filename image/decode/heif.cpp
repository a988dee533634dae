/*
 * Decodes and measures AVIF and HEIC stills and publishes each format as a row of function
 * pointers. A decode prepares the container's coded items, lets a back end fill one canvas with
 * colour and then alpha, premultiplies, crops, and leaves the orientation recorded but not
 * applied. When the still road fails, both formats turn to the first frame of an image sequence
 * and hand the still's error along. Probing a still uses declared sizes and transforms, without
 * decoding pixels. The one shared state is the atomic HEVC back-end pointer, which a HEIC still
 * needs set before a video decoder can take it.
 */
#include "image/decode/heif.h"

#include <algorithm>
#include "image/decode/info_facts.h"
#include <atomic>
#include <utility>

#include "image/decode/av1.h"
#include "image/decode/heif_geometry.h"
#include "image/decode/heif_sequence.h"
#include "image/decode/internal/pixel_store.h"
#include "image/decode/wic.h"
#include "image/formats.h"
#include "image/image_size.h"
#include "image/messages.h"

namespace velk::image {
namespace heif_detail {

// Straight colour under alpha, or colour the file already premultiplied
// (then only held to its alpha).
void premultiply(std::span<uint8_t> pixels, bool already_premultiplied) {
  // Comparing i + 3 with the size leaves a trailing partial pixel untouched instead of reading
  // past the end.
  for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
    const unsigned a = pixels[i + 3];
    // Full alpha would give back the same colour on either branch, so opaque pixels are skipped.
    if (a == 255) continue;
    for (size_t k = 0; k < 3; ++k) {
      const unsigned c = pixels[i + k];
      // Adding 127 rounds to the nearest value: colour 200 under alpha 128 gives (25600 + 127) /
      // 255 = 100. Colour that is already premultiplied is only capped, so the same 200 becomes
      // 128.
      pixels[i + k] = uint8_t(already_premultiplied ? std::min(c, a) : (c * a + 127) / 255);
    }
  }
}

// Gives the AV1 decoder the shape of CodedItemDecoder, so that decode_prepared_heif can take it as
// a pointer just like the HEVC one.
Result<void, ImageError> av1_backend(const CodedItem& item, uint32_t width, uint32_t height,
                                     std::span<uint8_t> canvas, ColorDescription color) {
  return decode_av1_item(item, width, height, canvas, color);
}

}  // namespace heif_detail

namespace heif_detail {
// Null means that no back end is installed. Atomic, so that installing one may overlap with
// decodes on other threads.
std::atomic<CodedItemDecoder> g_hevc_decoder{nullptr};
}  // namespace heif_detail

void set_hevc_item_decoder(CodedItemDecoder decoder) { heif_detail::g_hevc_decoder.store(decoder); }
CodedItemDecoder hevc_item_decoder() { return heif_detail::g_hevc_decoder.load(); }

// Only a leading prefix is replaced, so a text without it passes unchanged and a second call has
// no effect.
ImageError as_avif_error(ImageError e) {
  if (e.text.starts_with("HEIC: ")) e.text.replace(0, 6, "AVIF: ");
  return e;
}

// The crop from heif_display_size is in stored pixels, so it can be cut out before any turning.
// The orientation is left in pending_orientation for a later step.
DecodedImage apply_heif_transforms(DecodedImage picture, std::span<const HeifTransform> transforms) {
  const uint32_t w = picture.stored_width, h = picture.stored_height;
  const HeifDisplaySize d = heif_display_size(w, h, transforms);
  picture.pending_orientation = d.orientation;
  // A crop that covers the whole picture returns early and keeps the pixels, half_plane and opaque
  // flag as they came.
  if (d.x == 0 && d.y == 0 && d.width == w && d.height == h) return picture;
  PixelBytes cropped(size_t(d.width) * d.height * 4);
  // Copies row by row, because the source stride is the old width. With w = 100 and a crop at (10,
  // 5), the first row starts at pixel 5 x 100 + 10 = 510, which is byte 2040.
  for (uint32_t r = 0; r < d.height; ++r)
    std::copy_n(picture.pixels.begin() + ptrdiff_t((size_t(d.y + r) * w + d.x) * 4), size_t(d.width) * 4,
                cropped.begin() + ptrdiff_t(size_t(r) * d.width * 4));
  picture.pixels = std::move(cropped);
  // Only pixels has been cropped, so half_plane is dropped rather than kept beside a picture of
  // another size.
  picture.half_plane.reset();
  picture.full_width = picture.stored_width = d.width;
  picture.full_height = picture.stored_height = d.height;
  // Scanned again because the crop may have cut away the only transparent pixels.
  picture.opaque = detail::all_opaque(picture.pixels);
  return picture;
}

Result<DecodedImage, ImageError> decode_prepared_heif(PreparedHeif prepared, CodedItemDecoder decode,
                                                     const std::atomic<bool>* cancel) {
  // Both items borrow the caller's flag, which must outlive this call. It has to be set before the
  // back end sees either item.
  prepared.primary.cancel = cancel;
  if (prepared.alpha) prepared.alpha->cancel = cancel;
  const uint32_t width = prepared.primary.picture_width(), height = prepared.primary.picture_height();
  // Must come before the allocation below, whose size is the product of dimensions read from the
  // file.
  VELK_TRY(check_image_size(width, height));
  PixelBytes canvas(size_t(width) * height * 4);
  // Colour goes first and alpha second: the alpha call writes just the fourth byte of each pixel,
  // and premultiplying needs both in place.
  VELK_TRY(decode(prepared.primary, width, height, canvas, prepared.color));
  if (prepared.alpha) {
    VELK_TRY(decode(*prepared.alpha, width, height, canvas, kAlphaColor));
    heif_detail::premultiply(canvas, prepared.alpha_premultiplied);
  }
  // The bitstreams go once their pixels are in the canvas.
  const std::vector<HeifTransform> transforms = std::move(prepared.transforms);
  // The transforms were moved out first, since this reset discards everything else the preparation
  // held.
  prepared = PreparedHeif{};
  DecodedImage image;
  // Pixels no tile covers stay transparent, with or without an alpha item.
  image.opaque = detail::all_opaque(canvas);
  // The opacity scan has to run before this move, which takes the pixels out of canvas.
  image.pixels = std::move(canvas);
  image.full_width = image.stored_width = width;
  image.full_height = image.stored_height = height;
  return apply_heif_transforms(std::move(image), transforms);
}

// The lambda gathers every early return of the still road into one result, so that each failure
// reaches the sequence fallback below.
Result<DecodedImage, ImageError> decode_avif(std::span<const uint8_t> bytes, const std::atomic<bool>* cancel) {
  auto decoded = [&]() -> Result<DecodedImage, ImageError> {
    auto prepared = prepare_heif_image(bytes);
    if (!prepared) return Err(as_avif_error(std::move(prepared).error()));
    return decode_prepared_heif(std::move(prepared).value(), heif_detail::av1_backend, cancel);
  }();
  if (decoded) return decoded;
  return decode_sequence_first_frame(bytes, std::move(decoded).error());
}

namespace heif_detail {

// The picture is taken as WIC delivers it: the container's crop and orientation are not applied
// here.
DecodedImage from_wic(WicBitmap bitmap) {
  DecodedImage image;
  image.opaque = detail::all_opaque(bitmap.pixels);
  image.pixels = std::move(bitmap.pixels);
  image.full_width = image.stored_width = bitmap.width;
  image.full_height = image.stored_height = bitmap.height;
  return image;
}

}  // namespace heif_detail

// Tries the still first, through the container reader or else WIC, then the first frame of a
// sequence. A WIC success counts as a decoded still and skips the sequence.
Result<DecodedImage, ImageError> decode_heic(std::span<const uint8_t> bytes, const std::atomic<bool>* cancel) {
  auto decoded = [&]() -> Result<DecodedImage, ImageError> {
    auto prepared = prepare_heif_image(bytes);
    if (!prepared) {
      // The system's own HEIF reader may read what the container reader refuses.
      if (ftyp_has_hevc_brand(bytes))
        if (auto wic = run_wic_decode(bytes)) return heif_detail::from_wic(std::move(wic).value());
      // Reached when the HEVC brand is absent or WIC fails as well; the container reader's error
      // is the one reported.
      return Err(std::move(prepared).error());
    }
    // Loaded once into a local, so that the null test and the call below see the same pointer even
    // if another thread installs a different one.
    const CodedItemDecoder backend = hevc_item_decoder();
    if (!backend) {
      // An impossible size is reported ahead of the missing decoder, since installing one would
      // not help such a file.
      VELK_TRY(check_image_size(prepared->primary.picture_width(), prepared->primary.picture_height()));
      return Err(format_image_message(ImageMsg::DecodeCannotOpenHeicInstall, {image_app_arg()}));
    }
    return decode_prepared_heif(std::move(prepared).value(), backend, cancel);
  }();
  if (decoded) return decoded;
  return decode_sequence_first_frame(bytes, std::move(decoded).error());
}

// Reads the size without touching the coded pictures: a grid states its output size in its own
// descriptor, a single picture in its ispe property.
Result<HeifItemProbe, ImageError> probe_heif_item(std::span<const uint8_t> bytes) {
  VELK_TRY_ASSIGN(HeifMeta meta, parse_heif_meta(bytes));
  const auto type = item_type(meta, meta.primary);
  if (!type) return Err(heif_item_error(std::nullopt));
  HeifItemProbe probe;
  if (*type == FourCC("grid")) {
    VELK_TRY_ASSIGN(ImageGrid grid, heif_read_grid(meta, bytes, meta.primary));
    probe.width = grid.output_width;
    probe.height = grid.output_height;
  } else if (*type == FourCC("hvc1") || *type == FourCC("av01") || *type == FourCC("avc1")) {
    auto* ispe = item_property<SpatialExtent>(meta, meta.primary);
    if (!ispe) return Err(heif_error(ImageMsg::DecodeSizeIspeMissing));
    probe.width = ispe->width;
    probe.height = ispe->height;
  } else {
    return Err(heif_item_error(type));
  }
  probe.transforms = heif_item_properties(meta);
  return probe;
}

namespace heif_detail {

// Reports the size as displayed, whereas a decode returns the stored size with the orientation
// pending.
Result<StoredSize, ImageError> probe_heif(std::span<const uint8_t> bytes, bool avif) {
  auto item = probe_heif_item(bytes);
  if (!item) {
    ImageError e = std::move(item).error();
    return probe_heif_sequence(bytes, avif ? as_avif_error(std::move(e)) : std::move(e));
  }
  const HeifDisplaySize d = heif_display_size(item->width, item->height, item->transforms);
  // Orientations 5 to 8 exchange the axes: a 4000 x 3000 crop with orientation 6 is reported as
  // 3000 x 4000.
  if (d.orientation >= 5) return StoredSize{d.height, d.width};
  return StoredSize{d.width, d.height};
}

Result<StoredSize, ImageError> probe_avif(std::span<const uint8_t> bytes, uint64_t) { return probe_heif(bytes, true); }
Result<StoredSize, ImageError> probe_heic(std::span<const uint8_t> bytes, uint64_t) {
  return probe_heif(bytes, false);
}
Result<DecodedImage, ImageError> decode_avif_row(std::span<const uint8_t> bytes, const DecodeCall& call) {
  return decode_avif(bytes, call.context.cancel);
}
Result<DecodedImage, ImageError> decode_heic_row(std::span<const uint8_t> bytes, const DecodeCall& call) {
  return decode_heic(bytes, call.context.cancel);
}

}  // namespace heif_detail

// A container that cannot be parsed gives the same empty answer as one without a profile. The
// bytes are copied out because meta ends with this call.
std::optional<std::vector<uint8_t>> read_heif_icc(std::span<const uint8_t> bytes, uint64_t) {
  auto meta = parse_heif_meta(bytes);
  if (!meta) return std::nullopt;
  auto* icc = item_property<IccColour>(*meta, meta->primary);
  if (!icc) return std::nullopt;
  return std::vector<uint8_t>(icc->profile.begin(), icc->profile.end());
}

// The two rows differ only in format, probe and decode; animation, ICC and HDR queries are shared.
// constinit guarantees that the row is filled in before any dynamic initialiser runs.
constinit const FormatRow kAvifRow{.format = ImageFormat::Avif,
                                   .probe = heif_detail::probe_avif,
                                   .decode = heif_detail::decode_avif_row,
                                   .open_animation = open_heif_animation,
                                   .animates = is_heif_sequence,
                                   .icc = read_heif_icc,
                                   .hdr_kind = heif_hdr_kind,
                                   .animation_figures = heif_animation_figures};
constinit const FormatRow kHeicRow{.format = ImageFormat::Heic,
                                   .probe = heif_detail::probe_heic,
                                   .decode = heif_detail::decode_heic_row,
                                   .open_animation = open_heif_animation,
                                   .animates = is_heif_sequence,
                                   .icc = read_heif_icc,
                                   .hdr_kind = heif_hdr_kind,
                                   .animation_figures = heif_animation_figures};

}  // namespace velk::image
