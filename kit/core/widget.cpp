// Event classes, keys that type text, and the clean-up of requests whose
// node went away before they were applied.
#include "kit/core/widget.h"

#include <algorithm>

#include "kit/core/ui_tree.h"

namespace velk::kit {

// A kind missing from this list falls to the default and reaches only its target, so a new event
// kind that should bubble must be added here.
bool is_path_event(WidgetEventKind kind) {
  switch (kind) {
    case WidgetEventKind::PointerDown:
    case WidgetEventKind::PointerMove:
    case WidgetEventKind::PointerUp:
    case WidgetEventKind::Click:
    case WidgetEventKind::Wheel:
    case WidgetEventKind::Key:
    case WidgetEventKind::Text:
    case WidgetEventKind::ContextMenu:
    case WidgetEventKind::AccessKey:
      return true;
    default:
      return false;
  }
}

// Wheel and ContextMenu can carry a position too, yet they do not count as pointer events here.
bool is_pointer_event(WidgetEventKind kind) {
  return kind == WidgetEventKind::PointerDown || kind == WidgetEventKind::PointerMove ||
         kind == WidgetEventKind::PointerUp || kind == WidgetEventKind::Click;
}

bool reaches_disabled(const WidgetEvent& event) {
  switch (event.kind) {
    case WidgetEventKind::FocusLost:
    case WidgetEventKind::LayerClosed:
    case WidgetEventKind::CaptureLost:
      return true;
    case WidgetEventKind::MenuMode:
      // Only the end of menu mode passes: active 0 gives true, active 1 gives false.
      return event.active == 0;
    default:
      return false;
  }
}

bool is_text_key(const KeyChord& key) {
  if (key.ctrl || key.alt || key.cmd) return false;
  const uint16_t k = key.key;
  // The ranges have gaps: 0x41 passes, while 0x5B lies between 0x5A and 0x60 and fails.
  return k == 0x20 || (k >= 0x30 && k <= 0x39) || (k >= 0x41 && k <= 0x5A) || (k >= 0x60 && k <= 0x6F) ||
         (k >= 0xBA && k <= 0xC0) || (k >= 0xDB && k <= 0xDF) || k == 0xE2;
}

void drop_dead_requests(EventContext& c, const UiTree& tree) {
  auto dead = [&](NodeId id) { return !node_live(tree, id); };
  auto by_node = [&](const auto& entry) { return dead(entry.node); };
  // Losing the owner does not cancel the request; it goes on without one.
  auto owner_or_none = [&](std::optional<NodeId>& owner) {
    if (owner && dead(*owner)) owner.reset();
  };
  // Requests for dead nodes go first, so the owner pass checks only the entries that stay.
  // Requests that name no node, such as clipboard_text, caret and redraw, are left alone.
  std::erase_if(c.layers, by_node);
  for (auto& r : c.layers) owner_or_none(r.owner);
  std::erase_if(c.dropdowns, by_node);
  for (auto& r : c.dropdowns) owner_or_none(r.owner);
  std::erase_if(c.dirty, dead);
  std::erase_if(c.ticks, dead);
  std::erase_if(c.timed_ticks, by_node);
  std::erase_if(c.scroll_offsets, by_node);
  std::erase_if(c.scroll_axes, by_node);
  std::erase_if(c.messages, [&](const EventContext::PostedMessage& m) { return dead(m.target); });
  std::erase_if(c.updates, by_node);
  std::erase_if(c.scroll_into_view, by_node);
  std::erase_if(c.paint_offsets, by_node);
  std::erase_if(c.visibility, by_node);
  std::erase_if(c.raise, by_node);
  if (c.menu && dead(c.menu->node)) c.menu.reset();
  if (c.paste && dead(*c.paste)) c.paste.reset();
  // A focus request without a node means clearing the focus, so it must survive; only one naming a
  // dead node is dropped.
  if (c.focus && c.focus->node && dead(*c.focus->node)) c.focus.reset();
}

}  // namespace velk::kit
