/*
 * Implements the toggle and two single-choice groups, one of text options and one of colour
 * swatches. A group hands its shared cell to its items at mount, so one write to the cell changes
 * what group and items paint. A clicked item queues ItemChosen; the group's message handler stores
 * the index and rewrites the payload to SelectChanged. Keys go to the group, which writes the cell
 * first and then queues SelectChanged itself. The toggle keeps its own state and animates its knob
 * through ticks.
 */
#include "kit/ui/widgets/choices.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/ui/draw_context.h"
#include "kit/ui/text.h"
#include "kit/ui/widgets/anim.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/helpers.h"
#include "kit/ui/widgets/internal/keys.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {
namespace {

constexpr double kKnobSeconds = 0.14;
constexpr float kSwatchPitch = 30;

// Shift is not tested, so it does not keep a key from working.
bool plain_key_down(const WidgetEvent& e) {
  return e.kind == WidgetEventKind::Key && e.down && !e.chord.ctrl && !e.chord.alt && !e.chord.cmd;
}

// Works for a plain index and for an optional one, since an empty optional compares unequal to any
// index. A repeated choice answers true and reports no change. A new one answers false with the
// payload rewritten, so that owners further up see SelectChanged. The index is stored as it comes,
// without a range check.
template <class Cell>
bool group_rule(Payload& payload, NodeContext& c, Cell& chosen) {
  const ItemChosen* item = payload.get<ItemChosen>();
  if (!item) return false;
  // Copied out because item points into the payload, which is replaced below.
  const uint64_t i = item->index;
  // Asked for before the comparison, so clicking the option already chosen also brings the focus
  // to the group.
  c.context.focus = EventContext::FocusRequest{c.node};
  if (chosen == i) return true;
  chosen = i;
  c.context.redraw = true;
  payload = Payload::of(SelectChanged{i});
  return false;
}

// The caller must have written the new index to the cell already, as this just reports it.
void choose(NodeContext& c, uint64_t index) {
  c.context.redraw = true;
  c.context.messages.push_back({Payload::of(SelectChanged{index}), c.node});
}

bool post_item_chosen(const WidgetEvent& e, NodeContext& c, uint64_t index) {
  return click_rule(e, c, [&] {
    c.context.messages.push_back({Payload::of(ItemChosen{index}), c.node});
    c.context.redraw = true;
  });
}

}  // namespace

bool apply_group_rule(Payload& payload, NodeContext& context, uint64_t& chosen) {
  return group_rule(payload, context, chosen);
}

bool apply_group_rule(Payload& payload, NodeContext& context, std::optional<uint64_t>& chosen) {
  return group_rule(payload, context, chosen);
}

// Gives 0 for the off end and 1 for the on end, easing out in between. At 0.07 of the 0.14 seconds
// q is 0.5 and e is 0.75, so the knob stands at 0.75 on its way on and at 0.25 on its way off. The
// clamps hold q within 0 to 1 when the clock is before the start or past the end.
float Toggle::knob_position() const {
  const float rest = on ? 1.0f : 0.0f;
  if (!anim_at) return rest;
  const double q = std::min(std::max(seconds_between(*anim_at, clock), 0.0) / kKnobSeconds, 1.0);
  const auto e = static_cast<float>(1 - (1 - q) * (1 - q));
  return on ? e : 1 - e;
}

void Toggle::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const float d = small ? 10.0f : 14.0f;
  const float inset = small ? 4.0f : 5.0f;
  // Inset, travel, knob and inset again add up to 5 + 16 + 14 + 5 = 40, or 4 + 14 + 10 + 4 = 32
  // when small; in a rectangle of that width the knob rests equally far from both ends.
  const float travel = small ? 14.0f : 16.0f;
  const Rect knob{r.x + inset + travel * knob_position(), r.y + (r.height - d) / 2, d, d};
  if (on) {
    fill(context, r, r.height / 2, state.disabled ? t[ThemeRole::FillDisabled] : t[ThemeRole::Accent]);
    fill(context, knob, d / 2, state.disabled ? t[ThemeRole::OnAccentDisabled] : t[ThemeRole::OnAccent]);
  } else {
    outline(context, r, r.height / 2, state.disabled ? t[ThemeRole::FillDisabled] : t[ThemeRole::ControlOutline], 1);
    fill(context, knob, d / 2, state.disabled ? t[ThemeRole::TextDisabled] : t[ThemeRole::ControlOutline]);
  }
  if (state.focus_ring) draw_focus_outline(context, r, r.height / 2 + 3);
}

bool Toggle::event(const WidgetEvent& e, NodeContext& c) {
  return click_rule(e, c, [&] {
    on = !on;
    // Start and clock get the same time, so the next paint shows the knob at the end it is
    // leaving. Without the request for ticks the clock would stand still and the knob would stay
    // there.
    anim_at = c.context.now;
    clock = c.context.now;
    c.context.ticks.push_back(c.node);
    c.context.redraw = true;
    c.context.messages.push_back({Payload::of(ToggleChanged{on}), c.node});
  });
}

// Answers true while the animation needs more ticks. The redraw is requested before the end is
// tested, so the last tick also paints the knob at rest.
bool Toggle::tick(MonoInstant now, NodeContext& c) {
  clock = now;
  if (!anim_at) return false;
  c.context.redraw = true;
  if (seconds_between(*anim_at, now) < kKnobSeconds) return true;
  anim_at.reset();
  return false;
}

void OptionItem::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  // The 2 px inset keeps the highlight off the outline that the group draws around its options.
  const Rect inner{r.x + 2, r.y + 2, std::max(r.width - 4, 0.0f), std::max(r.height - 4, 0.0f)};
  ThemeColor label_color = t[ThemeRole::TextSecondary];
  if (chosen && *chosen == index) {
    if (state.disabled) {
      fill(context, inner, 5, t[ThemeRole::HoverBg]);
      label_color = t[ThemeRole::TextDisabled];
    } else {
      fill(context, inner, 5, faded(t[ThemeRole::Accent], light_theme() ? 0.12f : 0.2f));
      label_color = t[ThemeRole::Accent];
    }
  } else {
    if (state.hovered) fill(context, inner, 5, t[ThemeRole::HoverBg]);
    if (state.disabled) label_color = t[ThemeRole::TextDisabled];
  }
  draw_text({.text = label, .line_limit = 1, .font = {.size = 14}, .align = TextAlign::Center}, context, r,
            label_color.color, label_color.alpha);
}

bool OptionItem::event(const WidgetEvent& e, NodeContext& c) { return post_item_chosen(e, c, index); }

// The 28 leaves 14 px on either side of the centred label.
Size OptionItem::measure(bool, float, TextMeasure& measure) {
  return {std::ceil(measure.text_width(label, {.size = 14}) + 28), 32};
}

void OptionGroup::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = ContainerLayout{.align_items = Align::Center, .direction = Direction::Row};
  for (uint64_t i = 0; i < options.size(); ++i) {
    OptionItem item;
    item.label = options[i];
    item.chosen = chosen;
    // The index is the position in options, which is also what the group's keys count in.
    item.index = i;
    add_fit_widget_node(tree, self, std::move(item));
  }
}

void OptionGroup::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  outline(context, r, 7, state.disabled ? t[ThemeRole::BorderDisabled] : t[ThemeRole::Border], 1);
  if (state.focus_ring) draw_focus_outline(context, r, 10);
}

bool OptionGroup::event(const WidgetEvent& e, NodeContext& c) {
  // A group without options has nothing to choose: no key is its own.
  if (!plain_key_down(e) || options.empty()) return false;
  const uint64_t last = options.size() - 1;
  // The stored index may lie past the last option; min brings it back. With three options and a
  // stored 5, Left gives min(4, 2) = 2 and Right gives min(6, 2) = 2.
  uint64_t next = *chosen;
  switch (e.chord.key) {
    case keys::kHome: next = 0; break;
    case keys::kEnd: next = last; break;
    case keys::kLeft: next = next > 0 ? std::min(next - 1, last) : 0; break;
    case keys::kRight: next = std::min(next + 1, last); break;
    default: return false;
  }
  // At an end of the group the arrow changes nothing and stays unhandled.
  if (next == *chosen) return false;
  *chosen = next;
  choose(c, next);
  return true;
}

bool OptionGroup::message(Payload& payload, NodeContext& c) { return apply_group_rule(payload, c, *chosen); }

void Swatch::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  fill(context, r, 6, fixed_color(colour, state.disabled ? 0.55f : 1.0f));
  ThemeColor edge = state.disabled ? t[ThemeRole::BorderDisabled] : t[ThemeRole::Border];
  // The chosen edge wins over the hover edge, so pointing at the chosen swatch does not hide its
  // mark.
  if (chosen && *chosen == index) {
    edge = state.disabled ? t[ThemeRole::FillDisabled] : t[ThemeRole::Accent];
  } else if (state.hovered) {
    edge = t[ThemeRole::TextSecondary];
  }
  outline(context, r, 6, edge, 2);
}

bool Swatch::event(const WidgetEvent& e, NodeContext& c) { return post_item_chosen(e, c, index); }

void SwatchGroup::mount(UiTree& tree, NodeId self) {
  node_at(tree, self).layout = ContainerLayout{.gap = 6, .align_items = Align::Center, .direction = Direction::Row};
  for (uint64_t i = 0; i < colours.size(); ++i) {
    Swatch swatch;
    swatch.chosen = chosen;
    swatch.index = i;
    swatch.colour = colours[i];
    add_fit_widget_node(tree, self, std::move(swatch));
  }
}

void SwatchGroup::paint(DrawContext& context, const Rect& r, const PaintState& state) {
  if (!state.focus_ring) return;
  // The group has the focus, so it draws the ring around the chosen swatch, or around the first
  // when none is chosen. The pitch of 30 is the swatch's 24 plus the gap of 6 set in mount; index
  // 2 puts the ring at 60. A new gap needs a new pitch.
  const auto s = static_cast<float>(chosen->value_or(0));
  draw_focus_outline(context, {r.x + kSwatchPitch * s, r.y, 24, 24}, 9);
}

bool SwatchGroup::event(const WidgetEvent& e, NodeContext& c) {
  if (!plain_key_down(e) || colours.empty()) return false;
  const uint64_t last = colours.size() - 1;
  const uint16_t key = e.chord.key;
  const bool backwards = key == keys::kLeft || key == keys::kUp;
  const bool forwards = key == keys::kRight || key == keys::kDown;
  if (!backwards && !forwards && key != keys::kHome && key != keys::kEnd) return false;
  uint64_t next = 0;
  if (!chosen->has_value()) {
    // From no choice, End, Left and Up enter at the last swatch, while Home, Right and Down enter
    // at the first.
    next = key == keys::kEnd || backwards ? last : 0;
  } else {
    const uint64_t at = std::min(**chosen, last);
    if (key == keys::kHome) next = 0;
    if (key == keys::kEnd) next = last;
    if (backwards) next = at > 0 ? at - 1 : 0;
    if (forwards) next = std::min(at + 1, last);
    // Compares with the stored index, not the clamped one, so an index past the end gets
    // corrected: with four swatches and a stored 9, Right writes 3. Unlike in OptionGroup, a key
    // without effect counts as handled here.
    if (next == **chosen) return true;
  }
  *chosen = next;
  choose(c, next);
  return true;
}

bool SwatchGroup::message(Payload& payload, NodeContext& c) { return apply_group_rule(payload, c, *chosen); }

NodeRef add_toggle(UiWindow& window, NodeId parent, Toggle toggle) {
  return add_widget_child(window, parent, std::move(toggle));
}

NodeRef add_option_group(UiWindow& window, NodeId parent, OptionGroup group) {
  return add_widget_child(window, parent, std::move(group));
}

NodeRef add_swatch_group(UiWindow& window, NodeId parent, SwatchGroup group) {
  return add_widget_child(window, parent, std::move(group));
}

}  // namespace velk::kit
