/*
 * Draws the shared look of pressable widgets from the current theme and the paint state: a filled,
 * bordered frame and a separate focus ring. The caller decides when the ring is drawn.
 */
#include "kit/ui/button_frame.h"

#include "kit/ui/draw_context.h"
#include "kit/ui/theme.h"

namespace velk::kit {

void paint_button_frame(DrawContext& context, Rect rect, bool on, const PaintState& state) {
  constexpr float kRadius = 4;
  const ThemeColors& theme = theme_colors();
  const float alpha = state.disabled ? kDisabledAlpha : 1.0f;
  // On wins over hover, and a disabled button that is off ignores hover and press.
  const ThemeColor fill = on ? theme[theme_entry::kAccent]
                          : (state.hovered || state.pressed) && !state.disabled ? theme[theme_entry::kHoverFill]
                                                                                : theme[2];
  draw_fill(context, rect, kRadius, fill.color, fill.alpha * alpha);
  const ThemeColor border = on ? theme[theme_entry::kAccent] : theme[theme_entry::kBorder];
  // Stroked after the fill so that the border stays visible on top.
  draw_stroke(context, rect, kRadius, border.color, border.alpha * alpha, 1);
}

void draw_focus_ring(DrawContext& context, Rect rect, float radius) {
  const ThemeColor& accent = theme_colors()[theme_entry::kAccent];
  draw_stroke(context, rect, radius, accent.color, 1.0f, 2);
}

}  // namespace velk::kit
