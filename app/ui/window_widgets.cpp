/*
 * Paints the small widgets of the program's windows and handles pointer input for the two that
 * take it, the chooser cell and the link label. Theme colours are looked up through `role` at
 * paint time, and the order of draw calls is the stacking order. Geometry is in DIP; where a size
 * has to come out in device pixels, the code goes through the context's scale and back. Input
 * changes nothing outside the widget and only posts messages, for closures bound to the node.
 */
#include "app/ui/window_widgets.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>

#include "kit/core/icons.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/draw_record.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"

namespace velk::app {
namespace {

using kit::DrawContext;
using kit::Rect;
using kit::ThemeColor;
using kit::ThemeRole;

// The theme entries these widgets paint with.
constexpr ThemeRole kSurface = ThemeRole::PanelBg;
constexpr ThemeRole kField = ThemeRole::CardBg;
constexpr ThemeRole kBackdrop = ThemeRole::ControlBg;

ThemeColor role(ThemeRole r) { return kit::theme_colors()[r]; }

void fill(DrawContext& c, Rect r, float radius, ThemeColor color) {
  kit::draw_fill(c, r, radius, color.color, color.alpha);
}
void outline(DrawContext& c, Rect r, float radius, ThemeColor color, float width) {
  kit::draw_stroke(c, r, radius, color.color, color.alpha, width);
}

Rect grown(Rect r, float by) { return {r.x - by, r.y - by, r.width + 2 * by, r.height + 2 * by}; }

kit::ImageView view_of(const image::DecodedImage& image) {
  return {image.pixels, image.stored_width, image.stored_height};
}

// The accent at the badge and cell tint of the current theme.
ThemeColor accent_tint(float light_alpha, float dark_alpha) {
  // Takes only the accent's colour; the theme entry's own alpha gives way to the one passed in.
  return {role(ThemeRole::Accent).color, kit::light_theme() ? light_alpha : dark_alpha};
}

}  // namespace

// With `left` 0 and `span` 300, a box 100 wide anchored at 10 would start at -40 and is moved to
// 4; anchored at 290 it would start at 240 and is moved to 196, ending at 296.
float place_centred(float anchor, float width, float left, float span) {
  // Right edge first, then the left edge wins: a box wider than the span
  // stays 4 DIP in from the left.
  float at = anchor - width / 2;
  at = std::min(at, left + span - 4 - width);
  return std::max(at, left + 4);
}

// Without a label the images are not drawn either. The bubble is 26 high and starts 34 above the
// bottom, which leaves 8 DIP below it; the pages go above it as one strip, with null images
// skipped.
void PagePreviewBubble::paint(DrawContext& c, const Rect& r, const kit::PaintState&) {
  if (!label) return;
  const kit::FontSpec font{.size = 12};
  const float bw = c.measure().text_width(*label, font) + 20;
  const float by = r.y + r.height - 34;
  const Rect bubble{place_centred(anchor_x, bw, r.x, r.width), by, bw, 26};
  fill(c, bubble, 6, role(kSurface));
  outline(c, bubble, 6, role(ThemeRole::Border), 1);
  const ThemeColor text = role(ThemeRole::Text);
  c.painter().text_line(*label, font, text.color, text.alpha, bubble, kit::TextAlign::Center);

  std::vector<const image::DecodedImage*> shown;
  for (const SharedImage& image : images) {
    if (image) shown.push_back(image.get());
  }
  if (shown.empty()) return;
  if (reverse) std::reverse(shown.begin(), shown.end());
  // The lower bound keeps a zero `pixel_scale` from dividing by zero. At 2, a page 800 pixels wide
  // takes 400 DIP.
  const float divisor = std::max(pixel_scale, 0.01f);
  float sw = 0, sh = 0;
  for (const image::DecodedImage* image : shown) {
    sw += image->stored_width / divisor;
    sh = std::max(sh, image->stored_height / divisor);
  }
  const float sx = place_centred(anchor_x, sw, r.x, r.width);
  const float st = by - 8 - sh;
  const Rect box{sx - 3, st - 3, sw + 6, sh + 6};
  fill(c, box, 7, role(kSurface));
  float x = sx;
  for (const image::DecodedImage* image : shown) {
    const float w = image->stored_width / divisor, h = image->stored_height / divisor;
    kit::draw_bitmap(c, view_of(*image), Rect{x, st + (sh - h) / 2, w, h});
    x += w;
  }
  outline(c, box, 7, role(ThemeRole::Border), 1);
}

// Starts from one image pixel per device pixel and never enlarges, as the factor is capped at 1.
// An 800 by 600 image at scale 2 is 400 by 300 DIP; in a 200 by 200 node the factor is 0.5, giving
// 200 by 150 placed 25 down. A zero-sized image gets factor 0.
Rect ImagePreview::image_rect(const DrawContext& c, const Rect& r, uint32_t width, uint32_t height) {
  const float device = c.device_scale() > 0 ? c.device_scale() : 1;
  const float nw = width / device, nh = height / device;
  const float k = (nw > 0 && nh > 0) ? std::min({r.width / nw, r.height / nh, 1.0f}) : 0;
  const float w = nw * k, h = nh * k;
  const float x = r.x + (r.width - w) / 2, y = r.y + (r.height - h) / 2;
  const float left = kit::snap_x(c, x), top = kit::snap_y(c, y);
  return {left, top, kit::snap_x(c, x + w) - left, kit::snap_y(c, y + h) - top};
}

void ImagePreview::paint(DrawContext& c, const Rect& r, const kit::PaintState&) {
  Rect marked = r;
  if (!image) {
    fill(c, r, corner_radius, role(kBackdrop));
    if (framed) outline(c, r, corner_radius, role(ThemeRole::Border), 1);
  } else {
    const Rect at = image_rect(c, r, image->stored_width, image->stored_height);
    if (framed && (r.width - at.width >= backdrop_threshold || r.height - at.height >= backdrop_threshold)) {
      fill(c, r, corner_radius, role(kBackdrop));
    }
    // The border is this fill showing around the picture, which is drawn one device pixel further
    // in. The transform's scale counts too, so the rim stays one pixel wide when the node is drawn
    // scaled.
    fill(c, at, corner_radius, role(ThemeRole::Border));
    const float scale = c.device_scale() * c.transform_scale();
    const float px = scale > 0 ? 1 / scale : 1;
    const Rect inner = grown(at, -px);
    if (kit::draw_record_active()) {
      char line[160];
      std::snprintf(line, sizeof line, "image clipped %.2f,%.2f %.2fx%.2f r=%.2f", inner.x, inner.y, inner.width,
                    inner.height, std::max(corner_radius - px, 0.0f));
      kit::append_draw_record(line);
    }
    c.painter().rounded_image_rect(view_of(*image), inner, inner, std::max(corner_radius - px, 0.0f));
    marked = at;
  }
  // Marks the picture's own rectangle, or the whole node when there is no image. Selection wins,
  // so a selected picture is not dimmed.
  if (selected) {
    outline(c, grown(marked, 1), corner_radius + 1, role(ThemeRole::Accent), 2);
  } else if (dimmed) {
    fill(c, marked, corner_radius, {role(kField).color, 0.7f});
  }
}

void ChoiceCellFrame::paint(DrawContext& c, const Rect& r, const kit::PaintState& state) {
  ThemeColor ring = role(ThemeRole::Border);
  if (selected) {
    fill(c, r, 10, accent_tint(0.08f, 0.12f));
    ring = role(ThemeRole::Accent);
  } else if (state.hovered) {
    ring = {role(ThemeRole::Accent).color, 0.45f};
  }
  outline(c, grown(r, -1), 9, ring, 2);
}

bool ChoiceCellFrame::event(const kit::WidgetEvent& event, kit::NodeContext& context) {
  switch (event.kind) {
    case kit::WidgetEventKind::PointerDown:
      if (event.button != 0) return false;
      // Every left press sets the latch anew. A press counted 2 or more posts `DoublePressed` at
      // once, and the latch makes the Click that follows post nothing.
      double_latch = event.clicks >= 2;
      if (double_latch) context.context.messages.push_back({kit::Payload::of(DoublePressed{}), context.node});
      return true;
    case kit::WidgetEventKind::PointerUp:
      return true;
    case kit::WidgetEventKind::Click:
      if (!double_latch) kit::post_clicked(context);
      double_latch = false;
      return true;
    default:
      return false;
  }
}

float check_icon_size(float scale) {
  const float p = scale > 0 ? scale : 1;
  const float n = std::round((22 * p - 2) / 4);
  return (std::max(n, 0.0f) * 4 + 2) / p;
}

void AccentBadge::paint(DrawContext& c, const Rect& r, const kit::PaintState&) {
  fill(c, r, 10, accent_tint(0.12f, 0.14f));
  const ThemeColor accent = role(ThemeRole::Accent);
  switch (glyph) {
    case BadgeGlyph::Folder:
      kit::draw_folder_glyph(c, r.x, r.y, accent.color, accent.alpha);
      break;
    case BadgeGlyph::Padlock: {
      const float ox = r.x + (r.width - 22) / 2, oy = r.y + (r.height - 22) / 2;
      if (kit::draw_record_active()) {
        char line[96];
        std::snprintf(line, sizeof line, "lock %.2f,%.2f", ox, oy);
        kit::append_draw_record(line);
      }
      outline(c, Rect{ox + 3.7f, oy + 8.7f, 14.6f, 11.1f}, 3, accent, 1.6f);
      using K = kit::PathSegment::Kind;
      // The legs are 7 DIP apart, so the radius of 3.5 makes the arc a half circle. They end at
      // 9.5, below the body's top edge at 8.7, which leaves no gap between the two.
      const std::array<kit::PathSegment, 4> shackle = {
          kit::PathSegment{K::Move, 0, 0, {ox + 7.5f, oy + 9.5f}},
          kit::PathSegment{K::Line, 0, 0, {ox + 7.5f, oy + 7}},
          kit::PathSegment{K::Arc, 0, 1, {ox + 14.5f, oy + 7, 3.5f, 3.5f, 0}},
          kit::PathSegment{K::Line, 0, 0, {ox + 14.5f, oy + 9.5f}},
      };
      c.painter().stroke_path(shackle, accent.color, accent.alpha, 1.6f);
      fill(c, Rect{ox + 9.7f, oy + 12.9f, 2.6f, 2.6f}, 1.3f, accent);
      break;
    }
    case BadgeGlyph::Check: {
      const float s = check_icon_size(c.device_scale());
      kit::draw_icon(c, kit::Icon::Check, r.x + (r.width - s) / 2, r.y + (r.height - s) / 2, s, accent.color,
                     accent.alpha, 1.8f);
      break;
    }
  }
}

// Recolours a copy, so `label` keeps its own colour for when the pointer leaves. Only the colour
// differs, so the size from `measure` still holds.
void LinkLabel::paint(DrawContext& c, const Rect& r, const kit::PaintState& state) {
  kit::Label shown = label;
  if (state.hovered || state.pressed) shown.color = static_cast<uint8_t>(kit::LabelColor::Accent);
  shown.paint(c, r, state);
}

bool LinkLabel::event(const kit::WidgetEvent& event, kit::NodeContext& context) {
  return kit::click_rule(event, context, [&] { kit::post_clicked(context); });
}

kit::Size LinkLabel::measure(bool has_width, float width, kit::TextMeasure& measure) {
  return label.measure(has_width, width, measure);
}

void PanelBox::paint(DrawContext& c, const Rect& r, const kit::PaintState&) {
  fill(c, r, 8, role(kField));
  outline(c, r, 8, role(ThemeRole::Border), 1);
}

// Every variant other than 1 gets the plain border colour.
void VariantBox::paint(DrawContext& c, const Rect& r, const kit::PaintState&) {
  fill(c, r, 12, role(kField));
  outline(c, r, 12, role(variant == 1 ? ThemeRole::Accent : ThemeRole::Border), 1);
}

void OutlineFrame::paint(DrawContext& c, const Rect& r, const kit::PaintState&) {
  outline(c, r, 6, role(ThemeRole::Border), 1);
}

// `hidden` only stops the painting; nothing here changes the node's size.
void TopRule::paint(DrawContext& c, const Rect& r, const kit::PaintState&) {
  if (!hidden) fill(c, Rect{r.x, r.y, r.width, 1}, 0, role(ThemeRole::Border));
}

}  // namespace velk::app
