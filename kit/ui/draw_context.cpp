/*
 * Turns drawing calls in local coordinates into painter calls, mostly aligned to whole device
 * pixels, and logs them to the thread's draw record while one is open. The logged numbers are the
 * caller's own, taken before snapping or clamping, so they do not show the pixel result. Snapping
 * relies on the scale and offsets stored by draw_set_transform, so a transform set on the painter
 * directly would put it out of step. Clips are kept twice: as running intersections in the context
 * and as the raw rectangles handed to the painter.
 */
#include "kit/ui/draw_context.h"

#include <array>
#include <cmath>
#include <utility>

#include "kit/core/fatal.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/icon_path.h"
#include "kit/ui/internal/record_format.h"

namespace velk::kit {
namespace {

// Indexed by the numeric value of Icon, so the names have to stand in the order of its
// enumerators. Leaving one out still compiles: later names shift and the last slot is an empty
// string.
constexpr std::array<std::string_view, kIconCount> kIconRecordNames = {
    "ChevronLeft", "ChevronRight", "ChevronUp", "ChevronDown", "Minus",  "Plus",  "RotateCw",
    "RotateCcw",   "MoveDiagonal", "Minimize2", "Terminal",    "Check",  "Search", "Lock",
    "Trash",       "X",            "Ellipsis",  "ExternalLink", "PanelBottom", "Funnel",
    "WindowFullScreen", "WindowMinimize", "WindowMaximize", "WindowRestore", "WindowClose",
};

// A whole number of device pixels, at least one, in local units.
float snapped_width(const DrawContext& c, float width) {
  // At a combined scale of 1.5, a width of 1 is 1.5 pixels, rounds to 2 and comes back as 1.333
  // local units; a width of 0 still gives one pixel, 0.667.
  const float st = c.device_scale() * c.transform_scale();
  return std::fmax(std::round(width * st), 1.0f) / st;
}

// Rounds in device space, then undoes scale and offset, so the result lands on a whole pixel under
// the same transform. With s = 1, t = 2 and offset 0.5, v = 1 maps to 2.5, rounds to 3 and returns
// 1.25, which maps to 3 again. Both scales must be nonzero.
float snap_axis(const DrawContext& c, float v, float offset) {
  const float s = c.device_scale(), t = c.transform_scale();
  return std::round((v * t + offset) * s) / (s * t) - offset / t;
}

// Holds the clip stack for one change; a second hold is a broken invariant.
class ClipBorrow {
 public:
  explicit ClipBorrow(bool& flag) : flag_(flag) {
    if (flag_) fatal("the clip stack is already in use");
    flag_ = true;
  }
  ~ClipBorrow() { flag_ = false; }
  ClipBorrow(const ClipBorrow&) = delete;
  ClipBorrow& operator=(const ClipBorrow&) = delete;

 private:
  bool& flag_;
};

// Moves a segment read at (0, 0) with factor 1 to the origin and scale.
void place_segment(PathSegment& s, float ox, float oy, float f) {
  // Counts the leading x, y pairs of v that are positions and so need scaling and moving. An arc
  // has one, its end point; the two values after it are radii, which scale but must not shift with
  // the origin.
  size_t points = 0;
  switch (s.kind) {
    case PathSegment::Kind::Move:
    case PathSegment::Kind::Line: points = 1; break;
    case PathSegment::Kind::Cubic: points = 3; break;
    case PathSegment::Kind::Quadratic: points = 2; break;
    case PathSegment::Kind::Arc:
      points = 1;
      s.v[2] *= f;
      s.v[3] *= f;
      break;
    case PathSegment::Kind::Close: break;
  }
  for (size_t i = 0; i < points; ++i) {
    s.v[2 * i] = ox + s.v[2 * i] * f;
    s.v[2 * i + 1] = oy + s.v[2 * i + 1] * f;
  }
}

}  // namespace

DrawContext::DrawContext(std::unique_ptr<Painter> painter, TextMeasure& measure, bool flushes)
    : painter_(std::move(painter)), measure_(&measure), flushes_(flushes) {
  // Reads through the member because the parameter has already been moved from.
  device_scale_ = painter_->device_scale();
}

// Takes the flush duty away from the source; otherwise the moved-from context would end the record
// while the new one is still painting. The borrow flag is not carried over and starts as false.
DrawContext::DrawContext(DrawContext&& other) noexcept
    : painter_(std::move(other.painter_)),
      measure_(other.measure_),
      clips_(std::move(other.clips_)),
      device_scale_(other.device_scale_),
      scale_(other.scale_),
      dx_(other.dx_),
      dy_(other.dy_),
      flushes_(std::exchange(other.flushes_, false)),
      secret_text_(other.secret_text_) {}

DrawContext::~DrawContext() {
  if (flushes_) flush_draw_record();
}

DrawContext new_draw_context(std::unique_ptr<Painter> painter, TextMeasure& measure,
                             std::optional<std::string> record_name) {
  // Under a capture the context neither opens nor flushes a record, so one opened earlier on this
  // thread stays open and collects the lines drawn here too.
  const bool capturing = capture_depth() > 0;
  if (record_name && !capturing) start_draw_record(std::move(*record_name));
  return DrawContext(std::move(painter), measure, !capturing);
}

float snap_x(const DrawContext& c, float x) { return snap_axis(c, x, c.offset_x()); }
float snap_y(const DrawContext& c, float y) { return snap_axis(c, y, c.offset_y()); }

// Snaps edges instead of the size, so rectangles that share an edge still meet. At scale 1.5, x
// from 1 to 2 becomes pixels 2 to 3, and x from 2 to 3 becomes pixels 3 to 5: the widths differ
// but there is no gap. A thin rectangle can end up with zero width.
Rect snap_rect(const DrawContext& c, Rect r) {
  const float x0 = snap_x(c, r.x), y0 = snap_y(c, r.y);
  const float x1 = snap_x(c, r.x + r.width), y1 = snap_y(c, r.y + r.height);
  return {x0, y0, x1 - x0, y1 - y0};
}

void draw_fill(DrawContext& c, Rect rect, float radius, uint32_t color, float alpha) {
  if (draw_record_active()) record::Line("fill").rect(rect).number("r", radius).color(color, alpha).append();
  c.painter().fill_rect(snap_rect(c, rect), std::fmax(radius, 0.0f), color, alpha);
}

namespace {

// The rectangle and radius of an outline of width lw inside the snapped rectangle.
std::pair<Rect, float> inset_outline(const DrawContext& c, Rect rect, float radius, float lw) {
  const Rect s = snap_rect(c, rect);
  // Half the line width on each side, so a stroke centred on this path has its outer side on the
  // snapped edge.
  const Rect inner{s.x + lw / 2, s.y + lw / 2, std::fmax(s.width - lw, 0.0f), std::fmax(s.height - lw, 0.0f)};
  // Zero means square corners, so a rounded one keeps at least 0.01: radius 4 with lw 1 gives 3.5,
  // radius 0.5 with lw 2 gives 0.01.
  return {inner, radius > 0 ? std::fmax(radius - lw / 2, 0.01f) : 0.0f};
}

record::Line& outline_fields(record::Line& line, Rect rect, float radius, uint32_t color, float alpha, float width) {
  return line.rect(rect).number("r", radius).color(color, alpha).number("w", width);
}

}  // namespace

void draw_stroke(DrawContext& c, Rect rect, float radius, uint32_t color, float alpha, float width) {
  if (draw_record_active()) {
    // Needs a name because outline_fields takes and returns an lvalue reference.
    record::Line line("stroke");
    outline_fields(line, rect, radius, color, alpha, width).append();
  }
  const float lw = snapped_width(c, width);
  const auto [inner, r] = inset_outline(c, rect, radius, lw);
  c.painter().stroke_rect(inner, r, color, alpha, lw);
}

void draw_dashed(DrawContext& c, Rect rect, float radius, uint32_t color, float alpha, float width, float dash,
                 float gap) {
  if (draw_record_active()) {
    record::Line line("dashed");
    outline_fields(line, rect, radius, color, alpha, width).point(dash, gap).append();
  }
  const float lw = snapped_width(c, width);
  const auto [inner, r] = inset_outline(c, rect, radius, lw);
  // Only the line width is snapped; dash and gap go to the painter as given.
  c.painter().dash_rect(inner, r, color, alpha, lw, dash, gap);
}

void draw_line(DrawContext& c, float x1, float y1, float x2, float y2, uint32_t color, float alpha, float width) {
  if (draw_record_active())
    record::Line("line").point(x1, y1).point(x2, y2).color(color, alpha).number("w", width).append();
  const float lw = snapped_width(c, width);
  // The comparison is exact, so a line off by a tiny fraction takes the last branch and is stroked
  // without snapping. Equal end points land here as a fill of zero height.
  if (x1 == x2) {
    // Placed by the requested width but drawn with the snapped one: x = 10 with width 1 at scale 1
    // starts at 9.5, which rounds to 10, and fills 10 to 11.
    const float left = snap_x(c, x1 - width / 2), top = snap_y(c, std::fmin(y1, y2));
    const float bottom = snap_y(c, std::fmax(y1, y2));
    c.painter().fill_rect({left, top, lw, bottom - top}, 0, color, alpha);
  } else if (y1 == y2) {
    const float left = snap_x(c, std::fmin(x1, x2)), top = snap_y(c, y1 - width / 2);
    const float right = snap_x(c, std::fmax(x1, x2));
    c.painter().fill_rect({left, top, right - left, lw}, 0, color, alpha);
  } else {
    c.painter().stroke_line(x1, y1, x2, y2, color, alpha, width);
  }
}

std::string_view icon_record_name(Icon icon) {
  const auto i = static_cast<size_t>(icon);
  return i < kIconCount ? kIconRecordNames[i] : std::string_view("?");
}

void draw_icon(DrawContext& c, Icon icon, float x, float y, float size, uint32_t color, float alpha, float width) {
  // Comes before the range check, so an icon outside the table leaves a line with "?" although
  // nothing is painted.
  if (draw_record_active()) {
    record::Line("icon").word(icon_record_name(icon)).point(x, y).number("s", size).color(color, alpha)
        .number("w", width).append();
  }
  if (static_cast<size_t>(icon) >= kIconCount) return;
  // The icon read once at the origin with factor 1, then placed: the same
  // numbers as reading it in place, origin + value * factor.
  static const std::array<std::vector<PathSegment>, kIconCount> unit_paths = [] {
    std::array<std::vector<PathSegment>, kIconCount> out;
    for (size_t i = 0; i < kIconCount; ++i) append_icon_path(icon_path(static_cast<Icon>(i)), 0, 0, 1, out[i]);
    return out;
  }();
  // Only the origin is snapped. With size 48 the factor is 2, so a point at (6, 7) lands 12 right
  // of and 14 below the origin; the stroke width does not grow with the size.
  const float ox = snap_x(c, x), oy = snap_y(c, y), f = size / 24;
  // Reused between calls, so the copy below can keep the vector's capacity instead of allocating
  // for each icon.
  thread_local std::vector<PathSegment> segments;
  segments = unit_paths[static_cast<size_t>(icon)];
  for (PathSegment& s : segments) place_segment(s, ox, oy, f);
  c.painter().stroke_path(segments, color, alpha, width);
}

void draw_folder_glyph(DrawContext& c, float x, float y, uint32_t color, float alpha) {
  if (draw_record_active()) record::Line("folder").point(x, y).color(color, alpha).append();
  using K = PathSegment::Kind;
  const auto to = [&](K kind, float ex, float ey) { return PathSegment{kind, 0, 0, {x + ex, y + ey}}; };
  const auto arc = [&](float ex, float ey, uint8_t sweep) {
    return PathSegment{K::Arc, 0, sweep, {x + ex, y + ey, 3, 3, 0}};
  };
  // Two open outlines that both start at (6, 14). The second runs the other way round, down the
  // left side, which is why its arc has sweep 0 where the others have 1.
  const std::array<PathSegment, 14> segments = {
      to(K::Move, 6, 14),  arc(9, 11, 1),       to(K::Line, 17, 11), to(K::Line, 20, 14), to(K::Line, 33, 14),
      arc(36, 17, 1),      to(K::Line, 36, 19), to(K::Move, 6, 14),  to(K::Line, 6, 31),  arc(9, 34, 0),
      to(K::Line, 33, 34), to(K::Line, 38, 20), to(K::Line, 13, 20), to(K::Line, 8, 32),
  };
  c.painter().stroke_path(segments, color, alpha, 2.4f);
}

// Replaces the current transform rather than combining with it; a caller that nests transforms has
// to work out the total and restore the old one itself.
void draw_set_transform(DrawContext& c, float scale, float x, float y) {
  if (draw_record_active()) record::Line("transform").number("s", scale).point(x, y).append();
  c.scale_ = scale;
  c.dx_ = x;
  c.dy_ = y;
  c.painter().set_transform(scale, x, y);
}

void draw_push_clip(DrawContext& c, Rect rect) {
  if (draw_record_active()) record::Line("clip").rect(rect).append();
  {
    // The hold ends with this block, before the painter is called.
    ClipBorrow hold(c.clips_borrowed_);
    if (c.clips_.empty()) {
      c.clips_.push_back(rect);
    } else {
      const Rect top = c.clips_.back();
      // fmax/fmin take the new value where the top's is NaN.
      const float left = std::fmax(rect.x, top.x), upper = std::fmax(rect.y, top.y);
      const float right = std::fmin(rect.x + rect.width, top.x + top.width);
      const float bottom = std::fmin(rect.y + rect.height, top.y + top.height);
      // A top of 0,0 100x100 and a new 80,90 50x50 give 80,90 20x10. Rectangles that do not meet
      // give a size of zero, never a negative one.
      c.clips_.push_back({left, upper, std::fmax(right - left, 0.0f), std::fmax(bottom - upper, 0.0f)});
    }
  }
  c.painter().push_clip(rect);
}

void draw_pop_clip(DrawContext& c) {
  if (draw_record_active()) append_draw_record("unclip");
  {
    ClipBorrow hold(c.clips_borrowed_);
    if (!c.clips_.empty()) c.clips_.pop_back();
  }
  c.painter().pop_clip();
}

void draw_push_opacity(DrawContext& c, float opacity) {
  record_faded(opacity);
  c.painter().push_opacity(opacity);
}

void draw_pop_opacity(DrawContext& c) { c.painter().pop_opacity(); }

void draw_bitmap(DrawContext& c, ImageView image, Rect rect) {
  if (draw_record_active()) record_bitmap(image_cache_key(image), rect);  // hashed only while recording
  c.painter().image_rect(image, rect);
}

bool draw_cached_bitmap(DrawContext& c, ImageCacheSlot& slot, ImageView image, Rect rect) {
  // Written before the painter is asked, so the line appears even when the result is false. It
  // carries no image key, which avoids hashing the pixels.
  if (draw_record_active()) record::Line("bitmap cached").rect(rect).append();
  return c.painter().cached_image_rect(slot, image, rect);
}

}  // namespace velk::kit
