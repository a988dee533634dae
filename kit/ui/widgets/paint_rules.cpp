/*
 * Applies the widget set's scale, theme and disabled-state rules in front of the raw drawing
 * calls. Colours travel as a ThemeColor, a colour paired with its alpha, and the thin wrappers at
 * the end split that pair for the draw functions. The palette helpers draw nothing: a caller picks
 * its colours first and then passes them on.
 */
#include "kit/ui/widgets/paint_rules.h"

#include <cmath>

#include "kit/ui/button_frame.h"
#include "kit/ui/draw_context.h"

namespace velk::kit {

float drawing_scale(const DrawContext& context) { return context.device_scale() * context.transform_scale(); }

void draw_snapped_icon(DrawContext& context, Icon icon, float cx, float cy, float nominal, ThemeColor color,
                       float width) {
  // The snapped side can differ from `nominal`, so the corner is found from half the snapped side
  // to keep the icon centred on (cx, cy).
  const float side = snapped_icon_size(nominal, drawing_scale(context));
  draw_icon(context, icon, cx - side / 2, cy - side / 2, side, color.color, color.alpha, width);
}

void draw_focus_outline(DrawContext& context, Rect r, float radius) {
  // Growing by 3 on each side turns 100 x 30 into 106 x 36; the radius is passed on as given.
  draw_focus_ring(context, {r.x - 3, r.y - 3, r.width + 6, r.height + 6}, radius);
}

ThemeColor by_theme(ThemeColor dark, ThemeColor light) { return light_theme() ? light : dark; }

ThemeColor text_in_state(const ThemeColors& theme, ThemeRole role, const PaintState& state) {
  return state.disabled ? faded(theme[role], kDisabledAlpha) : theme[role];
}

ThemeColors disabled_palette(const ThemeColors& theme) {
  ThemeColors out = theme;
  // Every read below goes to `theme` and every write to `out`, so the order of the loops does not
  // affect the result.
  auto set = [&](ThemeRole role, ThemeColor c) { out.entries[static_cast<size_t>(role)] = c; };
  for (ThemeRole r : {ThemeRole::Text, ThemeRole::TextSecondary, ThemeRole::TagText, ThemeRole::AmberPillText,
                      ThemeRole::Error, ThemeRole::Warning}) {
    set(r, faded(theme[r], kDisabledAlpha));
  }
  for (ThemeRole r : {ThemeRole::WindowBg, ThemeRole::PanelBg, ThemeRole::CardBg, ThemeRole::ControlBg,
                      ThemeRole::HoverBg, ThemeRole::KeycapBg, ThemeRole::TagBg}) {
    set(r, theme[ThemeRole::ControlBgDisabled]);
  }
  for (ThemeRole r : {ThemeRole::Border, ThemeRole::KeycapBorder, ThemeRole::ControlOutline}) {
    set(r, theme[ThemeRole::BorderDisabled]);
  }
  set(ThemeRole::Accent, theme[ThemeRole::FillDisabled]);
  set(ThemeRole::OnAccent, theme[ThemeRole::OnAccentDisabled]);
  return out;
}

void fill(DrawContext& context, Rect rect, float radius, ThemeColor c) {
  draw_fill(context, rect, radius, c.color, c.alpha);
}

void outline(DrawContext& context, Rect rect, float radius, ThemeColor c, float width) {
  draw_stroke(context, rect, radius, c.color, c.alpha, width);
}

void line(DrawContext& context, float x1, float y1, float x2, float y2, ThemeColor c, float width) {
  draw_line(context, x1, y1, x2, y2, c.color, c.alpha, width);
}

}  // namespace velk::kit
