/*
 * Sizes, paints and handles clicks for a filter button in two shapes, pill and box. `check`
 * decides what a click means: at 2 it posts `Clicked` and leaves `selected` to the owner,
 * otherwise the tab flips its own state and posts `ToggleChanged`. `measure` and `paint` share
 * fonts and spacing constants that must change together, or labels get cut. `widest_count` links
 * them too: measuring raises it, and painting reserves room by it.
 */
#include "kit/ui/widgets/counted_tab.h"

#include <algorithm>
#include <cmath>

#include "kit/core/ui_tree.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/choices.h"
#include "kit/ui/widgets/frames.h"

namespace velk::kit {
namespace {

FontSpec label_font(const CountedTab& tab) { return FontSpec{.size = tab.compact ? 12.0f : 14.0f}; }
FontSpec count_font(const CountedTab& tab) { return FontSpec{.size = tab.compact ? 12.0f : 14.0f, .weight = 1}; }

struct Colors {
  uint32_t text, muted, border, base, accent, hover;
  float text_alpha = 1, border_alpha = 1, base_alpha = 1, accent_alpha = 1;
};

// Disabled colours are mostly black or white at low alpha, so they tint whatever lies beneath.
// `muted` becomes `text`, which makes selected and unselected pill labels look alike.
Colors colors(bool light, bool disabled) {
  Colors c = light ? Colors{0x18181C, 0x5A5A66, 0xE1E1E7, 0xFFFFFF, 0x2563D9, 0xE8EFFC}
                   : Colors{0xECECF1, 0xA3A3AE, 0x2E2E35, 0x17171A, 0x86B2FF, 0x2B2F3A};
  if (disabled) {
    c.muted = c.text;
    c.text_alpha = 0.36f;
    c.border = light ? 0x000000 : 0xFFFFFF, c.border_alpha = light ? 0.06f : 0.07f;
    c.base = light ? 0xF9F9F9 : 0xFFFFFF, c.base_alpha = light ? 0.30f : 0.04f;
    c.accent = light ? 0x000000 : 0xFFFFFF, c.accent_alpha = light ? 0.22f : 0.16f;
  }
  return c;
}

void line(DrawContext& c, std::string_view text, FontSpec font, Rect r, uint32_t color, float alpha) {
  draw_text(TextBlock{.text = text, .line_limit = 1, .font = font}, c, r, color, alpha);
}

}  // namespace

void CountedTab::mount(UiTree& tree, NodeId self) {
  // `closable` is read here once, so it must be set before mounting; a later change alters the
  // measured width but adds no button.
  if (!closable) return;
  node_at(tree, self).layout = ContainerLayout{.padding = {0, 0, 4, 0}, .align_items = Align::Center,
                                               .justify = Align::End, .direction = Direction::Row};
  const NodeId id = add_widget_with_rect(tree, self, Rect{}, TabCloseButton{});
  node_at(tree, id).style = NodeStyle{.width = {SizeKind::Fixed, 22}, .height = {SizeKind::Fixed, 22}};
  mark_node_dirty(tree, id);
}

Size CountedTab::measure(bool, float, TextMeasure& m) {
  const float label_w = m.text_width(label, label_font(*this));
  float w = 0;
  if (pill) {
    float count_part = 0;
    if (count) {
      // A shorter count leaves the maximum alone: after "100", a change to "9" keeps the pill as
      // wide as before.
      widest_count = std::max(widest_count, m.text_width(std::to_string(*count), count_font(*this)));
      count_part = widest_count + 6;
    }
    // 12 at each side, plus 6 between label and count: a label 40 wide with a count 14 wide gives
    // 40 + 12 + 20 + 12 = 84.
    w = label_w + 12 + count_part + 12;
  } else {
    // The label starts at 29 after a check box or at 10 without one, as in `paint`, with 10 after
    // it. A label 40 wide gives 60, or 79 with the box.
    w = label_w + (check != 2 ? 29.0f : 10.0f) + 10 + (closable ? 20.0f : 0.0f);
  }
  return {std::ceil(w), compact ? 28.0f : 32.0f};
}

bool CountedTab::event(const WidgetEvent& e, NodeContext& context) {
  return click_rule(e, context, [&] {
    if (check == 2) {
      context.context.messages.push_back({Payload::of(Clicked{}), context.node});
    } else {
      check = check == 1 ? 0 : 1;
      // `selected` follows `check`, and the message is built after both are set, so it carries the
      // new value.
      selected = check == 1;
      context.context.messages.push_back({Payload::of(ToggleChanged{selected}), context.node});
    }
    context.context.redraw = true;
  });
}

void CountedTab::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const bool light = light_theme();
  const Colors k = colors(light, state.disabled != 0);
  // A press whose pointer has left the tab doesn't count, so the pressed look goes away when
  // dragging off.
  const bool pressed = state.hovered && state.pressed;
  const float h = r.height;
  if (pill) {
    const float radius = h / 2;
    if (selected || pressed) draw_fill(c, r, radius, k.hover, 1);
    draw_stroke(c, r, radius, selected ? k.accent : k.border, selected ? k.accent_alpha : k.border_alpha, 1);
    const uint32_t label_color = selected ? k.text : k.muted;
    if (!count) {
      line(c, label, label_font(*this), {r.x + 12, r.y, std::max(r.width - 24, 0.0f), h}, label_color, k.text_alpha);
    } else {
      const std::string digits = std::to_string(*count);
      // The current digits are measured again because the count may have changed since the last
      // `measure`.
      const float count_part = std::max(widest_count, c.measure().text_width(digits, count_font(*this))) + 6;
      // When the tab is narrower than measured, the label gives way first and the count keeps its
      // room.
      const float label_room = std::max(r.width - 24 - count_part, 0.0f);
      line(c, label, label_font(*this), {r.x + 12, r.y, label_room, h}, label_color, k.text_alpha);
      // The count follows the label's real end, so room kept for a wider count stays empty to the
      // right of the digits.
      const float x = r.x + 12 + std::min(c.measure().text_width(label, label_font(*this)), label_room) + 6;
      line(c, digits, count_font(*this), {x, r.y, std::max(r.x + r.width - 12 - x, 0.0f), h}, label_color,
           k.text_alpha * 0.8f);
    }
  } else {
    if (selected) draw_fill(c, r, 6, k.hover, 1);
    else if (pressed) draw_fill(c, r, 6, k.hover, 0.6f);
    else draw_fill(c, r, 6, k.base, k.base_alpha);
    draw_stroke(c, r, 6, selected ? k.accent : k.border, selected ? k.accent_alpha : k.border_alpha, 1);
    float left = r.x + 10;
    if (check != 2) {
      draw_check_glyph(c, {r.x + 8, r.y + (h - 14) / 2, 14, 14}, check == 1, state);
      left = r.x + 29;
    }
    // The 26 kept free at the right is the close button's 22 plus the row's padding of 4, both set
    // in `mount`.
    line(c, label, label_font(*this), {left, r.y, r.x + r.width - left - (closable ? 26.0f : 0.0f), h}, k.text,
         k.text_alpha);
  }
  if (state.focus_ring) {
    const Rect ring{r.x - 3, r.y - 3, std::max(r.width + 6, 0.0f), std::max(r.height + 6, 0.0f)};
    // The ring lies 3 outside the tab, so its radius is 3 more than the tab's own: 9 around the
    // box's 6.
    draw_stroke(c, ring, pill ? h / 2 + 3 : 9, k.accent, k.accent_alpha, 2);
  }
}

}  // namespace velk::kit
