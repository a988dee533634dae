/*
 * Builds and caches the lookup tables that carry an image's colours to the display's profile. A
 * request reads the embedded profile when colour management is on, hashes both profiles into a key
 * and looks that up. On a miss it opens the profiles with Little CMS, runs a regular grid of
 * inputs through one float transform and stores the outputs as 16-bit values. An absent profile
 * stands for sRGB throughout. Null results are cached like tables, so a needless or unusable
 * transform is not tried again while its entry lasts.
 */
#include "image/color.h"

#include <lcms2.h>

#include <cmath>

#include "image/hash.h"
#include "image/icc.h"
#include "image/internal/color_cache.h"
#include "image/switches.h"

namespace velk::image {
namespace {

struct KeyHash {
  size_t operator()(const ColorTransformKey& k) const {
    // Equal keys hash alike: a hash whose flag is clear does not count.
    uint64_t h = (k.has_source ? k.source_hash : 0) * 31 + (k.has_target ? k.target_hash : 0);
    // The flags are mixed in so that a missing profile and one whose hash is 0 differ here, as
    // they do in operator==.
    return size_t(h ^ (uint64_t(k.has_source) << 1) ^ uint64_t(k.has_target));
  }
};

detail::LruCache<ColorTransformKey, ColorTransformRef, KeyHash>& color_cache() {
  static detail::LruCache<ColorTransformKey, ColorTransformRef, KeyHash> cache(kColorCacheCapacity);
  return cache;
}

// A profile handle closed on every path.
struct Profile {
  cmsHPROFILE h = nullptr;
  explicit Profile(std::optional<std::span<const uint8_t>> bytes) {
    // No bytes at all select sRGB. A profile too long for the library's 32-bit length leaves h
    // null, which build_color_transform turns into a null result.
    if (!bytes) h = cmsCreate_sRGBProfile();
    else if (bytes->size() <= UINT32_MAX) h = cmsOpenProfileFromMem(bytes->data(), cmsUInt32Number(bytes->size()));
  }
  ~Profile() {
    if (h) cmsCloseProfile(h);
  }
  Profile(const Profile&) = delete;
  Profile& operator=(const Profile&) = delete;
};

// Halves away from zero, after clamping to 0..1 (NaN reads 0).
uint16_t quantise(float v) {
  // The negated test also catches NaN, for which every ordered comparison is false; 0.5 goes on to
  // 32767.5 and rounds to 32768.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 65535;
  return uint16_t(std::round(double(v) * 65535.0));
}

}  // namespace

ColorTransformKey color_transform_key(std::optional<std::span<const uint8_t>> source,
                                      std::optional<std::span<const uint8_t>> target) {
  ColorTransformKey k;
  if (source) k.has_source = true, k.source_hash = fnv1a64(*source);
  if (target) k.has_target = true, k.target_hash = fnv1a64(*target);
  return k;
}

ColorTransformRef build_color_transform(std::optional<std::span<const uint8_t>> source,
                                        std::optional<std::span<const uint8_t>> target) {
  if (!source && !target) return nullptr;
  const Profile src(source), dst(target);
  if (!src.h || !dst.h) return nullptr;
  if (cmsGetColorSpace(dst.h) != cmsSigRgbData) return nullptr;
  const cmsColorSpaceSignature space = cmsGetColorSpace(src.h);
  if (space != cmsSigRgbData && space != cmsSigGrayData) return nullptr;
  const bool grey = space == cmsSigGrayData;
  cmsHTRANSFORM t = cmsCreateTransform(src.h, grey ? TYPE_GRAY_FLT : TYPE_RGB_FLT, dst.h, TYPE_RGB_FLT,
                                       INTENT_PERCEPTUAL, 0);
  if (!t) return nullptr;

  const size_t channels = grey ? 1 : 3;
  std::vector<float> in(kColorGridPoints * channels);
  for (size_t i = 0; i < kColorGridPoints; ++i) {
    // Red runs fastest: i = 1090 gives r = 1, g = 33 % 33 = 0 and b = 1, matching 1 + 33 x 0 +
    // 1089 x 1.
    const size_t r = i % kColorGridSide, g = i / kColorGridSide % kColorGridSide, b = i / (kColorGridSide * kColorGridSide);
    if (grey) {
      // A grey source has one input per point, taken from r alone, so points that differ only in g
      // or b get the same colour.
      in[i] = float(r) / 32.0f;
    } else {
      in[i * 3] = float(r) / 32.0f;
      in[i * 3 + 1] = float(g) / 32.0f;
      in[i * 3 + 2] = float(b) / 32.0f;
    }
  }
  std::vector<float> out(kColorGridPoints * 3, 0.0f);
  cmsDoTransform(t, in.data(), out.data(), cmsUInt32Number(kColorGridPoints));
  cmsDeleteTransform(t);

  if (!grey) {
    bool identity = true;
    // Each output is compared with the input at the same index, which works only because both hold
    // three floats a point; hence the test for grey above.
    for (size_t i = 0; i < out.size() && identity; ++i) identity = std::fabs(out[i] - in[i]) < 0.0019607844f;
    if (identity) return nullptr;
  }
  auto transform = std::make_shared<ColorTransform>();
  transform->table.resize(kColorTableValues);
  for (size_t i = 0; i < kColorGridPoints; ++i) {
    for (size_t c = 0; c < 3; ++c) transform->table[i * 4 + c] = quantise(out[i * 3 + c]);
    transform->table[i * 4 + 3] = 65535;
  }
  return transform;
}

ColorTransformRef color_transform_for_image(std::span<const uint8_t> file, const DecodeOptions& options,
                                            std::optional<std::span<const uint8_t>> target) {
  std::optional<std::vector<uint8_t>> embedded;
  if (image_switches().color_management.load()) embedded = extract_icc_profile(file, options);
  std::optional<std::span<const uint8_t>> source;
  if (embedded) source = std::span<const uint8_t>(*embedded);
  const ColorTransformKey key = color_transform_key(source, target);
  if (auto hit = color_cache().find(key)) return *hit;
  ColorTransformRef built = build_color_transform(source, target);
  color_cache().store(key, built);
  return built;
}

size_t color_cache_size() { return color_cache().size(); }
bool color_cache_contains(const ColorTransformKey& key) { return color_cache().contains(key); }
void clear_color_cache() { color_cache().clear(); }

}  // namespace velk::image
