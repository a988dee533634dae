/*
 * Prepares stroke and path data for drawing: dash lengths relative to the stroke width, elliptical
 * arcs as cubic curves, and path segments replayed into a sink. The pieces are independent;
 * translate_path hands an arc to the sink as an arc and does not call arc_to_cubics.
 */
#include "kit/win/logic/stroke_geometry.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velk::kit {

// A stroke 2 wide with dash 6 and gap 4 gives 3 and 2. The negated test also refuses a NaN width,
// and `out` is then left untouched.
bool dash_pattern(float width, float dash, float gap, DashPattern& out) {
  if (!(width > 0)) return false;
  out = DashPattern{dash / width, gap / width};
  return true;
}

size_t arc_to_cubics(float x0, float y0, const ArcTo& arc, std::array<CubicTo, 4>& out) {
  const double x1 = x0, y1 = y0, x2 = arc.x, y2 = arc.y;
  if (x1 == x2 && y1 == y2) return 0;
  double rx = std::fabs(double{arc.rx}), ry = std::fabs(double{arc.ry});
  // Without usable radii the arc becomes a straight line, written as a cubic with its control
  // points at the thirds of the chord.
  if (!(rx > 0) || !(ry > 0) || !std::isfinite(rx) || !std::isfinite(ry)) {
    out[0] = CubicTo{static_cast<float>(x1 + (x2 - x1) / 3), static_cast<float>(y1 + (y2 - y1) / 3),
                     static_cast<float>(x1 + (x2 - x1) * 2 / 3), static_cast<float>(y1 + (y2 - y1) * 2 / 3), arc.x,
                     arc.y};
    return 1;
  }
  constexpr double pi = std::numbers::pi;
  const double phi = double{arc.rotation} * pi / 180;
  const double c = std::cos(phi), s = std::sin(phi);
  // The start in the ellipse's own axes, about the chord's middle.
  const double hx = (x1 - x2) / 2, hy = (y1 - y2) / 2;
  const double px = c * hx + s * hy, py = -s * hx + c * hy;
  const double reach = px * px / (rx * rx) + py * py / (ry * ry);
  // Above 1 the radii are too small to span the chord. Radii of 5 for ends 20 apart give a reach
  // of 4, so both double to 10.
  if (reach > 1) {
    rx *= std::sqrt(reach);
    ry *= std::sqrt(reach);
  }
  const double rxpy = rx * rx * py * py, rypx = ry * ry * px * px;
  // Rounding can leave the numerator slightly negative once the radii have been grown; the lower
  // limit of 0 keeps the root from becoming NaN.
  double k = std::sqrt(std::max(0.0, (rx * rx * ry * ry - rxpy - rypx) / (rxpy + rypx)));
  if (arc.large == arc.clockwise) k = -k;
  const double cpx = k * rx * py / ry, cpy = -k * ry * px / rx;
  const double cx = c * cpx - s * cpy + (x1 + x2) / 2, cy = s * cpx + c * cpy + (y1 + y2) / 2;
  // Angles on the unit circle; clockwise on the screen (y down) is increasing.
  const double start = std::atan2((py - cpy) / ry, (px - cpx) / rx);
  const double end = std::atan2((-py - cpy) / ry, (-px - cpx) / rx);
  double sweep = end - start;
  if (arc.clockwise && sweep < 0) sweep += 2 * pi;
  if (!arc.clockwise && sweep > 0) sweep -= 2 * pi;
  // One cubic for each quarter turn begun. The small subtraction keeps an exact quarter that
  // rounds slightly high from being split in two.
  const size_t n = std::clamp<size_t>(static_cast<size_t>(std::ceil(std::fabs(sweep) / (pi / 2) - 1e-9)), 1, 4);
  const double step = sweep / static_cast<double>(n);
  // For a quarter turn this is about 0.5523.
  const double handle = 4.0 / 3.0 * std::tan(step / 4);
  // A unit-circle point (ux, uy) on the screen.
  const auto place = [&](double ux, double uy, float& x, float& y) {
    x = static_cast<float>(cx + rx * c * ux - ry * s * uy);
    y = static_cast<float>(cy + rx * s * ux + ry * c * uy);
  };
  double a = start;
  for (size_t i = 0; i < n; ++i) {
    const double b = i + 1 == n ? start + sweep : a + step;
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b);
    CubicTo& cubic = out[i];
    place(ca - handle * sa, sa + handle * ca, cubic.x1, cubic.y1);
    place(cb + handle * sb, sb - handle * cb, cubic.x2, cubic.y2);
    place(cb, sb, cubic.x3, cubic.y3);
    a = b;
  }
  // The exact end replaces the computed one, so rounding leaves no gap before the next segment.
  out[n - 1].x3 = arc.x;
  out[n - 1].y3 = arc.y;
  return n;
}

// `open` pairs every begin_figure with one end_figure. Drawing segments before the first Move, or
// between a Close and the next Move, are dropped.
void translate_path(std::span<const PathSegment> segments, PathSink& sink) {
  bool open = false;
  for (const PathSegment& s : segments) {
    const float* v = s.v;
    switch (s.kind) {
      case PathSegment::Kind::Move:
        if (open) sink.end_figure(false);
        sink.begin_figure(v[0], v[1]);
        open = true;
        break;
      case PathSegment::Kind::Close:
        if (open) sink.end_figure(true);
        open = false;
        break;
      case PathSegment::Kind::Line:
        if (open) sink.line_to(v[0], v[1]);
        break;
      case PathSegment::Kind::Cubic:
        if (open) sink.bezier_to(v[0], v[1], v[2], v[3], v[4], v[5]);
        break;
      case PathSegment::Kind::Quadratic:
        if (open) sink.quadratic_to(v[0], v[1], v[2], v[3]);
        break;
      case PathSegment::Kind::Arc:
        if (open) sink.arc_to(ArcTo{v[0], v[1], v[2], v[3], v[4], (s.sweep & 1) != 0, (s.large_arc & 1) != 0});
        break;
    }
  }
  if (open) sink.end_figure(false);
}

}  // namespace velk::kit
