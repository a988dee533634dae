#include "kit/win/logic/stroke_geometry.h"

namespace velk::kit {

bool dash_pattern(float width, float dash, float gap, DashPattern& out) {
  if (!(width > 0)) return false;
  out = DashPattern{dash / width, gap / width};
  return true;
}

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
