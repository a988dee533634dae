#include "image/decode/dds.h"

#include <algorithm>
#include <bit>
#include <string>

#include "image/decode/canvas.h"
#include "image/decode/dds_reader.h"
#include "image/decode/internal/pixel_store.h"
#include "image/image_size.h"
#include "image/messages.h"
#include "kit/core/byte_reader.h"

namespace velk::image {
namespace {

// Where the bit-mask path takes its pixels: right after the 128-byte header.
constexpr size_t kPlainDataOffset = 128;

ImageError dds_error(std::string_view reason) { return codec_error("DDS", reason); }

// One channel of a bit-mask layout, scaled to 0..255; a zero mask gives 0.
class MaskChannel {
 public:
  explicit MaskChannel(uint32_t mask)
      : mask_(mask), shift_(mask ? std::countr_zero(mask) : 0), max_(mask ? mask >> shift_ : 1) {}
  uint8_t operator()(uint32_t pixel) const {
    if (!mask_) return 0;
    return uint8_t((uint64_t((pixel & mask_) >> shift_) * 255 + max_ / 2) / max_);
  }

 private:
  uint32_t mask_;
  int shift_;
  uint32_t max_;
};

// Straight R G B A to premultiplied B G R A, in place.
void premultiply_to_bgra(std::span<uint8_t> rows) {
  for (size_t i = 0; i < rows.size(); i += 4)
    detail::store_rgba(&rows[i], rows[i], rows[i + 1], rows[i + 2], rows[i + 3]);
}

// Premultiplied R G B A to B G R A, in place; no colour above its alpha.
void reorder_to_bgra(std::span<uint8_t> rows) {
  for (size_t i = 0; i < rows.size(); i += 4) {
    const uint8_t a = rows[i + 3];
    const uint8_t r = std::min(rows[i], a), g = std::min(rows[i + 1], a), b = std::min(rows[i + 2], a);
    rows[i] = b, rows[i + 1] = g, rows[i + 2] = r;
  }
}

bool is_mask_layout(const DdsPixelFormat& pf) {
  const uint32_t bits = pf.rgb_bit_count;
  return (pf.flags & (kDdsRgb | kDdsLuminance)) && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

// The bit-mask layouts the reader does not know, tightly packed from offset 128.
void decode_masks(std::span<const uint8_t> bytes, const DdsPixelFormat& pf, uint32_t width,
                                      uint32_t height, std::span<uint8_t> out) {
  const size_t step = pf.rgb_bit_count / 8;
  const size_t pixels = size_t(width) * height;
  const uint8_t* in = bytes.data() + kPlainDataOffset;
  const MaskChannel r(pf.r_mask), g(pf.g_mask), b(pf.b_mask), a(pf.a_mask);
  const bool has_alpha = (pf.flags & kDdsAlphaPixels) && pf.a_mask != 0;
  const bool luminance = pf.flags & kDdsLuminance;
  for (size_t i = 0; i < pixels; ++i, in += step) {
    uint32_t v = 0;
    for (size_t k = 0; k < step; ++k) v |= uint32_t(in[k]) << (8 * k);
    const uint8_t alpha = has_alpha ? a(v) : 255;
    if (luminance) {
      const uint8_t l = r(v);  // zero mask: opaque black
      detail::store_rgba(&out[i * 4], l, l, l, alpha);
    } else {
      detail::store_rgba(&out[i * 4], r(v), g(v), b(v), alpha);
    }
  }
}

}  // namespace

Result<StoredSize, ImageError> probe_dds(std::span<const uint8_t> bytes, uint64_t) {
  ByteReader r(bytes);
  r.seek(12);
  const uint32_t height = r.u32le();
  const uint32_t width = r.u32le();
  if (!r) return Err(image_error(ImageMsg::DecodeFileTruncated));
  return StoredSize{width, height};
}

Result<DecodedImage, ImageError> decode_dds(std::span<const uint8_t> bytes, const DecodeCall& call) {
  auto file = read_dds(bytes);
  if (!file) return Err(dds_error(file.error().text));
  const uint32_t width = file->header.width, height = file->header.height;
  VELK_TRY(check_declared_size(width, height));
  const DdsPixelFormat& pf = file->header.pixel_format;
  const DdsSurface surface = describe_dds(*file);
  const uint64_t pixel_count = uint64_t(width) * height;  // at most 2^40 after the check
  // Every size is checked before the canvas is allocated.
  if (surface.format) {
    if (auto checked = check_dds_surface_data(surface); !checked) return Err(dds_error(checked.error().text));
  } else if (!is_mask_layout(pf)) {
    return Err(dds_error(dds_unsupported_text(*file)));
  } else if (bytes.size() < kPlainDataOffset ||
             (bytes.size() - kPlainDataOffset) / (pf.rgb_bit_count / 8) < pixel_count) {
    return Err(dds_error(image_error(ImageMsg::DecodeFileTruncated).text));
  }

  auto canvas = allocate_canvas(call.context, pixel_count * 4, width, height);
  if (!canvas) return Err(std::move(canvas).error());
  const std::span<uint8_t> out = canvas->bytes();
  if (surface.format) {
    // Premultiplied files are not multiplied again.
    auto done = decode_dds_first_layer(surface, out, surface.premultiplied ? reorder_to_bgra : premultiply_to_bgra);
    if (!done) return Err(dds_error(done.error().text));
  } else {
    decode_masks(bytes, pf, width, height, out);
  }
  return finish_canvas(call.context, std::move(*canvas), width, height);
}

constinit const FormatRow kDdsRow{.format = ImageFormat::Dds, .probe = probe_dds, .decode = decode_dds};

}  // namespace velk::image
