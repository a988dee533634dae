/*
 * Turns keys, typed characters and Alt+character input into widget events and focus moves. A key
 * is offered in turn to the menu handler, to the menu bar while menu mode is on, and to the
 * focused node; only a key-down that none of them consumed reaches the focus keys and layer
 * closing. A character goes to the menu bar or, failing that, to the focused node. The steps share
 * the window and its tree, so each one sees the menu mode and focus that the one before it left.
 */
#include "kit/core/ui_keyboard.h"

#include <string>

#include "kit/core/ui_input.h"
#include "kit/core/utf.h"

namespace velk::kit {
namespace {

constexpr float kFocusMargin = 12;

enum : uint16_t {
  kTab = 9,
  kEsc = 27,
  kEnd = 35,
  kHome = 36,
  kLeft = 37,
  kUp = 38,
  kRight = 39,
  kDown = 40,
  kAlt = 18,
  kF10 = 121,
};

// Home and End pass one large step and leave it to move_focus_in_scope to clamp it to the list.
std::optional<int64_t> scope_step(uint16_t key) {
  switch (key) {
    case kEnd:
      return kFocusStepToEnd;
    case kHome:
      return -kFocusStepToEnd;
    case kLeft:
    case kUp:
      return -1;
    case kRight:
    case kDown:
      return 1;
    default:
      return std::nullopt;
  }
}

// A keyboard focus move: the ring shows and the new focus is scrolled to.
void announce_focus_move(UiWindow& window, const FocusChange& change, EventContext& context) {
  if (change.to) scroll_focus_into_view(window.tree, *change.to);
  deliver_focus_change(window, change.from, change.to, context);
  context.redraw = true;
}

bool is_control_code(uint32_t code) { return code < 32 || (code >= 127 && code <= 159); }
// Surrogate halves, D800 to DFFF, are not characters on their own and have no UTF-8 form.
bool is_scalar_value(uint32_t code) { return code <= 0x10FFFF && (code < 0xD800 || code > 0xDFFF); }

}  // namespace

std::optional<NodeId> menu_mode_target(UiWindow& window) {
  if (window.menu_mode && window.tree.menu_bar && node_live(window.tree, *window.tree.menu_bar)) {
    return window.tree.menu_bar;
  }
  // Also reached when the mode was already off, where clearing it changes nothing.
  window.menu_mode = 0;
  return std::nullopt;
}

void scroll_focus_into_view(UiTree& tree, NodeId node) {
  const Rect r = node_at(tree, node).rect;
  scroll_into_view(tree, node, Rect{0, 0, r.width, r.height}, kFocusMargin);
}

bool dispatch_key(UiWindow& window, KeyChord chord, bool down, bool repeat, Modifiers modifiers,
                  EventContext& context) {
  UiTree& tree = window.tree;
  if (handle_menu_key(window, chord.key, down, repeat, modifiers, context)) return true;
  const WidgetEvent event = WidgetEvent::key(chord, down, repeat);
  if (const std::optional<NodeId> bar = menu_mode_target(window)) {
    if (deliver_event(tree, *bar, event, context)) return true;
    // An unconsumed key-down ends menu mode and still goes on to the focused node below; F10 and
    // Alt leave the mode on here.
    if (down && chord.key != kF10 && chord.key != kAlt) end_menu_mode(window, context, false);
  }
  if (tree.focused) {
    const bool consumed = deliver_event(tree, *tree.focused, event, context);
    // A key-up ends here either way, so the focus keys act on presses only.
    if (!down || consumed) return consumed;
  } else if (!down) {
    return false;
  }

  const bool no_command = !chord.ctrl && !chord.alt && !chord.cmd;
  // Shift does not count as a command. An arrow that cannot move, at the end of the list or
  // outside a scope, falls to the last line, not to the Tab and Esc branches.
  if (const std::optional<int64_t> step = scope_step(chord.key); step && no_command) {
    if (const std::optional<FocusChange> change = move_focus_in_scope(tree, *step)) {
      window.focus_ring_visible = 1;
      announce_focus_move(window, *change, context);
      return true;
    }
  } else if (chord.key == kTab && !chord.ctrl && !chord.alt) {
    window.focus_ring_visible = 1;
    if (const std::optional<FocusChange> change = focus_next(tree, chord.shift != 0)) {
      announce_focus_move(window, *change, context);
    }
    // Tab is handled even with nothing to focus, and the ring it switched on still needs drawing.
    context.redraw = true;
    return true;
  } else if (chord.key == kEsc && !tree.layers.empty()) {
    const NodeId top = tree.layers.back();
    close_layer(tree, top);
    announce_closed_layers(window, {top}, context);
    return true;
  }
  // Nothing here consumed the key, yet a text key counts as handled while the focused widget
  // accepts text.
  return is_text_key(chord) && text_input_target(window).has_value();
}

bool dispatch_char(UiWindow& window, uint32_t code, EventContext& context) {
  std::optional<NodeId> target = menu_mode_target(window);
  if (!target) target = window.tree.focused;
  if (!target || is_control_code(code) || !is_scalar_value(code)) return false;
  std::string text;
  append_utf8(text, static_cast<char32_t>(code));
  return deliver_event(window.tree, *target, WidgetEvent::with_text(WidgetEventKind::Text, std::move(text)), context);
}

bool dispatch_sys_char(UiWindow& window, uint32_t code, EventContext& context) {
  if (const std::optional<NodeId> node = find_access_key_node(window.tree, static_cast<char32_t>(code))) {
    // The delivery's answer is ignored: finding a node is enough to count as handled.
    deliver_event(window.tree, *node, WidgetEvent::simple(WidgetEventKind::AccessKey), context);
    context.redraw = true;
    return true;
  }
  return code != ' ';  // Alt+Space opens the system menu
}

}  // namespace velk::kit
