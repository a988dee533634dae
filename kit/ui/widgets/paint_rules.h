// The drawing rules every widget of the set follows: the drawing scale, the
// snapped built-in icon, the focus ring around a widget, the disabled look
// of text, and the palette's disabled variant.
#pragma once

#include <cstdint>

#include "kit/core/icons.h"
#include "kit/core/widget.h"
#include "kit/ui/theme.h"

namespace velk::kit {

class DrawContext;

// Device pixels per DIP of the current transform.
float drawing_scale(const DrawContext& context);

// A built-in icon of nominal size `nominal`, snapped to 4m + 2 device
// pixels, centred on (cx, cy).
void draw_snapped_icon(DrawContext& context, Icon icon, float cx, float cy, float nominal, ThemeColor color,
                       float width);

// The focus ring: an outline 3 DIP outside the rectangle, 2 wide, accent.
void draw_focus_outline(DrawContext& context, Rect rect, float radius);

// The colour with its alpha multiplied.
constexpr ThemeColor faded(ThemeColor c, float alpha) { return {c.color, c.alpha * alpha}; }
// A colour that does not change with the theme.
constexpr ThemeColor fixed_color(uint32_t color, float alpha = 1) { return {color, alpha}; }
// One of two values by the light-theme flag.
ThemeColor by_theme(ThemeColor dark, ThemeColor light);

// A text role as drawn in the state: at alpha 0.36 when disabled.
ThemeColor text_in_state(const ThemeColors& theme, ThemeRole role, const PaintState& state);

// The palette with every text role at alpha 0.36, surfaces, outlines,
// accents and content on accent in their disabled roles.
ThemeColors disabled_palette(const ThemeColors& theme);

void fill(DrawContext& context, Rect rect, float radius, ThemeColor color);
void outline(DrawContext& context, Rect rect, float radius, ThemeColor color, float width);
void line(DrawContext& context, float x1, float y1, float x2, float y2, ThemeColor color, float width);

}  // namespace velk::kit
