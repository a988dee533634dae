// The low-level drawing interface. Two implementations: the window backend's
// Direct2D painter and the DisplayListPainter that records every call. Used
// on the UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "kit/core/text_measure.h"
#include "kit/core/ui_types.h"

namespace velk::kit {

// One element of a stroked path. Move and line: end x, y. Cubic: first
// control, second control, end. Quadratic: control, end. Arc: end x, y,
// radius x, y, rotation in degrees.
struct PathSegment {
  enum class Kind : uint8_t { Move = 0, Line = 1, Cubic = 2, Quadratic = 3, Arc = 4, Close = 5 };
  Kind kind = Kind::Move;
  uint8_t large_arc = 0;
  uint8_t sweep = 0;  // 1 = clockwise
  float v[6] = {};

  friend bool operator==(const PathSegment&, const PathSegment&) = default;
};

// A borrowed image: premultiplied BGRA, 4 bytes a pixel, rows top to bottom
// without padding.
struct ImageView {
  std::span<const uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
};

// Where a painter may keep its own prepared copy of an image between frames;
// owned by the caller of cached_image_rect.
struct ImageCacheSlot {
  std::shared_ptr<void> prepared;
  uint64_t tag = 0;  // what the painter prepared it for
};

class Painter {
 public:
  virtual ~Painter() = default;

  // Device pixels per DIP (dpi / 96).
  virtual float device_scale() = 0;
  // mode 0 SDR, 1 HDR with the given SDR white level.
  virtual void set_output(uint32_t mode, float white_level) = 0;
  virtual void fill_rect(Rect rect, float radius, uint32_t color, float alpha) = 0;
  // The outline is centred on the rectangle's edges.
  virtual void stroke_rect(Rect rect, float radius, uint32_t color, float alpha, float width) = 0;
  virtual void dash_rect(Rect rect, float radius, uint32_t color, float alpha, float width, float dash,
                         float gap) = 0;
  virtual void stroke_line(float x1, float y1, float x2, float y2, uint32_t color, float alpha, float width) = 0;
  // Round caps and joins; every figure stroked, none filled.
  virtual void stroke_path(std::span<const PathSegment> segments, uint32_t color, float alpha, float width) = 0;
  // One line placed by the alignment and centred vertically.
  virtual void text_line(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                         TextAlign align) = 0;
  // Wrapped to the rectangle's width.
  virtual void text_layout(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                           float line_height, TextAlign align) = 0;
  virtual void image_rect(ImageView image, Rect dest) = 0;
  // True when drawn.
  virtual bool cached_image_rect(ImageCacheSlot& slot, ImageView image, Rect dest) = 0;
  virtual void rounded_image_rect(ImageView image, Rect dest, Rect clip, float radius) = 0;
  virtual void push_clip(Rect rect) = 0;
  virtual void pop_clip() = 0;
  virtual void push_opacity(float opacity) = 0;
  virtual void pop_opacity() = 0;
  // x' = x * scale + dx; replaces the previous transform.
  virtual void set_transform(float scale, float dx, float dy) = 0;
};

}  // namespace velk::kit
