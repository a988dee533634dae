/*
 * Takes image bytes through format detection, declared orientation, size probe, decoder and
 * optional tone mapping. decode_oriented calls decode_image, which calls decode_by_format, and a
 * failure at each step returns its error at once. One DecodeCall carries the page, the target and
 * the context through the chain, so it has to be complete before the decoder runs. Orientation
 * stays a pending number on the image until decode_oriented applies it.
 */
#include "image/decode.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "image/decode/dispatch.h"
#include "image/decode/linear_srgb.h"
#include "image/decode/registry.h"
#include "image/decode_context.h"
#include "image/half_float.h"
#include "image/hash.h"
#include "image/image_size.h"
#include "image/orientation.h"
#include "image/probe.h"
#include "kit/core/fatal.h"

namespace velk::image {
namespace {

void check_orientation(Orientation o, const char* what) {
  if (o < 1 || o > 8) fatal(what);
}

// c x a / 255 rounded, as ((c x a + 127) x 32897) >> 23.
uint8_t premultiplied(uint32_t c, uint32_t a) { return uint8_t(((c * a + 127) * 32897u) >> 23); }

}  // namespace

Orientation compose_orientation(Orientation decoded, Orientation declared) {
  check_orientation(decoded, "a decoder's pending orientation outside 1..8");
  check_orientation(declared, "a declared orientation outside 1..8");
  const OrientationParts d = orientation_parts(decoded), o = orientation_parts(declared);
  // A mirror reverses the sense of a turn made before it, so the decoder's turns are subtracted
  // when the declared orientation mirrors.
  const int turns = int(o.turns) + (o.mirrored ? -int(d.turns) : int(d.turns));
  // In C++ -1 % 4 is -1, so adding 4 and reducing again gives 3 turns. Two mirrors cancel out.
  return orientation_from_parts(((turns % 4) + 4) % 4, d.mirrored != o.mirrored);
}

std::array<float, 3> unpremultiply_half_pixel(std::span<const uint16_t, 4> pixel) {
  const float a = half_to_float(pixel[3]);
  // Written as a negated test so that a NaN alpha also gives black, as zero does, instead of a
  // division.
  if (!(a > 0.0f)) return {0.0f, 0.0f, 0.0f};
  return {half_to_float(pixel[0]) / a, half_to_float(pixel[1]) / a, half_to_float(pixel[2]) / a};
}

void render_sdr_from_half_plane(DecodedImage& image) {
  if (!image.half_plane) return;
  const HalfPlane& plane = *image.half_plane;
  const size_t count = plane.size() / 4;
  const auto luminance = [](const std::array<float, 3>& c) { return 0.2126f * c[0] + 0.7152f * c[1] + 0.0722f * c[2]; };
  const auto pixel_at = [&](size_t i) { return std::span<const uint16_t, 4>(plane.data() + i * 4, 4); };

  // Sampling bounds the cost of finding the peak: 2,000,000 pixels give a step of 30 and 66,667
  // samples.
  const size_t step = std::max<size_t>(1, count / 65536);
  std::vector<float> samples;
  samples.reserve(count / step + 1);
  for (size_t i = 0; i < count; i += step) {
    const float y = luminance(unpremultiply_half_pixel(pixel_at(i)));
    // A NaN would break the ordering nth_element relies on, and an infinity could become the peak.
    if (std::isfinite(y)) samples.push_back(y);
  }
  if (samples.empty()) return;
  const size_t n = samples.size();
  // The 99.9th percentile keeps a few extreme pixels from setting the peak: of 66,667 samples
  // index 66,600 is taken, with 66 after it.
  const size_t k = std::min(n - 1, size_t(std::floor(0.999 * double(n))));
  std::nth_element(samples.begin(), samples.begin() + ptrdiff_t(k), samples.end());
  const float peak = samples[k];
  // Nothing exceeds the SDR range by this measure, so the existing 8-bit pixels stay.
  if (!(peak > 1.0f)) return;

  const auto& table = linear_srgb_table();
  const float peak2 = peak * peak;
  const size_t pixels = std::min(count, image.pixels.size() / 4);
  for (size_t i = 0; i < pixels; ++i) {
    const std::array<float, 3> c = unpremultiply_half_pixel(pixel_at(i));
    const float y = luminance(c);
    // Extended Reinhard curve, which maps the peak to exactly 1: with peak 4 and y 4 the scale is
    // 1.25 / 5 = 0.25. One scale for three channels keeps their ratios.
    const float scale = y > 0.0f ? (1.0f + y / peak2) / (1.0f + y) : 1.0f;
    const float alpha = std::clamp(half_to_float(plane[i * 4 + 3]), 0.0f, 1.0f);
    const uint32_t a = uint32_t(std::lround(255.0f * alpha));
    uint32_t rgb[3];
    for (int ch = 0; ch < 3; ++ch) {
      rgb[ch] = linear_to_srgb_byte(table, c[size_t(ch)] * scale);
      // Alpha is multiplied in after the sRGB encoding, on byte values: 200 at alpha 128 becomes
      // 100.
      if (a != 255) rgb[ch] = premultiplied(rgb[ch], a);
    }
    uint8_t* out = image.pixels.data() + i * 4;
    // Stored blue first, while the plane is red first.
    out[0] = uint8_t(rgb[2]), out[1] = uint8_t(rgb[1]), out[2] = uint8_t(rgb[0]), out[3] = uint8_t(a);
  }
}

Result<DecodedImage, ImageError> decode_by_format(std::span<const uint8_t> bytes, ImageFormat format,
                                                  Orientation orientation, const DecodeCall& call) {
  check_orientation(orientation, "a declared orientation outside 1..8");
  auto size = probe_by_format(bytes, format, call.page_index);
  if (!size) return Err(std::move(size).error());
  if (!format_row(format).checks_own_size) VELK_TRY(check_image_size(size->width, size->height));
  auto decoded = run_format_decoder(format, bytes, call);
  if (!decoded) return Err(std::move(decoded).error());
  DecodedImage image = std::move(decoded).value();
  // Has to come before the reset below, which drops the plane this reads.
  if (call.context.settings.sdr_rendering == 1 && format_row(format).renders_sdr_from_plane && image.half_plane)
    render_sdr_from_half_plane(image);
  // An 8-bit picture keeps no plane it will never show.
  if (call.context.sdr_only && format_row(format).renders_sdr_from_plane) image.half_plane.reset();
  image.pending_orientation = compose_orientation(image.pending_orientation, orientation);
  return image;
}

Result<DecodedImage, ImageError> decode_image(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                              const DecodeTarget& target) {
  auto format = detect_with_extension(bytes, decode_extension(options));
  if (!format) return Err(std::move(format).error());
  const uint64_t page = options.page.value_or(0);
  DecodeCall call{page, target, begin_decode(bytes, page)};
  const Orientation o = read_orientation(bytes, *format, page, call.context.settings.exif_orientation);
  // Orientations 5 to 8 exchange the axes, so an upright target of 1200x800 becomes 800x1200 in
  // stored orientation.
  if (o >= 5) std::swap(call.target.width, call.target.height);
  // Set after the swap, so that the context's target agrees with the call's.
  call.context.copy_target = call.target;
  return decode_by_format(bytes, *format, o, call);
}

Result<DecodedImage, ImageError> decode_oriented(std::span<const uint8_t> bytes, const DecodeOptions& options,
                                                 const DecodeTarget& target) {
  auto decoded = decode_image(bytes, options, target);
  if (!decoded) return Err(std::move(decoded).error());
  const Orientation p = decoded->pending_orientation;
  check_orientation(p, "a pending orientation outside 1..8");
  return apply_orientation(p, std::move(decoded).value());
}

}  // namespace velk::image
