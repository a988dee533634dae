// What the Direct2D painter hands to Direct2D for dashes and paths, as plain
// values: Direct2D measures dashes in stroke widths, and a path arrives as a
// list of segments that a geometry sink (or a recorder in tests) receives.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "kit/ui/painter.h"

namespace velk::kit {

// The two custom dashes (dash, gap) in stroke widths; none for a width that
// is not positive.
struct DashPattern {
  float dash = 0;
  float gap = 0;
  friend bool operator==(const DashPattern&, const DashPattern&) = default;
};
bool dash_pattern(float width, float dash, float gap, DashPattern& out);

struct ArcTo {
  float x = 0, y = 0;    // end point
  float rx = 0, ry = 0;  // radii
  float rotation = 0;    // degrees
  bool clockwise = false;
  bool large = false;
  friend bool operator==(const ArcTo&, const ArcTo&) = default;
};

// One cubic Bézier segment after the current point: two controls, the end.
struct CubicTo {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0, x3 = 0, y3 = 0;
};

// The cubic Béziers (one per quarter turn at most) that trace `arc` from
// (x0, y0), read as SVG reads an elliptical arc: radii too small to reach the
// end are scaled up until they do, a zero radius gives a straight segment,
// and an end point equal to the start gives nothing. Returns how many of
// `out` were written; the last one ends exactly at the arc's end.
size_t arc_to_cubics(float x0, float y0, const ArcTo& arc, std::array<CubicTo, 4>& out);

// Receives one path, figure by figure; every figure is hollow.
class PathSink {
 public:
  virtual ~PathSink() = default;
  virtual void begin_figure(float x, float y) = 0;
  virtual void line_to(float x, float y) = 0;
  virtual void bezier_to(float x1, float y1, float x2, float y2, float x3, float y3) = 0;
  virtual void quadratic_to(float x1, float y1, float x2, float y2) = 0;
  virtual void arc_to(const ArcTo& arc) = 0;
  virtual void end_figure(bool closed) = 0;
};

// Feeds the segments to the sink. A move ends an open figure as open; a
// close ends it as closed; an open figure at the end stays open. Drawing
// segments before any move, or after a close, are dropped.
void translate_path(std::span<const PathSegment> segments, PathSink& sink);

}  // namespace velk::kit
