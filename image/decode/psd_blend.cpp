/*
 * Colour arithmetic for PSD pixels: blend modes, the sRGB curve, Lab and CMYK conversion, and the
 * use of the embedded ICC profile. blend_pixel composites one source colour onto a backdrop,
 * asking non_separable for a whole-colour result and falling back to separable for each component.
 * Colours are not premultiplied by alpha. layer_channels_to_rgb converts whole planes, with the
 * transform psd_cmyk_transform obtains if it is given one.
 */
#include "image/decode/psd_blend.h"

#include <lcms2.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "image/decode/psd_resources.h"

namespace velk::image {
namespace {

float lum(const PsdRgb& c) { return 0.3f * c[0] + 0.59f * c[1] + 0.11f * c[2]; }

float sat(const PsdRgb& c) {
  return std::max({c[0], c[1], c[2]}) - std::min({c[0], c[1], c[2]});
}

PsdRgb set_sat(const PsdRgb& c, float s) {
  const float lo = std::min({c[0], c[1], c[2]});
  const float hi = std::max({c[0], c[1], c[2]});
  // A grey has no hue to stretch, and hi - lo would be a zero divisor. Otherwise the lowest
  // component goes to 0 and the highest to s: (0.2, 0.4, 0.6) with s = 0.2 gives (0, 0.1, 0.2).
  if (hi <= lo) return {0, 0, 0};
  return {(c[0] - lo) * s / (hi - lo), (c[1] - lo) * s / (hi - lo), (c[2] - lo) * s / (hi - lo)};
}

float dodge(float cb, float cs) {
  // Tested before the source, so a black backdrop stays black even under white. burn mirrors this
  // for a white backdrop.
  if (cb <= 0) return 0;
  if (cs >= 1) return 1;
  return std::min(cb / (1 - cs), 1.0f);
}

float burn(float cb, float cs) {
  if (cb >= 1) return 1;
  if (cs <= 0) return 0;
  return 1 - std::min((1 - cb) / cs, 1.0f);
}

// cb is the backdrop and cs the source. Only "hMix" uses the source alpha, and an unknown key acts
// as normal blending.
float separable(uint32_t key, float cb, float cs, float as) {
  switch (key) {
    case psd_key("mul "): return cb * cs;
    case psd_key("scrn"): return cb + cs - cb * cs;
    case psd_key("over"): return cb <= 0.5f ? 2 * cs * cb : cs + (2 * cb - 1) - (2 * cb - 1) * cs;
    case psd_key("hLit"): return cs <= 0.5f ? 2 * cb * cs : cb + (2 * cs - 1) - (2 * cs - 1) * cb;
    case psd_key("sLit"):
      return cs <= 0.5f ? (1 - 2 * cs) * cb * cb + 2 * cb * cs
                        : (2 * cs - 1) * std::sqrt(std::max(cb, 0.0f)) + 2 * cb * (1 - cs);
    case psd_key("dark"): return std::min(cb, cs);
    case psd_key("lite"): return std::max(cb, cs);
    case psd_key("diff"): return std::fabs(cb - cs);
    case psd_key("smud"): return cb + cs - 2 * cb * cs;
    case psd_key("fsub"): return std::max(cb - cs, 0.0f);
    // A zero source cannot divide: it gives white, or black over a black backdrop.
    case psd_key("fdiv"): return cs <= 0 ? (cb > 0 ? 1.0f : 0.0f) : std::min(cb / cs, 1.0f);
    case psd_key("div "): return dodge(cb, cs);
    case psd_key("idiv"): return burn(cb, cs);
    case psd_key("lbrn"): return std::max(cb + cs - 1, 0.0f);
    case psd_key("lddg"): return std::min(cb + cs, 1.0f);
    case psd_key("lLit"): return std::clamp(cb + 2 * cs - 1, 0.0f, 1.0f);
    case psd_key("vLit"):
      if (cs <= 0) return 0;
      if (cs >= 1) return 1;
      // Each half of the source range is stretched to the full one: cs = 0.25 burns with 0.5, cs =
      // 0.75 dodges with 0.5.
      return cs <= 0.5f ? burn(cb, 2 * cs) : dodge(cb, 2 * (cs - 0.5f));
    case psd_key("pLit"): return cs <= 0.5f ? std::min(cb, 2 * cs) : std::max(cb, 2 * cs - 1);
    // Alpha weighs in before the threshold. With cb = cs = 0.6, an opaque source reaches 1.2 and
    // gives 1, while alpha 0.5 reaches 0.9 and gives 0.
    case psd_key("hMix"): return cb + as * cs >= 1 ? 1.0f : 0.0f;
    default: return cs;
  }
}

// B for the whole colour, or none when the key is separable.
std::optional<PsdRgb> non_separable(uint32_t key, const PsdRgb& cb, const PsdRgb& cs) {
  switch (key) {
    case psd_key("dkCl"): return lum(cs) < lum(cb) ? cs : cb;
    case psd_key("lgCl"): return lum(cs) > lum(cb) ? cs : cb;
    case psd_key("hue "): return set_lum(set_sat(cs, sat(cb)), lum(cb));
    case psd_key("sat "): return set_lum(set_sat(cb, sat(cs)), lum(cb));
    case psd_key("colr"): return set_lum(cs, lum(cb));
    case psd_key("lum "): return set_lum(cb, lum(cs));
    default: return std::nullopt;
  }
}

}  // namespace

PsdRgb set_lum(const PsdRgb& c, float l) {
  // The weights in lum add up to 1, so shifting each component by d shifts the luminosity by d.
  const float d = l - lum(c);
  PsdRgb out{c[0] + d, c[1] + d, c[2] + d};
  const float lo = lum(out);
  const float n = std::min({out[0], out[1], out[2]});
  const float x = std::max({out[0], out[1], out[2]});
  // Out-of-range colours are pulled towards their own grey, which keeps the luminosity. Red (1, 0,
  // 0) set to 0.5 becomes (1.2, 0.2, 0.2) and then about (1, 0.29, 0.29).
  if (n < 0 && lo - n != 0)
    for (float& v : out) v = lo + (v - lo) * lo / (lo - n);
  if (x > 1 && x - lo != 0)
    for (float& v : out) v = lo + (v - lo) * (1 - lo) / (x - lo);
  return out;
}

void blend_pixel(PsdRgba& dst, const PsdRgb& cs, float as, uint32_t key) {
  // Written this way to skip NaN as well. A positive alpha also keeps the divisor ao above zero.
  if (!(as > 0)) return;
  const float ad = dst[3];
  const float ao = as + (1 - as) * ad;
  const PsdRgb cb{dst[0], dst[1], dst[2]};
  PsdRgb b = cs;
  if (key != psd_key("norm")) {
    if (auto whole = non_separable(key, cb, cs)) {
      b = *whole;
    } else {
      for (int i = 0; i < 3; ++i) b[i] = separable(key, cb[i], cs[i], as);
    }
  }
  // The blended colour counts only where the backdrop covers; elsewhere the plain source shows.
  // White over black in normal mode, both at alpha 0.5, gives 0.5 / 0.75 = 0.67 with alpha 0.75.
  for (int i = 0; i < 3; ++i) dst[i] = (as * (b[i] * ad + cs[i] * (1 - ad)) + (1 - as) * cb[i] * ad) / ao;
  dst[3] = ao;
}

float srgb_encode(float v) {
  v = std::clamp(v, 0.0f, 1.0f);
  return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
}

PsdRgb lab_to_srgb(float l, float a, float b) {
  // Unit samples are spread to lightness 0 to 100 and a, b from -128 to 127, so a stored byte of
  // 128 is neutral.
  const float ls = l * 100, as = a * 255 - 128, bs = b * 255 - 128;
  const float fy = (ls + 16) / 116, fx = fy + as / 500, fz = fy - bs / 200;
  const auto finv = [](float f) { return f > 0.20689656f ? f * f * f : (f - 0.13793103f) * 0.12841856f; };
  const float x = finv(fx) * 0.96422f, y = finv(fy), z = finv(fz) * 0.82521f;
  return {srgb_encode(3.1340513f * x - 1.6174053f * y - 0.4906595f * z),
          srgb_encode(-0.9787626f * x + 1.9161617f * y + 0.0334545f * z),
          srgb_encode(0.071942f * x - 0.2289846f * y + 1.4052421f * z)};
}

float psd_sample(std::span<const uint8_t> planes, uint32_t depth, uint32_t width, uint64_t row_bytes,
                 uint64_t plane_bytes, uint32_t channel, uint64_t pixel) {
  const uint64_t base = uint64_t(channel) * plane_bytes;
  const uint64_t row = pixel / width, column = pixel % width;
  return psd_row_sample(planes.data() + base + row * row_bytes, depth, size_t(column));
}

uint32_t encode_output_pixel(const PsdRgb& rgb, uint32_t depth) {
  uint32_t out = 0;
  for (int i = 0; i < 3; ++i) {
    const float v = depth == 32 ? srgb_encode(rgb[i]) : rgb[i];
    // Red lands in the lowest byte, and the top byte stays zero.
    out |= uint32_t(psd_unit_byte(v)) << (8 * i);
  }
  return out;
}

float profile_gamma(std::optional<std::span<const uint8_t>> profile, int channels) {
  const float fallback = channels == 1 ? 1.737f : 2.2f;
  // The size must fit the 32-bit length LittleCMS takes.
  if (!profile || profile->empty() || profile->size() > UINT32_MAX) return fallback;
  cmsHPROFILE src = cmsOpenProfileFromMem(profile->data(), cmsUInt32Number(profile->size()));
  if (!src) return fallback;
  // A second handle on the same data, because its curves are overwritten below while src must keep
  // its own.
  cmsHPROFILE linear = cmsOpenProfileFromMem(profile->data(), cmsUInt32Number(profile->size()));
  cmsToneCurve* flat = cmsBuildGamma(nullptr, 1.0);
  float result = fallback;
  const bool grey = channels == 1;
  const cmsColorSpaceSignature space = cmsGetColorSpace(src);
  if (linear && flat && (grey ? space == cmsSigGrayData : space == cmsSigRgbData)) {
    const cmsTagSignature curves[4] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag, cmsSigGrayTRCTag};
    for (const auto tag : curves)
      if (cmsIsTag(linear, tag)) cmsWriteTag(linear, tag, flat);
    const cmsUInt32Number format = grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT;
    // Converting from the profile to its linear twin isolates the tone curve, so mid-grey comes
    // out as its linear value.
    cmsHTRANSFORM t = cmsCreateTransform(src, format, linear, format, INTENT_RELATIVE_COLORIMETRIC, cmsFLAGS_NOCACHE);
    if (t) {
      const float in[3] = {0.5f, 0.5f, 0.5f};
      float out[3] = {0, 0, 0};
      cmsDoTransform(t, in, out, 1);
      cmsDeleteTransform(t);
      const float c = out[0];
      if (c > 0 && c < 1) {
        // Solves 0.5 ^ g = c: an output of 0.25 means gamma 2. Results within 0.01 of 2.224 are
        // reported as 2.2.
        const float g = -std::log2(c);
        result = std::fabs(g - 2.224f) < 0.01f ? 2.2f : g;
      }
    }
  }
  // Both may be null here, as either can have failed after src was opened.
  if (flat) cmsFreeToneCurve(flat);
  if (linear) cmsCloseProfile(linear);
  cmsCloseProfile(src);
  return result;
}

void layer_channels_to_rgb(const float* const* planes, uint16_t mode, size_t count, const CmykTransform* transform,
                           float* red, float* green, float* blue) {
  if (mode == 9) {
    for (size_t i = 0; i < count; ++i) {
      const PsdRgb c = lab_to_srgb(planes[0][i], planes[1][i], planes[2][i]);
      red[i] = c[0], green[i] = c[1], blue[i] = c[2];
    }
    return;
  }
  if (!transform) {
    for (size_t i = 0; i < count; ++i) {
      // Samples are stored inverted, 1 meaning no ink, so multiplying darkens: 0.8 with black at
      // 0.5 gives 0.4.
      const float k = planes[3][i];
      red[i] = planes[0][i] * k;
      green[i] = planes[1][i] * k;
      blue[i] = planes[2][i] * k;
    }
    return;
  }
  constexpr size_t kRun = 65536;
  // Sized for one run, so the byte buffers stay small however many pixels are asked for.
  std::vector<uint8_t> ink(std::min(count, kRun) * 4), rgb(std::min(count, kRun) * 3);
  for (size_t start = 0; start < count; start += kRun) {
    const size_t n = std::min(kRun, count - start);
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 4; ++c) ink[4 * i + c] = psd_unit_byte(1 - planes[c][start + i]);
    // The transform takes interleaved ink amounts, hence the 1 - sample above, and returns
    // interleaved RGB bytes.
    transform->convert(std::span(ink.data(), 4 * n), std::span(rgb.data(), 3 * n));
    for (size_t i = 0; i < n; ++i) {
      red[start + i] = rgb[3 * i] / 255.0f;
      green[start + i] = rgb[3 * i + 1] / 255.0f;
      blue[start + i] = rgb[3 * i + 2] / 255.0f;
    }
  }
}

std::optional<std::vector<uint8_t>> psd_icc_profile(std::span<const uint8_t> file) {
  const auto resources = psd_image_resources(file);
  const auto profile = resources ? psd_find_resource(*resources, psd_resource::kIccProfile) : std::nullopt;
  if (!profile) return std::nullopt;
  // Copied, so the result does not depend on the file's bytes staying alive.
  return std::vector<uint8_t>(profile->begin(), profile->end());
}

CmykTransformRef psd_cmyk_transform(std::span<const uint8_t> file) {
  const auto resources = psd_image_resources(file);
  return cmyk_transform_for_profile(resources ? psd_find_resource(*resources, psd_resource::kIccProfile)
                                              : std::nullopt);
}

}  // namespace velk::image
