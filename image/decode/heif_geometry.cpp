/*
 * Folds a list of rotations, mirrors and clean apertures into one crop in stored pixels and one
 * orientation from 1 to 8. Rotations and mirrors build up in a Pose, and each aperture is mapped
 * back through the orientation reached so far, so the order of the list matters. Apertures are
 * checked in overflow-tested 64-bit integers before doubles map their corners. One that fails the
 * checks leaves the result as it was.
 */
#include "image/decode/heif_geometry.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

namespace velk::image {
namespace {

// Clockwise quarter turns applied after an optional left-right mirror.
struct Pose {
  // Kept within 0 to 3, since orientation_of uses it as a table index.
  int turns = 0;
  bool mirrored = false;
};

// A clean aperture matches neither branch and leaves the pose alone.
void apply(Pose& p, const HeifTransform& t) {
  if (const auto* r = std::get_if<HeifRotation>(&t)) {
    // One anticlockwise turn equals three clockwise ones, so a single irot step takes turns from 0
    // to 3, which is orientation 8.
    for (int i = 0; i < (r->turns & 3); ++i) p.turns = (p.turns + 3) % 4;
  } else if (const auto* m = std::get_if<HeifMirror>(&t)) {
    // A mirror applied after a turn reverses its direction, hence the subtraction; a top-bottom
    // mirror is a left-right one plus a half turn, hence 6 instead of 4. From an empty pose, axis
    // 0 gives turns 2 and mirrored, which is orientation 4.
    p.turns = m->axis == 0 ? (6 - p.turns) % 4 : (4 - p.turns) % 4;
    p.mirrored = !p.mirrored;
  }
}

Orientation orientation_of(const Pose& p) {
  // Rows are clockwise turns, columns unmirrored and mirrored: one turn after a mirror is
  // orientation 7.
  static constexpr Orientation kTable[4][2] = {{1, 2}, {6, 7}, {3, 4}, {8, 5}};
  return kTable[p.turns][p.mirrored ? 1 : 0];
}

// The displayed-to-stored map of normalised coordinates.
void to_stored(Orientation o, double x, double y, double& sx, double& sy) {
  // For orientation 6 the displayed top left (0, 0) comes from stored (0, 1), the bottom left
  // corner.
  switch (o) {
    case 2: sx = 1 - x, sy = y; break;
    case 3: sx = 1 - x, sy = 1 - y; break;
    case 4: sx = x, sy = 1 - y; break;
    case 5: sx = y, sy = x; break;
    case 6: sx = y, sy = 1 - x; break;
    case 7: sx = 1 - y, sy = 1 - x; break;
    case 8: sx = 1 - y, sy = x; break;
    default: sx = x, sy = y; break;
  }
}

std::optional<int64_t> checked_mul(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_mul_overflow(a, b, &out)) return std::nullopt;
  return out;
}
std::optional<int64_t> checked_add(int64_t a, int64_t b) {
  int64_t out;
  if (__builtin_add_overflow(a, b, &out)) return std::nullopt;
  return out;
}

// One edge of the aperture: ((d - c) x offD + 2 x offN) / (2 x offD), whole.
std::optional<int64_t> aperture_edge(int64_t d, int64_t c, int64_t off_n, int64_t off_d) {
  // With d = 100, c = 80 and offset 0/1 the edge is 20 / 2 = 10. With d = 101 it would be 21 / 2,
  // which is not whole and is refused. off_d must not be zero.
  const auto a = checked_mul(d - c, off_d);
  const auto b = checked_mul(2, off_n);
  if (!a || !b) return std::nullopt;
  const auto num = checked_add(*a, *b);
  const auto den = checked_mul(2, off_d);
  if (!num || !den || *num % *den != 0) return std::nullopt;
  return *num / *den;
}

struct Crop {
  int64_t cx, cy, cw, ch;
};

std::optional<Crop> accept_aperture(const HeifCleanAperture& a, int64_t dw, int64_t dh) {
  // Zero denominators go first, because the remainders below divide by them.
  if (a.width_d == 0 || a.height_d == 0 || a.horiz_off_d == 0 || a.vert_off_d == 0) return std::nullopt;
  // Together with the next test this makes the width and height whole numbers of at least 1.
  if (a.width_n < a.width_d || a.height_n < a.height_d) return std::nullopt;
  if (a.width_n % a.width_d != 0 || a.height_n % a.height_d != 0) return std::nullopt;
  const int64_t cw = a.width_n / a.width_d;
  const int64_t ch = a.height_n / a.height_d;
  // Offsets are signed numerators over signed denominators.
  const auto cx = aperture_edge(dw, cw, int32_t(a.horiz_off_n), int32_t(a.horiz_off_d));
  const auto cy = aperture_edge(dh, ch, int32_t(a.vert_off_n), int32_t(a.vert_off_d));
  // The whole rectangle has to lie inside the picture; it is never trimmed to fit.
  if (!cx || !cy || *cx < 0 || *cy < 0 || *cx + cw > dw || *cy + ch > dh) return std::nullopt;
  return Crop{*cx, *cy, cw, ch};
}

uint32_t round_clamped(double v) {
  const double r = std::round(v);  // halves away from zero
  // Written as a negated test so that NaN gives 0 too.
  if (!(r > 0)) return 0;
  return r >= 4294967295.0 ? UINT32_MAX : uint32_t(r);
}

}  // namespace

Orientation heif_orientation_from_transforms(std::span<const HeifTransform> transforms) {
  Pose pose;
  for (const auto& t : transforms) apply(pose, t);
  return orientation_of(pose);
}

HeifDisplaySize heif_display_size(uint32_t width, uint32_t height, std::span<const HeifTransform> transforms) {
  HeifDisplaySize out{0, 0, width, height, 1};
  Pose pose;
  for (const auto& t : transforms) {
    if (!std::holds_alternative<HeifCleanAperture>(t)) {
      apply(pose, t);
      out.orientation = orientation_of(pose);
      continue;
    }
    // The aperture is measured in the picture as shown at this point: 4000 x 3000 stored pixels
    // under orientation 6 are read as 3000 x 4000.
    const bool swapped = out.orientation >= 5;
    const int64_t dw = swapped ? out.height : out.width;
    const int64_t dh = swapped ? out.width : out.height;
    const auto crop = accept_aperture(std::get<HeifCleanAperture>(t), dw, dh);
    // The zero tests protect the divisions that follow.
    if (!crop || dw == 0 || dh == 0) continue;
    double x0, y0, x1, y1;
    // Two opposite corners are enough, but a turn or mirror can exchange them, hence min and max
    // below. In that 3000 x 4000 view, a crop of 3000 x 2000 at the origin maps to (0, 1) and
    // (0.5, 0), so stored columns 0 to 2000 and all 3000 rows remain.
    to_stored(out.orientation, double(crop->cx) / dw, double(crop->cy) / dh, x0, y0);
    to_stored(out.orientation, double(crop->cx + crop->cw) / dw, double(crop->cy + crop->ch) / dh, x1, y1);
    const uint32_t left = round_clamped(std::min(x0, x1) * out.width);
    const uint32_t right = round_clamped(std::max(x0, x1) * out.width);
    const uint32_t top = round_clamped(std::min(y0, y1) * out.height);
    const uint32_t bottom = round_clamped(std::max(y0, y1) * out.height);
    // The edges are relative to the current crop, so a second aperture adds to the origin left by
    // the first.
    out.x += left;
    out.y += top;
    out.width = right - left;
    out.height = bottom - top;
  }
  return out;
}

}  // namespace velk::image
