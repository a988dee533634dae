/*
 * Records painter calls as commands and plays them back on another painter. The recording painter
 * appends one command per call, in order, copying whatever the caller only lends. Replay visits
 * the commands in that same order and changes only the transforms, which it combines with those of
 * the target context.
 */
#include "kit/ui/display_list.h"

#include <utility>

#include "kit/core/fatal.h"
#include "kit/ui/draw_context.h"

namespace velk::kit {

void DisplayList::append(DrawCommand command) {
  // The flag is set only while the push runs, so it trips when an append re-enters the same list.
  if (borrowed_) fatal("the display list is already in use");
  borrowed_ = true;
  commands_.push_back(std::move(command));
  borrowed_ = false;
}

void DisplayListPainter::fill_rect(Rect rect, float radius, uint32_t color, float alpha) {
  list_.append(cmd::Fill{radius, color, alpha, rect});
}

void DisplayListPainter::stroke_rect(Rect rect, float radius, uint32_t color, float alpha, float width) {
  // The command is filled by position in field order, radius before width, unlike the parameters
  // here; swapping two floats would still compile.
  list_.append(cmd::Stroke{radius, width, color, alpha, rect});
}

void DisplayListPainter::dash_rect(Rect rect, float radius, uint32_t color, float alpha, float width, float dash,
                                   float gap) {
  list_.append(cmd::Dashed{radius, width, color, alpha, dash, gap, rect});
}

void DisplayListPainter::stroke_line(float x1, float y1, float x2, float y2, uint32_t color, float alpha,
                                     float width) {
  list_.append(cmd::Line{width, x1, y1, x2, y2, color, alpha});
}

void DisplayListPainter::stroke_path(std::span<const PathSegment> segments, uint32_t color, float alpha,
                                     float width) {
  // The span only borrows the segments, so they are copied into the command to outlive this call.
  list_.append(cmd::Path{width, color, alpha, {segments.begin(), segments.end()}});
}

void DisplayListPainter::text_line(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                                   TextAlign align) {
  list_.append(cmd::Text{align, color, alpha, rect, font, std::string(text)});
}

void DisplayListPainter::text_layout(std::string_view text, FontSpec font, uint32_t color, float alpha, Rect rect,
                                     float line_height, TextAlign align) {
  list_.append(cmd::Layout{align, line_height, color, alpha, rect, font, std::string(text)});
}

void DisplayListPainter::image(ImageView view, Rect dest, std::optional<cmd::RoundedClip> clip) {
  // The pixels are copied once per recorded image; copies of the command then share that constant
  // buffer.
  auto pixels = std::make_shared<const std::vector<uint8_t>>(view.pixels.begin(), view.pixels.end());
  list_.append(cmd::Image{view.width, view.height, dest, std::move(pixels), clip});
}

void DisplayListPainter::image_rect(ImageView view, Rect dest) { image(view, dest, std::nullopt); }

bool DisplayListPainter::cached_image_rect(ImageCacheSlot&, ImageView view, Rect dest) {
  image(view, dest, std::nullopt);
  return true;
}

void DisplayListPainter::rounded_image_rect(ImageView view, Rect dest, Rect clip, float radius) {
  image(view, dest, cmd::RoundedClip{clip, radius});
}

void DisplayListPainter::push_clip(Rect rect) { list_.append(cmd::Clip{rect}); }
void DisplayListPainter::pop_clip() { list_.append(cmd::Unclip{}); }
void DisplayListPainter::push_opacity(float opacity) { list_.append(cmd::Opacity{opacity}); }
void DisplayListPainter::pop_opacity() { list_.append(cmd::EndOpacity{}); }
void DisplayListPainter::set_transform(float scale, float dx, float dy) {
  list_.append(cmd::Transform{scale, dx, dy});
}

namespace {

// Holds the target painter and the context's transform as it was when replay began.
struct Replay {
  Painter& p;
  float scale, dx, dy;

  void operator()(const cmd::Fill& c) const { p.fill_rect(c.rect, c.radius, c.color, c.alpha); }
  void operator()(const cmd::Stroke& c) const { p.stroke_rect(c.rect, c.radius, c.color, c.alpha, c.width); }
  void operator()(const cmd::Dashed& c) const {
    p.dash_rect(c.rect, c.radius, c.color, c.alpha, c.width, c.dash, c.gap);
  }
  void operator()(const cmd::Line& c) const { p.stroke_line(c.x1, c.y1, c.x2, c.y2, c.color, c.alpha, c.width); }
  void operator()(const cmd::Path& c) const { p.stroke_path(c.segments, c.color, c.alpha, c.width); }
  void operator()(const cmd::Text& c) const { p.text_line(c.text, c.font, c.color, c.alpha, c.rect, c.align); }
  void operator()(const cmd::Layout& c) const {
    p.text_layout(c.text, c.font, c.color, c.alpha, c.rect, c.line_height, c.align);
  }
  void operator()(const cmd::Image& c) const {
    // Images recorded through the cached call carry no clip, so they replay as plain images. The
    // view borrows the command's pixels, which the list keeps alive during the call.
    if (c.clip) p.rounded_image_rect(c.view(), c.dest, c.clip->rect, c.clip->radius);
    else p.image_rect(c.view(), c.dest);
  }
  void operator()(const cmd::Clip& c) const { p.push_clip(c.rect); }
  void operator()(const cmd::Unclip&) const { p.pop_clip(); }
  void operator()(const cmd::Opacity& c) const { p.push_opacity(c.opacity); }
  void operator()(const cmd::EndOpacity&) const { p.pop_opacity(); }
  // The context's transform is applied after the recorded one: with scale 1.5 and dx 4, a recorded
  // scale 2 and dx 10 become scale 3 and dx 10 * 1.5 + 4 = 19.
  void operator()(const cmd::Transform& c) const { p.set_transform(c.scale * scale, c.dx * scale + dx, c.dy * scale + dy); }
};

}  // namespace

void replay_display_list(const DisplayList& list, DrawContext& context) {
  const Replay replay{context.painter(), context.transform_scale(), context.offset_x(), context.offset_y()};
  // Each command type needs an overload in Replay, or this visit does not compile. No closing
  // calls are added, so the list itself must balance its clips and opacities.
  for (const DrawCommand& command : list.commands()) std::visit(replay, command);
  // A recorded transform would otherwise stay on the painter and shift whatever the context draws
  // next.
  context.painter().set_transform(replay.scale, replay.dx, replay.dy);
}

}  // namespace velk::kit
