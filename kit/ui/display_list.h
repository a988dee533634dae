// Recorded painter calls: the DisplayListPainter turns every call into a
// DrawCommand so that a layer can be painted later in another window. A list
// is built and replayed on the UI thread and handed over whole in between.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "kit/ui/painter.h"

namespace velk::kit {

class DrawContext;

namespace cmd {
struct Fill {
  float radius;
  uint32_t color;
  float alpha;
  Rect rect;
};
struct Stroke {
  float radius, width;
  uint32_t color;
  float alpha;
  Rect rect;
};
struct Dashed {
  float radius, width;
  uint32_t color;
  float alpha;
  float dash, gap;
  Rect rect;
};
struct Line {
  float width, x1, y1, x2, y2;
  uint32_t color;
  float alpha;
};
struct Path {
  float width;
  uint32_t color;
  float alpha;
  std::vector<PathSegment> segments;
};
struct Text {
  TextAlign align;
  uint32_t color;
  float alpha;
  Rect rect;
  FontSpec font;
  std::string text;
};
struct Layout {
  TextAlign align;
  float line_height;
  uint32_t color;
  float alpha;
  Rect rect;
  FontSpec font;
  std::string text;
};
struct RoundedClip {
  Rect rect;
  float radius;
};
// Pixels are shared by the copies of a command.
struct Image {
  uint32_t width, height;
  Rect dest;
  std::shared_ptr<const std::vector<uint8_t>> pixels;
  std::optional<RoundedClip> clip;
  ImageView view() const { return {*pixels, width, height}; }
};
struct Clip {
  Rect rect;
};
struct Unclip {};
struct Opacity {
  float opacity;
};
struct EndOpacity {};
struct Transform {
  float scale, dx, dy;
};
}  // namespace cmd

// In the painter's slot order: fill, stroke, dashed, line, path, text,
// layout, image, clip, unclip, opacity, end opacity, transform.
using DrawCommand = std::variant<cmd::Fill, cmd::Stroke, cmd::Dashed, cmd::Line, cmd::Path, cmd::Text, cmd::Layout,
                                 cmd::Image, cmd::Clip, cmd::Unclip, cmd::Opacity, cmd::EndOpacity, cmd::Transform>;

class DisplayList {
 public:
  const std::vector<DrawCommand>& commands() const { return commands_; }
  // Appending while an append is under way is a broken invariant.
  void append(DrawCommand command);

 private:
  std::vector<DrawCommand> commands_;
  bool borrowed_ = false;
};

// Records into a list it does not own; copies texts, segments and pixels.
class DisplayListPainter final : public Painter {
 public:
  DisplayListPainter(DisplayList& list, float device_scale) : list_(list), scale_(device_scale) {}

  float device_scale() override { return scale_; }
  void set_output(uint32_t, float) override {}
  void fill_rect(Rect rect, float radius, uint32_t color, float alpha) override;
  void stroke_rect(Rect rect, float radius, uint32_t color, float alpha, float width) override;
  void dash_rect(Rect rect, float radius, uint32_t color, float alpha, float width, float dash, float gap) override;
  void stroke_line(float x1, float y1, float x2, float y2, uint32_t color, float alpha, float width) override;
  void stroke_path(std::span<const PathSegment> segments, uint32_t color, float alpha, float width) override;
  void text_line(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                 TextAlign align) override;
  void text_layout(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect, float line_height,
                   TextAlign align) override;
  void image_rect(ImageView image, Rect dest) override;
  // Ignores the slot; always true.
  bool cached_image_rect(ImageCacheSlot& slot, ImageView image, Rect dest) override;
  void rounded_image_rect(ImageView image, Rect dest, Rect clip, float radius) override;
  void push_clip(Rect rect) override;
  void pop_clip() override;
  void push_opacity(float opacity) override;
  void pop_opacity() override;
  void set_transform(float scale, float dx, float dy) override;

 private:
  void image(ImageView image, Rect dest, std::optional<cmd::RoundedClip> clip);

  DisplayList& list_;
  float scale_;
};

// Plays the list onto the context's painter, each command through the same
// operation; transforms are composed with the context's, which is set back
// on the painter at the end.
void replay_display_list(const DisplayList& list, DrawContext& context);

}  // namespace velk::kit
