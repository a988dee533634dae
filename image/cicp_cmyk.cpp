/*
 * Turns colour descriptions into a matrix or a transform that decoders can apply, using Little
 * CMS. For HDR signals it builds profiles from fixed primaries, reads back their colorants and
 * combines them into one RGB-to-RGB matrix, afresh on each call. For CMYK it opens the given ICC
 * profile, makes a transform to sRGB and shares it through a cache keyed by a hash of the
 * profile's bytes. Engine failures do not reach the caller as errors: the HDR path falls back to
 * BT.709 and the CMYK path returns null.
 */
#include "image/cicp_cmyk.h"

#include <lcms2.h>

#include <algorithm>

#include "image/hash.h"
#include "image/internal/color_cache.h"
#include "image/switches.h"

namespace velk::image {
namespace {

using Mat3 = std::array<std::array<double, 3>, 3>;

// The columns of a matrix-shaper profile: its colorants in the D50
// connection space, as the engine adapted them (Bradford).
std::optional<Mat3> colorant_matrix(cmsHPROFILE profile) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  Mat3 m{};
  for (int c = 0; c < 3; ++c) {
    // The profile owns what cmsReadTag returns, so the numbers are copied out while it is still
    // open.
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
    if (!xyz) return std::nullopt;
    m[0][c] = xyz->X, m[1][c] = xyz->Y, m[2][c] = xyz->Z;
  }
  return m;
}

// Divides the transposed cofactors by the determinant. The indices wrap round modulo 3, which
// already gives each cofactor its sign: for i=0, j=1 the result is (m[2][1]*m[0][2] -
// m[2][2]*m[0][1]) / det.
std::optional<Mat3> inverse(const Mat3& m) {
  const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
                     m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
                     m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
  if (det == 0) return std::nullopt;
  Mat3 r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      const int a = (j + 1) % 3, b = (j + 2) % 3, c = (i + 1) % 3, d = (i + 2) % 3;
      r[i][j] = (m[a][c] * m[b][d] - m[a][d] * m[b][c]) / det;
    }
  return r;
}

struct Primaries {
  cmsCIExyYTRIPLE xy;
  std::array<float, 3> luma;
};

constexpr Primaries kBt2020 = {{{0.708, 0.292, 1}, {0.170, 0.797, 1}, {0.131, 0.046, 1}}, {0.2627f, 0.6780f, 0.0593f}};
constexpr Primaries kDisplayP3 = {{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}}, {0.2290f, 0.6917f, 0.0793f}};
constexpr std::array<float, 3> kBt709Luma = {0.2126f, 0.7152f, 0.0722f};

// Linear source RGB to linear BT.709 RGB through the engine's profiles: the
// source primaries with a D65 white, and its built-in sRGB.
std::optional<Mat3> to_bt709(const Primaries& p) {
  const cmsCIExyY d65 = {0.3127, 0.3290, 1.0};
  cmsToneCurve* linear = cmsBuildGamma(nullptr, 1.0);
  cmsToneCurve* curves[3] = {linear, linear, linear};
  cmsHPROFILE source = cmsCreateRGBProfile(&d65, &p.xy, curves);
  // One curve serves all three channels, so it is freed once; the profile keeps its own copy.
  cmsFreeToneCurve(linear);
  cmsHPROFILE srgb = cmsCreate_sRGBProfile();
  std::optional<Mat3> result;
  const auto from = source ? colorant_matrix(source) : std::nullopt;
  const auto to = srgb ? colorant_matrix(srgb) : std::nullopt;
  const auto to_inv = to ? inverse(*to) : std::nullopt;
  // Both matrices lead to the same D50 space, so source RGB goes through `from` first and then
  // back out through the inverse of sRGB's. With column vectors that is to_inv x from.
  if (from && to_inv) {
    Mat3 m{};
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) m[i][j] += (*to_inv)[i][k] * (*from)[k][j];
    result = m;
  }
  if (source) cmsCloseProfile(source);
  if (srgb) cmsCloseProfile(srgb);
  return result;
}

struct HashKey {
  size_t operator()(uint64_t v) const { return size_t(v); }
};

detail::LruCache<uint64_t, CmykTransformRef, HashKey>& cmyk_cache() {
  static detail::LruCache<uint64_t, CmykTransformRef, HashKey> cache(kCmykCacheCapacity);
  return cache;
}

CmykTransformRef build_cmyk_transform(std::span<const uint8_t> profile) {
  // The engine takes a 32-bit length, and the cast below would cut a longer one short.
  if (profile.size() > UINT32_MAX) return nullptr;
  cmsHPROFILE source = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
  if (!source) return nullptr;
  CmykTransformRef result;
  if (cmsGetColorSpace(source) == cmsSigCmykData) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    // No one-pixel cache: the transform is shared by decoding threads.
    cmsHTRANSFORM t =
        cmsCreateTransform(source, TYPE_CMYK_8, srgb, TYPE_RGB_8, INTENT_PERCEPTUAL, cmsFLAGS_NOCACHE);
    if (t) result = std::make_shared<CmykTransform>(t);
    cmsCloseProfile(srgb);
  }
  // The transform does not need its profiles once it is made, so both are closed here while it
  // lives on.
  cmsCloseProfile(source);
  return result;
}

}  // namespace

HdrSignal cicp_color_transform(CicpPrimaries primaries, HdrTransfer transfer) {
  HdrSignal s;
  s.transfer = transfer;
  if (primaries == CicpPrimaries::Bt709) {
    s.matrix_state = 0;
    s.luma = kBt709Luma;
    return s;
  }
  const Primaries& p = primaries == CicpPrimaries::Bt2020 ? kBt2020 : kDisplayP3;
  s.luma = p.luma;
  const auto m = to_bt709(p);
  if (!m) {  // the engine cannot build its own profiles: treat the primaries as BT.709
    // The weights were already set for the source primaries and must go back to match
    // matrix_state, which is still 0.
    s.luma = kBt709Luma;
    return s;
  }
  s.matrix_state = 1;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s.matrix[size_t(i * 3 + j)] = float((*m)[i][j]);
  return s;
}

// Takes ownership of the handle, which the destructor deletes; it must not be wrapped twice.
CmykTransform::CmykTransform(void* engine_transform) : transform_(engine_transform) {}

CmykTransform::~CmykTransform() { cmsDeleteTransform(static_cast<cmsHTRANSFORM>(transform_)); }

void CmykTransform::convert(std::span<const uint8_t> cmyk, std::span<uint8_t> rgb) const {
  // Incomplete pixels at the end are left alone: 10 CMYK bytes and 9 RGB bytes give min(2, 3) = 2
  // pixels.
  const size_t n = std::min(cmyk.size() / 4, rgb.size() / 3);
  // The engine takes a 32-bit count; long rows go in pieces.
  for (size_t done = 0; done < n;) {
    const size_t step = std::min<size_t>(n - done, size_t(1) << 30);
    cmsDoTransform(static_cast<cmsHTRANSFORM>(transform_), cmyk.data() + done * 4, rgb.data() + done * 3,
                   cmsUInt32Number(step));
    done += step;
  }
}

CmykTransformRef cmyk_transform_for_profile(std::optional<std::span<const uint8_t>> profile) {
  if (!profile || !image_switches().color_management.load()) return nullptr;
  const uint64_t key = fnv1a64(*profile);
  if (auto hit = cmyk_cache().find(key)) return *hit;
  CmykTransformRef built = build_cmyk_transform(*profile);
  // A null result is stored too, so an unusable profile met again need not be parsed again.
  cmyk_cache().store(key, built);
  return built;
}

size_t cmyk_cache_size() { return cmyk_cache().size(); }
void clear_cmyk_cache() { cmyk_cache().clear(); }

}  // namespace velk::image
