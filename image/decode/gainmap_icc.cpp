// The base curves of a gain-map picture from its ICC profile, through Little
// CMS: the profile's own tone curves evaluated by a transform to a copy of it
// whose curves are linear, and the matrix from its primaries to sRGB's.
#include <lcms2.h>

#include <cmath>
#include <cstring>
#include <memory>

#include "image/decode/gainmap.h"

namespace velk::image {
namespace gainmap_icc_detail {

// One Little CMS context per call, so concurrent decodes share nothing.
struct Context {
  // Creation can fail and leave ctx null, so the caller tests it before use. Profiles, curves and
  // transforms made in this context must be destroyed before it.
  cmsContext ctx = cmsCreateContext(nullptr, nullptr);
  ~Context() {
    if (ctx) cmsDeleteContext(ctx);
  }
};
struct ProfileCloser {
  void operator()(void* p) const { cmsCloseProfile(p); }
};
using Profile = std::unique_ptr<void, ProfileCloser>;
struct TransformDeleter {
  void operator()(void* t) const { cmsDeleteTransform(t); }
};
struct CurveDeleter {
  void operator()(cmsToneCurve* c) const { cmsFreeToneCurve(c); }
};

using Matrix = std::array<double, 9>;  // row-major

// The red, green and blue colorants as the columns of a matrix; none when a
// colorant is missing or all zero.
std::optional<Matrix> colorant_matrix(cmsHPROFILE profile) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  Matrix m{};
  for (int c = 0; c < 3; ++c) {
    // The tag data belongs to the profile, so it is copied into the matrix and not freed here.
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[c]));
    if (!xyz) return std::nullopt;
    if (std::fabs(xyz->X) < 1e-4 && std::fabs(xyz->Y) < 1e-4 && std::fabs(xyz->Z) < 1e-4) return std::nullopt;
    // Colorant c fills column c: green, c = 1, goes to entries 1, 4 and 7.
    m[size_t(c)] = xyz->X;
    m[size_t(3 + c)] = xyz->Y;
    m[size_t(6 + c)] = xyz->Z;
  }
  return m;
}

// Divides the adjugate by the determinant. A matrix too close to singular gives none instead of
// huge entries.
std::optional<Matrix> invert(const Matrix& a) {
  const double det = a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
                     a[2] * (a[3] * a[7] - a[4] * a[6]);
  // Written as a negated comparison so that a NaN determinant is rejected too.
  if (!(std::fabs(det) > 1e-12)) return std::nullopt;
  const double k = 1.0 / det;
  return Matrix{(a[4] * a[8] - a[5] * a[7]) * k, (a[2] * a[7] - a[1] * a[8]) * k, (a[1] * a[5] - a[2] * a[4]) * k,
                (a[5] * a[6] - a[3] * a[8]) * k, (a[0] * a[8] - a[2] * a[6]) * k, (a[2] * a[3] - a[0] * a[5]) * k,
                (a[3] * a[7] - a[4] * a[6]) * k, (a[1] * a[6] - a[0] * a[7]) * k, (a[0] * a[4] - a[1] * a[3]) * k};
}

// Computes a times b, so on a column vector b acts first and a second.
Matrix multiply(const Matrix& a, const Matrix& b) {
  Matrix r{};
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) r[size_t(3 * i + j)] += a[size_t(3 * i + k)] * b[size_t(3 * k + j)];
  return r;
}

// The colorants of sRGB (Rec. 709 primaries, D65 white) adapted to the PCS.
std::optional<Matrix> srgb_colorants(cmsContext ctx) {
  const cmsCIExyY white{0.31271406, 0.32911910, 1.0};
  const cmsCIExyYTRIPLE primaries{{0.64, 0.33, 1.0}, {0.30, 0.60, 1.0}, {0.15, 0.06, 1.0}};
  std::unique_ptr<cmsToneCurve, CurveDeleter> linear(cmsBuildGamma(ctx, 1.0));
  if (!linear) return std::nullopt;
  // One curve serves all three channels. Only the colorants of this profile are read afterwards,
  // so its tone curves have no effect on the result.
  cmsToneCurve* curves[3] = {linear.get(), linear.get(), linear.get()};
  Profile srgb(cmsCreateRGBProfileTHR(ctx, &white, &primaries, curves));
  if (!srgb) return std::nullopt;
  return colorant_matrix(srgb.get());
}

}  // namespace gainmap_icc_detail

// Each failure on the way returns the sRGB curves, so the caller gets a usable answer for a
// missing, damaged or non-RGB profile. Nothing partly filled is returned.
GainMapCurves gain_map_curves_for_profile(std::span<const uint8_t> icc) {
  // Little CMS takes the length as a 32-bit number, so a longer span would be cut by the casts
  // below.
  if (icc.empty() || icc.size() > UINT32_MAX) return srgb_gain_map_curves();
  // Declared before the profiles, curve and transform, so it is destroyed after them.
  gainmap_icc_detail::Context context;
  if (!context.ctx) return srgb_gain_map_curves();
  cmsContext ctx = context.ctx;
  gainmap_icc_detail::Profile profile(cmsOpenProfileFromMemTHR(ctx, icc.data(), cmsUInt32Number(icc.size())));
  if (!profile || cmsGetColorSpace(profile.get()) != cmsSigRgbData) return srgb_gain_map_curves();
  const auto colorants = gainmap_icc_detail::colorant_matrix(profile.get());
  const cmsTagSignature trcs[3] = {cmsSigRedTRCTag, cmsSigGreenTRCTag, cmsSigBlueTRCTag};
  // Both steps below need a profile with three colorants and three tone curves: the curves are
  // replaced in the copy, and the colorants form the matrix.
  for (auto tag : trcs)
    if (!colorants || !cmsReadTag(profile.get(), tag)) return srgb_gain_map_curves();

  // The same profile with linear tone curves.
  gainmap_icc_detail::Profile linear(cmsOpenProfileFromMemTHR(ctx, icc.data(), cmsUInt32Number(icc.size())));
  // Parametric type 1 is a plain power function, and with exponent 1 it returns its input.
  const cmsFloat64Number gamma_one[1] = {1.0};
  std::unique_ptr<cmsToneCurve, gainmap_icc_detail::CurveDeleter> identity(
      cmsBuildParametricToneCurve(ctx, 1, gamma_one));
  if (!linear || !identity) return srgb_gain_map_curves();
  // The tags are written to a second opening of the same bytes, so the source profile keeps its
  // own curves.
  for (auto tag : trcs)
    if (!cmsWriteTag(linear.get(), tag, identity.get())) return srgb_gain_map_curves();
  // Both sides have the same colorants, so the matrix steps cancel and the source's tone curves
  // remain.
  std::unique_ptr<void, gainmap_icc_detail::TransformDeleter> transform(cmsCreateTransformTHR(
      ctx, profile.get(), TYPE_RGB_FLT, linear.get(), TYPE_RGB_FLT, INTENT_RELATIVE_COLORIMETRIC, 0));
  if (!transform) return srgb_gain_map_curves();
  std::array<float, 256 * 3> in{}, out{};
  // A grey ramp samples the three curves at once: step 51 puts 0.2 in each channel.
  for (size_t k = 0; k < 256; ++k) in[3 * k] = in[3 * k + 1] = in[3 * k + 2] = float(k) / 255.0f;
  // The count is in pixels, so 256 covers all 768 floats.
  cmsDoTransform(transform.get(), in.data(), out.data(), 256);

  GainMapCurves curves;
  for (size_t k = 0; k < 256; ++k)
    for (size_t c = 0; c < 3; ++c) {
      const float v = out[3 * k + c];
      if (!std::isfinite(v)) return srgb_gain_map_curves();
      curves.linear[c][k] = v;
    }

  const auto srgb = gainmap_icc_detail::srgb_colorants(ctx);
  const auto to_srgb = srgb ? gainmap_icc_detail::invert(*srgb) : std::nullopt;
  if (!to_srgb) return srgb_gain_map_curves();
  // Source linear RGB goes to the PCS through the colorants, then to linear sRGB through the
  // inverse.
  const gainmap_icc_detail::Matrix m = gainmap_icc_detail::multiply(*to_srgb, *colorants);
  bool identity_matrix = true;
  for (int i = 0; i < 9; ++i) {
    // Entries 0, 4 and 8 are the diagonal of the row-major matrix.
    const double want = i % 4 == 0 ? 1.0 : 0.0;
    identity_matrix = identity_matrix && std::fabs(m[size_t(i)] - want) <= 0.001;
  }
  // The matrix is stored only when some entry is more than 0.001 away from the identity, so a
  // profile with sRGB's primaries adds no colour conversion.
  if (!identity_matrix) {
    std::array<float, 9> stored{};
    for (size_t i = 0; i < 9; ++i) stored[i] = float(m[i]);
    curves.matrix = stored;
  }
  return curves;
}

}  // namespace velk::image
