/*
 * Paints and measures a labelled check box, handles its presses, and paints a card background. An
 * activating press flips the value, posts it as a message and requests a redraw, which then paints
 * the box from the new value.
 */
#include "kit/ui/check_box.h"

#include <algorithm>
#include <cmath>

#include "kit/core/event_handlers.h"
#include "kit/ui/button_frame.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/text.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace {

constexpr float kBox = 14;
constexpr float kLabelOffset = kBox + 8;
constexpr FontSpec kLabelFont{.size = 14};

TextBlock label_block(const std::string& text) { return TextBlock{.text = text, .line_limit = 1, .font = kLabelFont}; }

}  // namespace

void CheckBox::toggle(NodeContext& context) {
  context.context.redraw = true;
  checked = !checked;
  // Posted after the flip, so the payload holds a copy of the new value.
  context.context.messages.push_back({Payload::of(checked), context.node});
}

// Toggles where a pressable widget activates.
bool CheckBox::event(const WidgetEvent& event, NodeContext& context) {
  const PressOutcome outcome = press_outcome(event, context);
  if (outcome == PressOutcome::Activate) toggle(context);
  // A press that does not activate yet still counts as handled.
  return outcome != PressOutcome::NotHandled;
}

void CheckBox::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  // Centres the box vertically: in a row 24 high it starts (24 - 14) * 0.5 = 5 below the top.
  paint_button_frame(context, {r.x, r.y + (r.height - kBox) * 0.5f, kBox, kBox}, checked, state);
  const ThemeColor& text = theme_colors()[theme_entry::kText];
  draw_text(label_block(label), context, {r.x + kLabelOffset, r.y, r.width - kLabelOffset, r.height}, text.color,
            state.disabled ? kDisabledAlpha : 1.0f);
  if (state.focus_ring) draw_focus_ring(context, {r.x - 5, r.y - 3, r.width + 10, r.height + 6}, 7);
}

Size CheckBox::measure(bool, float, TextMeasure& measure) {
  // Rounds up so that a fractional text width is not cut: 40.3 + 22 gives 63. The offered width is
  // ignored.
  return {std::ceil(measure.text_width(label, kLabelFont) + kLabelOffset), 24};
}

void CardFrame::paint(DrawContext& context, const Rect& r, const PaintState&) {
  // The dark layer reaches 1 beyond the card on each side, with radius 15 around 14, and must be
  // drawn first to show only as a rim.
  const bool light = theme_flag() == 1;
  draw_fill(context, {r.x - 1, r.y - 1, std::max(r.width + 2, 0.0f), std::max(r.height + 2, 0.0f)}, 15, 0x000000,
            light ? 0.06f : 0.25f);
  const ThemeColors& theme = theme_colors();
  draw_fill(context, r, 14, theme[theme_entry::kCard].color, fill_alpha);
  draw_stroke(context, r, 14, theme[theme_entry::kBorder].color, 1.0f, 1);
}

}  // namespace velk::kit
