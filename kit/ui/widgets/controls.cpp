/*
 * Draws and drives a slider, an icon button that opens a menu, and a field of keycaps. The slider
 * reads `position` but never writes it: pointer and key input become `SliderPreview` and
 * `SliderCommit` messages, and the owner must store a committed value for the knob to stay there.
 * One pair of functions maps positions to x and back, so painting and pointer input agree,
 * `reversed` included. A menu choice comes back later as a `MenuReplyValue` event, which the
 * button posts on as `MenuItemChosen`.
 */
#include "kit/ui/widgets/controls.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "kit/core/event_handlers.h"
#include "kit/core/menu.h"
#include "kit/ui/draw_context.h"
#include "kit/ui/keycaps.h"
#include "kit/ui/theme.h"
#include "kit/ui/widgets/buttons.h"
#include "kit/ui/widgets/paint_rules.h"

namespace velk::kit {
namespace {

void send(NodeContext& context, Payload payload) { context.context.messages.push_back({std::move(payload), context.node}); }

// Moves `from` by `step` within 0 .. `last` without wrapping. With `last` 9, 7 stepped by 5 gives
// 9, since 9 - 7 is less than 5, and 2 stepped by -5 gives 0. A `from` already beyond `last` is
// brought back to `last` or below.
uint64_t saturating_step(uint64_t from, int64_t step, uint64_t last) {
  if (step < 0) {
    // Adding 1 before the negation keeps it in range even for INT64_MIN, whose plain negation
    // would overflow.
    const auto down = static_cast<uint64_t>(-(step + 1)) + 1;
    return from < down ? 0 : std::min(from - down, last);
  }
  const auto up = static_cast<uint64_t>(step);
  return from > last || last - from < up ? last : from + up;
}

bool slider_key(Slider& s, const KeyChord& k, NodeContext& context) {
  // A chord with a modifier, or a key while the thumb is held, is not the slider's.
  if (k.ctrl || k.alt || k.shift || k.cmd || s.dragging) return false;
  // With no positions there is nothing to choose.
  if (s.count == 0) return false;
  const uint64_t last = s.count - 1;
  // Held to 1 .. INT64_MAX so that the cast keeps the value and `-page` below can't overflow.
  const auto page = static_cast<int64_t>(std::min<uint64_t>(std::max<uint64_t>(s.page, 1), INT64_MAX));
  // Reversal swaps Left and Right alone; the other keys go by position number, whichever way the
  // slider is drawn.
  const int64_t along = s.reversed ? -1 : 1;
  uint64_t next = s.position;
  switch (k.key) {
    case kKeyPageUp: next = saturating_step(s.position, page, last); break;
    case kKeyPageDown: next = saturating_step(s.position, -page, last); break;
    case kKeyUp: next = saturating_step(s.position, 1, last); break;
    case kKeyDown: next = saturating_step(s.position, -1, last); break;
    case kKeyLeft: next = saturating_step(s.position, -along, last); break;
    case kKeyRight: next = saturating_step(s.position, along, last); break;
    case kKeyHome: next = 0; break;
    case kKeyEnd: next = last; break;
    default: return false;
  }
  // At an end the key is still consumed, but with nothing changed no commit is posted.
  if (next != s.position) send(context, Payload::of(SliderCommit{next}));
  return true;
}

void open_menu(IconMenuButton& b, NodeContext& context, bool from_keyboard) {
  context.context.redraw = true;
  std::vector<MenuEntry> entries;
  const auto listed = [](const std::vector<uint64_t>& list, uint64_t i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  };
  for (uint64_t i = 0; i < b.items.size(); ++i) {
    if (i > 0 && listed(b.separators, i)) entries.push_back(MenuEntry::separator());
    // The entry carries the item's index because separators make its place in `entries` differ
    // from its place in `items`.
    MenuEntry entry = MenuEntry::item(b.items[i], {}, static_cast<uint32_t>(i), !listed(b.disabled, i));
    // `checked` may be shorter than `items`; items past its end get no mark.
    if (i < b.checked.size() && b.checked[i]) entry.mark = MenuEntry::Mark::Check;
    entries.push_back(std::move(entry));
  }
  const Rect& r = context.rect;
  request_context_menu(context, b.title, std::move(entries), r.x, r.y + r.height + 4, from_keyboard);
}

}  // namespace

// With 5 positions over a width of 120, position 1 lies at 0.25, so 30 from the left edge, or 90
// when reversed. Fewer than two positions would divide by zero or wrap, so the fraction is then 0:
// the left edge, or the right one when reversed.
float slider_x(const Slider& s, const Rect& r, uint64_t p) {
  float f = s.count < 2 ? 0 : static_cast<float>(static_cast<double>(p) / static_cast<double>(s.count - 1));
  if (s.reversed) f = 1 - f;
  return r.x + r.width * f;
}

// The inverse of `slider_x`, rounded to the nearest position. With 5 positions over a width of
// 120, a pointer 40 in gives 0.33 * 4 = 1.33, so position 1; reversed, 0.67 * 4 = 2.67 gives 3. A
// pointer outside the rect counts as at the nearer end, and the minimum width of 1 keeps an empty
// rect from dividing by zero.
uint64_t slider_position_at(const Slider& s, const Rect& r, float x) {
  if (s.count == 0) return 0;
  float f = std::clamp((x - r.x) / std::max(r.width, 1.0f), 0.0f, 1.0f);
  if (s.reversed) f = 1 - f;
  const double p = std::round(static_cast<double>(f) * static_cast<double>(s.count - 1));
  return std::min(static_cast<uint64_t>(p), s.count - 1);
}

bool Slider::event(const WidgetEvent& e, NodeContext& context) {
  switch (e.kind) {
    case WidgetEventKind::HoverEnter:
    case WidgetEventKind::HoverLeave:
      // The knob is drawn larger while hovered, so entering and leaving both need a repaint; the
      // event itself is left unconsumed.
      context.context.redraw = true;
      return false;
    case WidgetEventKind::PointerDown:
      if (e.button != 0) return false;
      dragging = true;
      drag_position = slider_position_at(*this, context.rect, e.x);
      send(context, Payload::of(SliderPreview{drag_position}));
      return true;
    case WidgetEventKind::PointerMove: {
      if (!dragging) return false;
      const uint64_t p = slider_position_at(*this, context.rect, e.x);
      // Moves that stay within one position are consumed without a message, so previews follow
      // changes of position, not pointer events.
      if (p != drag_position) {
        drag_position = p;
        send(context, Payload::of(SliderPreview{p}));
      }
      return true;
    }
    case WidgetEventKind::PointerUp:
      if (!dragging || e.button != 0) return false;
      // With the flag cleared, a `CaptureLost` that follows the release fails its own test below,
      // and the drag ends in a single commit.
      dragging = false;
      send(context, Payload::of(SliderCommit{drag_position}));
      return true;
    case WidgetEventKind::CaptureLost:
      if (!dragging) return false;
      dragging = false;
      // The drag never touched `position`, so the knob falls back to it; the empty commit tells
      // the owner to drop what it previewed.
      send(context, Payload::of(SliderCommit{std::nullopt}));
      return true;
    case WidgetEventKind::Key:
      if (!e.down) return false;
      return slider_key(*this, e.chord, context);
    default:
      return false;
  }
}

void Slider::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const bool light = light_theme();
  const bool off = state.disabled != 0;
  const float factor = off ? 0.36f : 1;
  const ThemeColor text = t[ThemeRole::Text];
  const ThemeColor accent = off ? t[ThemeRole::FillDisabled] : t[ThemeRole::Accent];
  const Rect track{r.x, r.y + 7, r.width, 4};
  if (off) fill(c, track, 2, t[ThemeRole::FillDisabled]);
  else draw_fill(c, track, 2, text.color, text.alpha * 0.22f);
  // During a drag the knob follows the pointer's position, as the committed one stays put until
  // the owner changes it.
  const uint64_t shown = dragging ? drag_position : position;
  const float knob_x = slider_x(*this, r, shown);
  // The accent runs from the end where position 0 lies up to the knob, so a reversed slider fills
  // from the right.
  const Rect filled = reversed ? Rect{knob_x, track.y, r.x + r.width - knob_x, 4} : Rect{r.x, track.y, knob_x - r.x, 4};
  fill(c, filled, 2, accent);
  const uint32_t amber = off ? text.color : light ? 0xC79115 : 0xF0C45C;
  for (uint64_t m : marks) draw_fill(c, {slider_x(*this, r, m) - 1, r.y + 4, 2, 10}, 1, amber, factor);
  const float radius = dragging || state.hovered ? 8 : 6.5f;
  const uint32_t knob = off ? (light ? 0xA9A9AD : 0x66666B) : text.color;
  // Track, marks and knob all centre on y + 9, half the measured height of 18. At either end the
  // knob's centre lies on the rect's edge, so half of it reaches outside.
  draw_fill(c, {knob_x - radius, r.y + 9 - radius, radius * 2, radius * 2}, radius, knob, off ? 1 : text.alpha);
  if (state.focus_ring) {
    const float ring = radius + 3;
    outline(c, {knob_x - ring, r.y + 9 - ring, ring * 2, ring * 2}, ring, t[ThemeRole::Accent], 2);
  }
}

bool IconMenuButton::event(const WidgetEvent& e, NodeContext& context) {
  if (e.kind == WidgetEventKind::MenuReplyValue) {
    send(context, Payload::of(MenuItemChosen{e.value}));
    return true;
  }
  // Taken from the event that triggers the click, so the menu request can tell a key from a
  // pointer.
  const bool by_key = e.kind == WidgetEventKind::Key;
  return click_rule(e, context, [&] { open_menu(*this, context, by_key); });
}

void IconMenuButton::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const bool off = state.disabled != 0;
  const float factor = off ? 0.36f : 1;
  ThemeColor icon_color = t[ThemeRole::Text];
  if (flat) {
    if (state.hovered) fill(c, r, 6, t[ThemeRole::HoverBg]);
    else if (!off) icon_color = t[ThemeRole::TextSecondary];
  } else {
    fill(c, r, 6, state.hovered ? t[ThemeRole::HoverBg] : off ? t[ThemeRole::ControlBgDisabled] : t[ThemeRole::ControlBg]);
    outline(c, r, 6, off ? t[ThemeRole::BorderDisabled] : t[ThemeRole::Border], 1);
  }
  const float size = snapped_icon_size(16, c.device_scale());
  draw_icon(c, icon, r.x + (r.width - size) / 2, r.y + (r.height - size) / 2, size, icon_color.color,
            icon_color.alpha * factor, 1.4f);
  if (state.focus_ring) draw_focus_outline(c, r, 9);
}

Size KeyChordField::measure(bool, float, TextMeasure& m) {
  // The 6 added to the keycaps' width is the 3 that `paint` leaves before them plus the same
  // after; the lock's room comes on top.
  const float lock = locked ? (chord.twice ? 22.0f : 20.0f) : 0.0f;
  return {std::ceil(measure_chord_keycaps(m, chord) + 6 + lock), 28};
}

void KeyChordField::paint(DrawContext& c, const Rect& r, const PaintState& state) {
  const ThemeColors& t = theme_colors();
  const bool off = state.disabled != 0;
  outline(c, r, 6, off ? t[ThemeRole::BorderDisabled] : t[ThemeRole::Border], 1);
  // The keycaps are drawn from a palette passed in, so the disabled look is made by replacing
  // entries in a copy; the shared theme stays as it is.
  ThemeColors colors = t;
  if (off) {
    colors.entries[static_cast<size_t>(ThemeRole::KeycapBorder)] = t[ThemeRole::BorderDisabled];
    colors.entries[static_cast<size_t>(ThemeRole::KeycapBg)] = t[ThemeRole::ControlBgDisabled];
    colors.entries[static_cast<size_t>(ThemeRole::Accent)] = t[ThemeRole::FillDisabled];
    colors.entries[static_cast<size_t>(ThemeRole::Text)] = {t[ThemeRole::Text].color, 0.36f};
    colors.entries[static_cast<size_t>(ThemeRole::TextSecondary)] = {t[ThemeRole::Text].color, 0.36f};
  }
  draw_key_chord(c, chord, r.x + 3, r.y + r.height / 2 - 11, colors);
  if (locked) {
    const float size = snapped_icon_size(14, c.device_scale());
    // Read from the copy, so the lock dims along with the keycaps.
    const ThemeColor muted = colors[ThemeRole::TextSecondary];
    draw_icon(c, Icon::Lock, r.x + r.width - 14 - size / 2, r.y + r.height / 2 - size / 2, size, muted.color,
              muted.alpha, 1.3f);
  }
}

}  // namespace velk::kit
