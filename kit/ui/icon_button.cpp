/*
 * Draws a square icon button and passes its events to press_activation. The icon's side is chosen
 * in device pixels and divided by the total scale again, so it keeps its pixel size under any
 * transform.
 */
#include "kit/ui/icon_button.h"

#include <algorithm>
#include <cmath>

#include "kit/core/event_handlers.h"
#include "kit/ui/button_frame.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/theme.h"

namespace velk::kit {

float icon_button_icon_pixels(float size, float scale) {
  // Size 36 starts from 18, size 35 from 14; snapping then settles the pixel count.
  const float nominal = size >= 36 ? 18.0f : 14.0f;
  return snapped_icon_pixels(nominal, scale);
}

void IconButton::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& theme = theme_colors();
  uint32_t color = theme[theme_entry::kText].color;
  const float alpha = state.disabled ? kDisabledAlpha : 1.0f;
  if (state.hovered) {
    draw_fill(context, r, size >= 30 ? 6.0f : 4.0f, theme[theme_entry::kHoverFill].color, 1.0f);
  } else if (!state.disabled) {
    // A disabled button keeps the primary text colour, as kDisabledAlpha already fades it.
    color = theme[theme_entry::kSecondaryText].color;
  }
  const float scale = context.device_scale() * context.transform_scale();
  // A scale of zero gives an icon of no size instead of a division by zero.
  const float side = scale > 0 ? icon_button_icon_pixels(size, scale) / scale : 0;
  draw_icon(context, icon, r.x + (r.width - side) * 0.5f, r.y + (r.height - side) * 0.5f, side, color, alpha, 1.4f);
  if (state.focus_ring) {
    draw_focus_ring(context, {r.x - 3, r.y - 3, std::max(r.width + 6, 0.0f), std::max(r.height + 6, 0.0f)}, 9);
  }
}

bool IconButton::event(const WidgetEvent& event, NodeContext& context) { return press_activation(event, context); }

}  // namespace velk::kit
