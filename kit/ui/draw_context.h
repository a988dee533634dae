// The drawing context of one paint: it wraps a Painter, knows the device
// scale and the current transform, snaps to whole device pixels, keeps the
// clip stack, draws the built-in icons, and writes a draw-record line per call
// while a record is open. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/core/icons.h"
#include "kit/core/text_measure.h"
#include "kit/ui/painter.h"

namespace velk::kit {

class DrawContext {
 public:
  DrawContext(DrawContext&& other) noexcept;
  DrawContext& operator=(DrawContext&&) = delete;
  DrawContext(const DrawContext&) = delete;
  DrawContext& operator=(const DrawContext&) = delete;
  // Writes the thread's draw record, unless the context was made during a
  // display-list capture.
  ~DrawContext();

  Painter& painter() { return *painter_; }
  TextMeasure& measure() { return *measure_; }
  float device_scale() const { return device_scale_; }
  float transform_scale() const { return scale_; }
  float offset_x() const { return dx_; }
  float offset_y() const { return dy_; }
  std::span<const Rect> clips() const { return clips_; }

  // While on, texts reach the draw record as mask characters only; a
  // password field turns it on for the time it paints.
  bool secret_text() const { return secret_text_; }
  void set_secret_text(bool on) { secret_text_ = on; }

 private:
  DrawContext(std::unique_ptr<Painter> painter, TextMeasure& measure, bool flushes);
  friend DrawContext new_draw_context(std::unique_ptr<Painter>, TextMeasure&, std::optional<std::string>);
  friend void draw_set_transform(DrawContext&, float, float, float);
  friend void draw_push_clip(DrawContext&, Rect);
  friend void draw_pop_clip(DrawContext&);

  std::unique_ptr<Painter> painter_;
  TextMeasure* measure_;
  std::vector<Rect> clips_;
  bool clips_borrowed_ = false;
  float device_scale_ = 1;
  float scale_ = 1;
  float dx_ = 0;
  float dy_ = 0;
  bool flushes_ = false;  // made outside a capture: its end writes the record
  bool secret_text_ = false;
};

// Secret text for one scope.
class SecretTextScope {
 public:
  explicit SecretTextScope(DrawContext& context) : context_(context), was_(context.secret_text()) {
    context_.set_secret_text(true);
  }
  ~SecretTextScope() { context_.set_secret_text(was_); }
  SecretTextScope(const SecretTextScope&) = delete;
  SecretTextScope& operator=(const SecretTextScope&) = delete;

 private:
  DrawContext& context_;
  bool was_;
};

// With a record name, VELKKIT_RECORD set and no capture under way, opens this
// thread's draw record under that name.
DrawContext new_draw_context(std::unique_ptr<Painter> painter, TextMeasure& measure,
                             std::optional<std::string> record_name = std::nullopt);

// Whole device pixels, halves away from zero, in local coordinates.
float snap_x(const DrawContext& context, float x);
float snap_y(const DrawContext& context, float y);
Rect snap_rect(const DrawContext& context, Rect rect);

void draw_fill(DrawContext& context, Rect rect, float radius, uint32_t color, float alpha);
// The outline lies inside the snapped rectangle.
void draw_stroke(DrawContext& context, Rect rect, float radius, uint32_t color, float alpha, float width);
void draw_dashed(DrawContext& context, Rect rect, float radius, uint32_t color, float alpha, float width, float dash,
                 float gap);
// Axis-aligned lines become snapped fills, others a stroked line.
void draw_line(DrawContext& context, float x1, float y1, float x2, float y2, uint32_t color, float alpha,
               float width);
// One of the built-in icons on the 24 x 24 grid, scaled to `size`.
void draw_icon(DrawContext& context, Icon icon, float x, float y, float size, uint32_t color, float alpha,
               float width);
void draw_folder_glyph(DrawContext& context, float x, float y, uint32_t color, float alpha);
void draw_set_transform(DrawContext& context, float scale, float x, float y);
void draw_push_clip(DrawContext& context, Rect rect);
// Pops the top entry if any; always ends the painter's last clip.
void draw_pop_clip(DrawContext& context);
// An opacity group as the paint traversal opens it ("faded"); its end writes no line.
void draw_push_opacity(DrawContext& context, float opacity);
void draw_pop_opacity(DrawContext& context);
// An image scaled into the rectangle ("bitmap" with its image key).
void draw_bitmap(DrawContext& context, ImageView image, Rect rect);
// A bitmap kept in the caller's slot between frames; true when drawn.
bool draw_cached_bitmap(DrawContext& context, ImageCacheSlot& slot, ImageView image, Rect rect);

// The icon's name in draw records ("ChevronLeft" ... "WindowClose").
std::string_view icon_record_name(Icon icon);

}  // namespace velk::kit
