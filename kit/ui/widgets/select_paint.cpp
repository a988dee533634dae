// How the select's field, panel and option rows draw themselves.
#include <algorithm>
#include <cmath>
#include <optional>

#include "kit/ui/button_frame.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/select.h"

namespace velk::kit {
namespace select_paint_detail {

// Palette entries of the select's roles.
constexpr size_t kFieldBackground = 4, kDisabledFieldBackground = 32, kDisabledBorder = 33;
constexpr size_t kPanelFill = 1, kTagBackground = 25, kTagText = 26;
constexpr float kRow = kSelectRowHeight;

// Measures the whole option list, not just the rows that pass the filter, so the key column keeps
// its width while a search narrows the list. The width is rounded up to a whole unit. With no
// options it is 0, which both callers take as having no key column. The font size has to match the
// 12 that key texts are drawn with.
float widest_key(const SelectModel& m, TextMeasure& measure) {
  float w = 0;
  for (const SelectOption& o : m.options) w = std::max(w, measure.text_width(o.key_text, FontSpec{.size = 12}));
  return std::ceil(w);
}

// Callers pass widths got by subtraction, so a width of zero or less simply draws nothing: a field
// 40 wide without keys leaves 40 - 12 - 30 = -2 for its label.
void line(DrawContext& c, std::string_view text, float size, Rect r, ThemeColor color) {
  if (text.empty() || r.width <= 0) return;
  draw_text(TextBlock{.text = text, .line_limit = 1, .font = FontSpec{.size = size}}, c, r, color.color, color.alpha);
}

// Gets the icon side in device pixels at the combined scale, then divides by that scale so the
// drawn icon lands on that pixel size again. A scale of zero or less gives 0 instead of a division
// by zero.
float snapped_icon(const DrawContext& c) {
  const float scale = c.device_scale() * c.transform_scale();
  return scale > 0 ? icon_button_icon_pixels(32, scale) / scale : 0;
}

}  // namespace select_paint_detail

void Select::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const ThemeColors& theme = theme_colors();
  const SelectModel& m = *model;
  const bool disabled = state.disabled != 0;
  const float factor = disabled ? kDisabledAlpha : 1.0f;
  // Disabled wins over hover and open, and an open select keeps the hover fill after the pointer
  // has left the field.
  const ThemeColor& fill =
      disabled ? theme[select_paint_detail::kDisabledFieldBackground]
               : theme[state.hovered || m.open ? theme_entry::kHoverFill : select_paint_detail::kFieldBackground];
  draw_fill(c, r, 6, fill.color, fill.alpha);
  const ThemeColor& border = disabled ? theme[select_paint_detail::kDisabledBorder]
                                      : theme[m.open ? theme_entry::kAccent : theme_entry::kBorder];
  draw_stroke(c, r, 6, border.color, border.alpha, 1);
  const ThemeColor& muted = theme[theme_entry::kSecondaryText];
  // `chosen` may lie past the end, as its default 0 does with no options; the field then shows no
  // text but still gets its chevron.
  if (m.chosen < m.options.size()) {
    const SelectOption& o = m.options[m.chosen];
    const float keys = select_paint_detail::widest_key(m, c.measure());
    float x = r.x + 12;
    // The column is kept if any option has a key text, even when the chosen one has none. With
    // keys 20 wide the label starts at 12 + 20 + 18 = 50.
    if (keys > 0) {
      select_paint_detail::line(c, o.key_text, 12, {x, r.y, keys, r.height}, {muted.color, factor});
      x += keys + 18;
    }
    const bool placeholder = placeholder_option && *placeholder_option == m.chosen;
    const uint32_t color = theme[placeholder ? theme_entry::kSecondaryText : theme_entry::kText].color;
    // `x` already includes `r.x`, so the width runs from the label's start to 30 short of the
    // right edge, clear of the chevron centred 18 from it.
    select_paint_detail::line(c, o.label, compact ? 12.0f : 14.0f, {x, r.y, r.right() - 30 - x, r.height},
                              {color, dimmed ? factor * 0.5f : factor});
  }
  const float side = select_paint_detail::snapped_icon(c);
  draw_icon(c, Icon::ChevronDown, r.right() - 18 - side / 2, r.y + (r.height - side) / 2, side, muted.color,
            muted.alpha * factor, 1.4f);
  // The ring lies 3 outside the field on each side, so its radius is the field's 6 plus 3.
  if (state.focus_ring) draw_focus_ring(c, {r.x - 3, r.y - 3, r.width + 6, r.height + 6}, 9);
}

void SelectPanel::paint(DrawContext& c, const Rect& r, const PaintState&) {
  const ThemeColors& theme = theme_colors();
  // The shadow goes first, so the panel's fill covers its middle and a rim 3 wide stays visible
  // around it.
  draw_fill(c, {r.x - 3, r.y - 3, r.width + 6, r.height + 6}, 11, 0x000000, theme_flag() == 1 ? 0.08f : 0.35f);
  draw_fill(c, r, 8, theme[select_paint_detail::kPanelFill].color, theme[select_paint_detail::kPanelFill].alpha);
  draw_stroke(c, r, 8, theme[theme_entry::kBorder].color, theme[theme_entry::kBorder].alpha, 1);
}

// The loop counter is a position in `visible`, while `visible[i]` is an option index. `hovered`
// holds the first kind and `chosen` the second: with `visible` {2, 5}, hovered 1 and chosen 5 both
// mean the second row.
void SelectOptionList::paint(DrawContext& c, const Rect& r, const PaintState&) {
  const ThemeColors& theme = theme_colors();
  const SelectModel& m = *model_;
  TextMeasure& measure = c.measure();
  const float keys = select_paint_detail::widest_key(m, measure);
  // With keys 20 wide the label starts at 62 and the key box below spans 30 to 58. Without keys
  // the same formula gives that box a width of 30 - 34 = -4, so `line` skips it.
  const float label_start = keys == 0 ? 30 : keys + 42;
  const float side = select_paint_detail::snapped_icon(c);
  // Rows outside the viewport's clip are not drawn.
  const std::optional<Rect> clip = c.clips().empty() ? std::nullopt : std::optional<Rect>(c.clips().back());
  for (size_t i = 0; i < m.visible.size(); ++i) {
    const float y = r.y + select_paint_detail::kRow * float(i);
    // A row that only touches the clip's edge is skipped too; without a clip each row is drawn.
    if (clip && (y + select_paint_detail::kRow <= clip->y || y >= clip->bottom())) continue;
    const SelectOption& o = m.options[m.visible[i]];
    if (m.hovered == i)
      draw_fill(c, {r.x, y, r.width, select_paint_detail::kRow}, 6, theme[theme_entry::kHoverFill].color, 1);
    if (m.visible[i] == m.chosen) {
      const ThemeColor& accent = theme[theme_entry::kAccent];
      draw_icon(c, Icon::Check, r.x + 15 - side / 2, y + 17 - side / 2, side, accent.color, accent.alpha, 1.6f);
    }
    const float alpha = o.badge ? 0.7f : 1.0f;
    select_paint_detail::line(c, o.key_text, 12, {r.x + 30, y, label_start - 34, select_paint_detail::kRow},
                              {theme[theme_entry::kSecondaryText].color, alpha});
    float label_end = r.right() - 12;
    if (o.badge) {
      // The text gets 7 of padding on each side. A text 30 wide makes a pill of 44, and the label
      // then ends 60 before the row's right edge.
      const float w = measure.text_width(*o.badge, FontSpec{.size = 12}) + 14;
      const Rect pill{r.right() - 8 - w, y + 8, w, 18};
      draw_fill(c, pill, 9, theme[select_paint_detail::kTagBackground].color,
                theme[select_paint_detail::kTagBackground].alpha);
      draw_text(TextBlock{.text = *o.badge, .line_limit = 1, .font = FontSpec{.size = 12}, .align = TextAlign::Center},
                c, pill, theme[select_paint_detail::kTagText].color, 1);
      label_end = pill.x - 8;
    }
    select_paint_detail::line(c, o.label, 14,
                              {r.x + label_start, y, label_end - r.x - label_start, select_paint_detail::kRow},
                              {theme[theme_entry::kText].color, alpha});
  }
}

}  // namespace velk::kit
