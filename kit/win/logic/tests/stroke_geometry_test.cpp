/*
 * Checks the geometry behind stroked paths: dash lengths, the translation of path segments into
 * PathSink calls, and the conversion of arcs to cubic curves. Translation is compared as text
 * through PathRecorder. Arcs are compared by sampling the resulting cubics and testing that the
 * points lie on the expected ellipse, so the control points themselves are not fixed by the tests.
 */
#include "kit/win/logic/stroke_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "kit/win/logic/tests/path_recorder.h"

namespace velk::kit {
namespace stroke_geometry_test {

// Dash and gap are divided by the width: at width 2, a dash of 4 and a gap of 2 become 2 and 1. A
// width of zero or less is refused, and the output is then not looked at.
TEST(DashPattern, MeasuredInStrokeWidths) {
  struct Case {
    float width, dash, gap;
    bool ok;
    DashPattern expected;
  } cases[] = {{2, 4, 2, true, {2, 1}}, {1, 3, 3, true, {3, 3}}, {0.5f, 1, 2, true, {2, 4}},
               {0, 4, 2, false, {}},    {-1, 4, 2, false, {}}};
  for (const Case& c : cases) {
    DashPattern got;
    EXPECT_EQ(dash_pattern(c.width, c.dash, c.gap, got), c.ok);
    if (c.ok) {
      EXPECT_EQ(got, c.expected);
    }
  }
}

// Fills the values from the front and leaves the rest as PathSegment sets them. The list must not
// be longer than the segment's array.
PathSegment seg(PathSegment::Kind kind, std::initializer_list<float> v, uint8_t large = 0, uint8_t sweep = 0) {
  PathSegment s;
  s.kind = kind;
  s.large_arc = large;
  s.sweep = sweep;
  int i = 0;
  for (float f : v) s.v[i++] = f;
  return s;
}

using K = PathSegment::Kind;

// A figure left open is ended when the next move comes or the path runs out, so each begin gets
// its end. After a close, segments are ignored until another move starts a figure.
TEST(TranslatePath, FiguresOpenAndClosed) {
  const std::vector<PathSegment> path = {
      seg(K::Move, {0, 0}),     seg(K::Line, {10, 0}), seg(K::Close, {}),
      seg(K::Line, {5, 5}),     // after a close: dropped
      seg(K::Move, {1, 1}),     seg(K::Quadratic, {2, 2, 3, 1}),
      seg(K::Move, {4, 4}),     seg(K::Cubic, {1, 2, 3, 4, 5, 6}),
  };
  PathRecorder rec;
  translate_path(path, rec);
  EXPECT_EQ(rec.lines, (std::vector<std::string>{"begin 0 0", "line 10 0", "end closed", "begin 1 1",
                                                  "quad 2 2 3 1", "end open", "begin 4 4", "bezier 1 2 3 4 5 6",
                                                  "end open"}));
}

TEST(TranslatePath, ArcFlags) {
  struct Case {
    uint8_t large, sweep;
    const char* expected;
  } cases[] = {{0, 0, "arc 10 0 5 5 0 ccw small"},
               {1, 0, "arc 10 0 5 5 0 ccw large"},
               {0, 1, "arc 10 0 5 5 0 cw small"},
               {3, 3, "arc 10 0 5 5 0 cw large"},
               {2, 2, "arc 10 0 5 5 0 ccw small"}};  // only bit 0 counts
  // The list is a begin, the arc and an open end, hence three lines with the arc at index 1. A
  // flag of 3 counts as set and one of 2 as clear.
  for (const Case& c : cases) {
    PathRecorder rec;
    const std::vector<PathSegment> path = {seg(K::Move, {0, 0}), seg(K::Arc, {10, 0, 5, 5, 0}, c.large, c.sweep)};
    translate_path(path, rec);
    ASSERT_EQ(rec.lines.size(), 3u);
    EXPECT_EQ(rec.lines[1], c.expected);
  }
}

// Without a move there is no current point, so neither a begin nor an end may reach the sink.
TEST(TranslatePath, NothingBeforeAMove) {
  PathRecorder rec;
  const std::vector<PathSegment> path = {seg(K::Line, {1, 1}), seg(K::Close, {})};
  translate_path(path, rec);
  EXPECT_TRUE(rec.lines.empty());
}

struct Point {
  double x, y;
};

// Evaluates the curve in Bernstein form. CubicTo holds just the two control points and the end, so
// the start has to be passed in; t = 0 gives the start and t = 1 the end.
Point cubic_at(Point p0, const CubicTo& c, double t) {
  const double u = 1 - t, a = u * u * u, b = 3 * u * u * t, d = 3 * u * t * t, e = t * t * t;
  return {a * p0.x + b * c.x1 + d * c.x2 + e * c.x3, a * p0.y + b * c.y1 + d * c.y2 + e * c.y3};
}

// The start of out[i]: the previous cubic's end.
Point i_start(Point from, const std::array<CubicTo, 4>& out, size_t i) {
  return i == 0 ? from : Point{out[i - 1].x3, out[i - 1].y3};
}

// Each cubic covers at most a quarter turn, so a half turn takes two, three quarters take three,
// and four slots are enough for a full one. With y growing downwards, clockwise from (0, 0) to
// (20, 0) passes through (10, -10).
TEST(ArcToCubics, TracesTheEllipse) {
  struct Case {
    const char* what;
    Point from;
    ArcTo arc;
    size_t count;
    Point centre;
    double rx, ry;  // the radii drawn (scaled up where too small)
    Point middle;   // the point halfway along the sweep
  } cases[] = {
      {"quarter, clockwise", {0, 0}, {10, 10, 10, 10, 0, true, false}, 1, {0, 10}, 10, 10, {7.0711, 2.9289}},
      {"quarter, counter-clockwise", {0, 0}, {10, 10, 10, 10, 0, false, false}, 1, {10, 0}, 10, 10,
       {2.9289, 7.0711}},
      {"three quarters", {0, 0}, {10, 10, 10, 10, 0, true, true}, 3, {10, 0}, 10, 10, {17.0711, -7.0711}},
      {"half, clockwise goes over the top", {0, 0}, {20, 0, 10, 10, 0, true, false}, 2, {10, 0}, 10, 10, {10, -10}},
      {"half, counter-clockwise goes under", {0, 0}, {20, 0, 10, 10, 0, false, false}, 2, {10, 0}, 10, 10, {10, 10}},
      {"radii scaled up to reach", {0, 0}, {20, 0, 5, 5, 0, true, false}, 2, {10, 0}, 10, 10, {10, -10}},
      {"negative radii read as positive", {0, 0}, {20, 0, -10, -10, 0, true, false}, 2, {10, 0}, 10, 10, {10, -10}},
      {"rotated ellipse", {0, 0}, {0, 40, 20, 10, 90, true, false}, 2, {0, 20}, 20, 10, {10, 20}},
      {"the rotate icon's arc", {21, 12}, {12, 3, 9, 9, 0, true, true}, 3, {12, 12}, 9, 9, {5.636, 18.364}},
  };
  for (const Case& c : cases) {
    std::array<CubicTo, 4> out{};
    const size_t n = arc_to_cubics(float(c.from.x), float(c.from.y), c.arc, out);
    ASSERT_EQ(n, c.count) << c.what;
    // Compared exactly, because a rounded end point would leave a gap before whatever the path
    // draws next.
    EXPECT_EQ(out[n - 1].x3, c.arc.x) << c.what;
    EXPECT_EQ(out[n - 1].y3, c.arc.y) << c.what;
    const double phi = c.arc.rotation * std::acos(-1.0) / 180;
    // Turns the offset from the centre back by the rotation and divides by the radii, which maps
    // the ellipse to the unit circle: a result of 1 means the point is on it.
    const auto on_ellipse = [&](Point p) {
      const double dx = p.x - c.centre.x, dy = p.y - c.centre.y;
      const double u = (std::cos(phi) * dx + std::sin(phi) * dy) / c.rx;
      const double v = (-std::sin(phi) * dx + std::cos(phi) * dy) / c.ry;
      return std::sqrt(u * u + v * v);
    };
    Point at = c.from;
    for (size_t i = 0; i < n; ++i) {
      // A cubic can't follow a circular arc exactly; over a quarter turn the usual error is below
      // 0.0003 of the radius, which fits this tolerance.
      for (double t : {0.25, 0.5, 0.75, 1.0}) EXPECT_NEAR(on_ellipse(cubic_at(at, out[i], t)), 1, 1e-3) << c.what;
      at = {out[i].x3, out[i].y3};
    }
    // Halfway along: the middle of the middle cubic, or the joint between two.
    const Point middle = n % 2 ? cubic_at(i_start(c.from, out, n / 2), out[n / 2], 0.5)
                               : Point{out[n / 2 - 1].x3, out[n / 2 - 1].y3};
    // Both ways round a half circle lie on the same ellipse, so the checks above can't tell them
    // apart. The halfway point does.
    EXPECT_NEAR(middle.x, c.middle.x, 0.02) << c.what;
    EXPECT_NEAR(middle.y, c.middle.y, 0.02) << c.what;
  }
}

TEST(ArcToCubics, DegenerateArcs) {
  std::array<CubicTo, 4> out{};
  EXPECT_EQ(arc_to_cubics(5, 5, ArcTo{5, 5, 10, 10, 0, true, true}, out), 0u) << "the end is the start";
  // Either radius being zero is enough to give a line, here from (5, 5) to (20, 5).
  for (const ArcTo& flat : {ArcTo{20, 5, 0, 10}, ArcTo{20, 5, 10, 0}}) {
    ASSERT_EQ(arc_to_cubics(5, 5, flat, out), 1u);
    for (double t : {0.25, 0.5, 0.75}) {
      const Point p = cubic_at({5, 5}, out[0], t);
      EXPECT_NEAR(p.y, 5, 1e-4) << "a zero radius is a straight line";
      // x must also advance evenly with t, reaching 8.75 at a quarter, as it does with control
      // points at x 10 and 15.
      EXPECT_NEAR(p.x, 5 + 15 * t, 1e-3);
    }
  }
}

}  // namespace stroke_geometry_test
}  // namespace velk::kit
