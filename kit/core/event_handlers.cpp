/*
 * Decides what pointer and key events mean for a pressable widget, and where Page Up and Page Down
 * land in a list. press_outcome only classifies an event; press_activation acts on the result by
 * posting a message, and reports whether the event was taken. page_step_row finds the current row
 * and hands over to page_down or page_up, which mirror each other, change no state and return a
 * target id.
 */
#include "kit/core/event_handlers.h"

#include <optional>
#include <string>
#include <utility>

namespace velk::kit {
namespace {

// Ctrl, Alt and Cmd count whether the chord or the event's modifiers carry them.
bool no_command_modifier(const WidgetEvent& event) {
  const KeyChord& c = event.chord;
  const Modifiers& m = event.modifiers;
  return !(c.ctrl || c.alt || c.cmd || m.ctrl || m.alt || m.cmd);
}

void post_activated(NodeContext& context) {
  context.context.messages.push_back({Payload::of(Activated{}), context.node});
  context.context.redraw = true;
}

// A row lies inside the viewport, half a pixel of slack on either edge.
bool fully_visible(const PageRow& row, float top, float bottom) {
  return row.top >= top - 0.5f && row.bottom <= bottom + 0.5f;
}

// Weighs two candidates: a is the lowest fully visible row if it lies below the current one, b the
// furthest row that still ends within one viewport height of the current row's top. With 20-pixel
// rows, a viewport from 0 to 100 and row 0 current, a is row 4. From row 4 with the same viewport
// a is empty, so b applies: its limit is 80 + 100 + 0.5, and row 8 ends at 180.
PageStep page_down(std::span<const PageRow> rows, size_t current, float top, float bottom) {
  const float height = bottom - top;
  std::optional<size_t> a;
  for (size_t i = rows.size(); i-- > 0;) {
    if (fully_visible(rows[i], top, bottom)) {
      if (rows[i].id > rows[current].id) a = i;
      break;
    }
  }
  std::optional<size_t> b;
  const float limit = rows[current].top + height + 0.5f;
  for (size_t i = current + 1; i < rows.size() && rows[i].bottom <= limit; ++i) b = i;
  if (a) return {true, rows[*a].id};
  if (b) return {true, rows[*b].id};
  // When the next row is too tall for either candidate, a step of one row keeps the key from
  // getting stuck.
  if (current + 1 < rows.size()) return {true, rows[current + 1].id};
  return {true, rows[current].id};
}

// Measures from the current row's bottom upward: b is the furthest row whose top still lies within
// one viewport height.
PageStep page_up(std::span<const PageRow> rows, size_t current, float top, float bottom) {
  const float height = bottom - top;
  std::optional<size_t> a;
  for (size_t i = 0; i < rows.size(); ++i) {
    if (fully_visible(rows[i], top, bottom)) {
      if (rows[i].id < rows[current].id) a = i;
      break;
    }
  }
  std::optional<size_t> b;
  const float limit = rows[current].bottom - height - 0.5f;
  for (size_t i = current; i-- > 0 && rows[i].top >= limit;) b = i;
  if (a) return {true, rows[*a].id};
  if (b) return {true, rows[*b].id};
  if (current > 0) return {true, rows[current - 1].id};
  return {true, rows[current].id};
}

}  // namespace

TypeId activated_type_id() { return type_id_of<Activated>(); }

bool is_plain_key(const WidgetEvent& event, uint16_t key) {
  return event.kind == WidgetEventKind::Key && event.chord.key == key && no_command_modifier(event);
}

PressOutcome press_outcome(const WidgetEvent& event, const NodeContext& context) {
  using enum PressOutcome;
  if (!(context.target == context.node)) return NotHandled;
  switch (event.kind) {
    case WidgetEventKind::PointerDown:
      return event.button == 0 ? Handled : NotHandled;
    case WidgetEventKind::Click:
      return Activate;
    case WidgetEventKind::Key:
      // A held Enter repeats: the repeats are taken but do not activate again, and its release
      // matches neither test and is not handled.
      if (is_plain_key(event, kKeyEnter) && event.down) return event.repeat ? Handled : Activate;
      if (is_plain_key(event, kKeySpace)) return event.down ? Handled : Activate;
      return NotHandled;
    default:
      return NotHandled;
  }
}

bool press_activation(const WidgetEvent& event, NodeContext& context) {
  const PressOutcome outcome = press_outcome(event, context);
  if (outcome == PressOutcome::Activate) post_activated(context);
  return outcome != PressOutcome::NotHandled;
}

void request_context_menu(NodeContext& context, std::string_view title, std::vector<MenuEntry> entries, float x,
                          float y, bool from_keyboard) {
  context.context.menu = MenuRequest{.node = context.node,
                                     .title = std::string(title),
                                     .items = std::move(entries),
                                     .x = x,
                                     .y = y,
                                     .from_keyboard = from_keyboard};
}

PageStep page_step_row(std::span<const PageRow> rows, uint64_t current, int direction, float top, float bottom) {
  size_t at = 0;
  while (at < rows.size() && rows[at].id != current) ++at;
  if (at == rows.size()) return {false, current};
  // A direction of 0 or below pages up.
  return direction > 0 ? page_down(rows, at, top, bottom) : page_up(rows, at, top, bottom);
}

}  // namespace velk::kit
