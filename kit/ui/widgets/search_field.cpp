/*
 * Draws and drives a search field built around an inner text input, with an icon in front and a
 * child button that empties it. Events, messages and ticks go on to the input, and each handler
 * calls update_has_text, which compares the text with `has_text` and asks the tree to show or hide
 * the button only when that changed. The button never touches the text: it posts
 * SearchClearClicked, and the field's message handler does the clearing.
 */
#include "kit/ui/widgets/search_field.h"

#include <utility>

#include "kit/core/event_handlers.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/icon_button.h"
#include "kit/ui/theme.h"

namespace velk::kit {
namespace {

constexpr uint16_t kKeyEscape = 27;
constexpr size_t kFieldBackground = 4, kDisabledFieldBackground = 32;

// An unfinished input method composition counts as text too, so the clear button shows before
// anything is committed.
bool holds_text(const TextBox& box) { return !box.text.empty() || !box.composition.empty(); }

// The side of a 14 DIP icon snapped to whole device pixels.
float icon_side(const DrawContext& c) {
  const float scale = c.device_scale() * c.transform_scale();
  // Dividing the pixel count by the scale gives DIP again; a scale of zero or less gives a side of
  // 0 instead of a division by zero.
  return scale > 0 ? icon_button_icon_pixels(32, scale) / scale : 0;
}

}  // namespace

SearchField search_field_new(std::string placeholder) {
  SearchField field;
  field.input = text_input_new(std::move(placeholder));
  field.input.left_inset = 30;
  field.input.right_inset = 6;
  return field;
}

void SearchField::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = ContainerLayout{.padding = {0, 0, 7, 0}, .align_items = Align::Center,
                                               .justify = Align::End, .direction = Direction::Row};
  const NodeId button = add_widget_with_rect(tree, self, Rect{}, SearchClearButton{});
  node_at(tree, button).style = NodeStyle{.width = {SizeKind::Fixed, 22}, .height = {SizeKind::Fixed, 22}};
  // The first known state is set directly here, because update_has_text makes no requests while
  // `has_text` is unset.
  has_text = holds_text(input.box);
  input.right_inset = *has_text ? 33 : 6;
  set_node_visible(tree, button, *has_text);
  clear_button = button;
  mark_node_dirty(tree, self);
}

void SearchField::update_has_text(NodeContext& context) {
  const bool now = holds_text(input.box);
  input.left_inset = 30;
  input.right_inset = now ? 33 : 6;
  // The insets above are refreshed on each call, but the requests below are made only when the
  // state flips, so ticking an unchanged field does not mark it dirty.
  if (!has_text || *has_text == now) return;
  has_text = now;
  if (clear_button) context.context.visibility.push_back({*clear_button, now});
  context.context.dirty.push_back(context.node);
  context.context.redraw = true;
}

bool SearchField::event(const WidgetEvent& e, NodeContext& context) {
  // Escape with nothing to clear is not taken here and goes on to the input like other keys.
  if (e.kind == WidgetEventKind::Key && e.down && e.chord.key == kKeyEscape && holds_text(input.box)) {
    const uint64_t revision = input.box.revision;
    textbox_clear(input.box);
    text_input_after_edit(input, revision, context);
    update_has_text(context);
    return true;
  }
  const bool handled = input.event(e, context);
  update_has_text(context);
  return handled;
}

bool SearchField::message(Payload& payload, NodeContext& context) {
  if (!payload.get<SearchClearClicked>()) {
    const bool handled = input.message(payload, context);
    update_has_text(context);
    return handled;
  }
  context.context.focus = EventContext::FocusRequest{context.node};
  const uint64_t revision = input.box.revision;
  textbox_clear(input.box);
  text_input_after_edit(input, revision, context);
  update_has_text(context);
  return true;
}

bool SearchField::tick(MonoInstant now, NodeContext& context) {
  // Catches text set without an event: Select::open writes into the box and then asks for a tick
  // of this field.
  update_has_text(context);
  return input.tick(now, context);
}

void SearchField::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const ThemeColors& theme = theme_colors();
  const ThemeColor& fill = theme[state.disabled ? kDisabledFieldBackground : kFieldBackground];
  draw_fill(c, r, 8, fill.color, fill.alpha);
  ThemeColor border = theme[theme_entry::kBorder];
  if (state.focused_active) {
    border = theme[theme_entry::kAccent];
    border.alpha *= 0.6f;
  }
  draw_stroke(c, r, 8, border.color, border.alpha, 1);
  const float side = icon_side(c);
  const ThemeColor& muted = theme[theme_entry::kSecondaryText];
  // A side of 14 puts the icon from 10 to 24 along the field, 6 short of the text's left inset of
  // 30.
  draw_icon(c, icon, r.x + 17 - side / 2, r.y + r.height / 2 + 1 - side / 2, side, muted.color, muted.alpha, 1.4f);
  text_input_paint_core(input, c, r, state);
}

bool SearchClearButton::event(const WidgetEvent& event, NodeContext& context) {
  const PressOutcome outcome = press_outcome(event, context);
  if (outcome == PressOutcome::Activate) context.context.messages.push_back({Payload::of(SearchClearClicked{}), context.node});
  return outcome != PressOutcome::NotHandled;
}

void SearchClearButton::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const ThemeColors& theme = theme_colors();
  const ThemeColor& muted = theme[theme_entry::kSecondaryText];
  uint32_t icon_color = muted.color;
  if (state.hovered) {
    draw_fill(c, {r.x, r.y, 22, 22}, 11, theme[theme_entry::kHoverFill].color, 1);
    icon_color = theme[theme_entry::kText].color;
  } else {
    draw_fill(c, {r.x, r.y, 22, 22}, 11, muted.color, 0.15f);
  }
  const float side = icon_side(c);
  draw_icon(c, Icon::Close, r.x + 11 - side / 2, r.y + 11 - side / 2, side, icon_color, 1, 1.4f);
}

}  // namespace velk::kit
