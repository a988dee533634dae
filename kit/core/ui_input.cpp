/*
 * Turns the host's input events into widget events and changes of window state. dispatch_input
 * takes one event, unwraps it if it came through a popup, and lets a Dispatch object route it by
 * kind; pointer events are first brought into tree coordinates. The handlers update the tree and
 * send events along node paths, all sharing one EventContext that gathers requests and the need to
 * redraw. Afterwards dispatch_input applies those requests, refreshes the hover, delivers node
 * messages and brings tooltip, popups and IME state up to date, in that order.
 */
#include "kit/core/ui_input.h"

#include "kit/core/secret.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "kit/core/ui_keyboard.h"

namespace velk::kit {
namespace {

struct Point {
  float x = 0;
  float y = 0;
};

// An embedded window only shifts by its origin; otherwise the content zoom is divided out, so at
// zoom 2 the host point (200, 100) becomes (100, 50).
Point to_tree(const UiWindow& window, float x, float y) {
  if (window.embedding_origin) return {x - window.embedding_origin->first, y - window.embedding_origin->second};
  return {x / window.content_zoom, y / window.content_zoom};
}

// For events whose outcome does not matter to the caller: whether a widget handled them is
// dropped.
void send(UiWindow& window, NodeId node, const WidgetEvent& event, EventContext& context) {
  deliver_event(window.tree, node, event, context);
}

void refresh_work_area(UiWindow& window) {
  std::optional<Rect> area = window.host ? window.host->monitor_work_area(window.ui_scale) : std::nullopt;
  // Brings the area into the coordinates to_tree produces for an embedded window. Without a host
  // the area is stored as empty.
  if (area && window.embedding_origin) {
    area->x -= window.embedding_origin->first;
    area->y -= window.embedding_origin->second;
  }
  window.tree.work_area = area;
}

bool place_ime_window(UiWindow& window) {
  if (!window.caret || !window.host) return false;
  window.host->set_composition_position(with_embedding_origin(window, *window.caret), window.ui_scale);
  return true;
}

// Answers of the host's menu: the kind of reply picks the event.
WidgetEvent menu_reply_event(const InputEvent& e) {
  switch (e.reply) {
    case 0:
      return WidgetEvent{.kind = WidgetEventKind::MenuReplyValue, .value = e.reply_value};
    case 1:
      return WidgetEvent{.kind = WidgetEventKind::MenuReplyEmpty};
    case 2:
      return WidgetEvent{.kind = WidgetEventKind::MenuReplyOptional, .present = e.reply_value != 0,
                         .value = static_cast<uint32_t>(e.wide)};
    default:
      // Two 32-bit values packed in one: a `wide` of 0x0000000200000005 gives value 5 and high 2.
      return WidgetEvent{.kind = WidgetEventKind::MenuReplyPair, .value = static_cast<uint32_t>(e.wide),
                         .high = static_cast<uint32_t>(e.wide >> 32)};
  }
}

// The state for handling a single event. It holds references to the window and context, so it must
// not outlive the dispatch_input call that builds it. Each handler's result says whether the event
// counts as handled.
struct Dispatch {
  UiWindow& window;
  EventContext& context;
  Modifiers modifiers;
  uint8_t system_key = 0;
  bool from_popup = false;

  UiTree& tree() { return window.tree; }

  bool pointer_move(const InputEvent& e) {
    const Point p = to_tree(window, e.x, e.y);
    const PointerOutcome out = move_pointer(tree(), p.x, p.y);
    deliver_hover_change(window, out.hover, context);
    if (out.hover.left || out.hover.entered) context.redraw = true;
    // A captured node receives the moves wherever the pointer is. The choice is made after the
    // hover events were delivered, so it follows what their handlers left in the tree.
    if (const auto to = tree().captured ? tree().captured : tree().hovered) {
      send(window, *to, WidgetEvent::pointer(WidgetEventKind::PointerMove, p.x, p.y, modifiers), context);
    }
    return true;
  }

  // The capture is left alone, so a drag can go on outside the window. The hovered node is cleared
  // before it is told, so its handler already sees the new state.
  bool pointer_leave() {
    tree().pointer_inside = false;
    const std::optional<NodeId> left = std::exchange(tree().hovered, std::nullopt);
    deliver_hover_change(window, HoverChange{.left = left}, context);
    if (left) context.redraw = true;
    return true;
  }

  bool primary_down(const InputEvent& e) {
    end_menu_mode(window, context);
    const Point p = to_tree(window, e.x, e.y);
    const PointerOutcome out = press_at(tree(), p.x, p.y);
    window.focus_ring_visible = 0;
    if (auto& c = window.tooltip_candidate) c->state = TooltipCandidate::State::Dismissed;
    announce_closed_layers(window, out.closed_layers, context);
    deliver_hover_change(window, out.hover, context);
    if (out.target) {
      // A press that came through a popup does not take the host's capture for this window; the
      // flag lets primary_up give back just what was taken here.
      if (!from_popup) {
        window.host_capture_held = 1;
        if (window.host) window.host->set_capture(true);
      }
      // Focus is announced before the press, so the pressed widget handles PointerDown with the
      // focus change behind it.
      if (out.focus) deliver_focus_change(window, out.focus->from, out.focus->to, context);
      send(window, *out.target, WidgetEvent::pointer_down(p.x, p.y, e.clicks, 0, modifiers), context);
    }
    context.redraw = true;
    return true;
  }

  // Other buttons neither capture the pointer nor move the focus here, and their click count is
  // fixed at 1. A press that hits no node is reported as unhandled.
  bool other_down(const InputEvent& e) {
    end_menu_mode(window, context);
    const Point p = to_tree(window, e.x, e.y);
    dismiss_layers_at_point(window, p.x, p.y, context);
    const std::optional<NodeId> hit = hit_test_nodes(tree(), p.x, p.y);
    if (hit) send(window, *hit, WidgetEvent::pointer_down(p.x, p.y, 1, e.button, modifiers), context);
    return hit.has_value();
  }

  bool primary_up(const InputEvent& e) {
    // Read before the capture is reset below; it names the node that gets PointerUp and perhaps
    // Click.
    const std::optional<NodeId> pressed = tree().captured;
    if (std::exchange(window.host_capture_held, 0) && window.host) window.host->set_capture(false);
    const Point p = to_tree(window, e.x, e.y);
    // The release: capture ends; a click needs the pointer over the pressed node.
    tree().pointer_inside = true;
    tree().pointer_x = p.x;
    tree().pointer_y = p.y;
    tree().captured.reset();
    const std::optional<NodeId> hit = hit_test_nodes(tree(), p.x, p.y);
    // Releasing over a child of the pressed node still clicks, such as a label inside a button.
    // Over a sibling, the pressed node gets PointerUp alone.
    const bool click = pressed && hit && in_subtree(tree(), *hit, *pressed);
    HoverChange hover{.x = p.x, .y = p.y};
    // The tree takes the new hover now, but it is announced after PointerUp and Click, so those
    // handlers run first.
    if (hit != tree().hovered) {
      hover.left = tree().hovered;
      hover.entered = hit;
      tree().hovered = hit;
    }
    if (pressed) {
      WidgetEvent up = WidgetEvent::pointer(WidgetEventKind::PointerUp, p.x, p.y, modifiers);
      send(window, *pressed, up, context);
      // If the PointerUp handler removed the node, deliver_event finds it dead and no click
      // arrives.
      if (click) send(window, *pressed, WidgetEvent::pointer(WidgetEventKind::Click, p.x, p.y, modifiers), context);
    }
    deliver_hover_change(window, hover, context);
    context.redraw = true;
    return true;
  }

  // Without a capture for these buttons, the release goes to the node under the pointer, which
  // need not be the one that got the press.
  bool other_up(const InputEvent& e) {
    const Point p = to_tree(window, e.x, e.y);
    const std::optional<NodeId> hit = hit_test_nodes(tree(), p.x, p.y);
    if (hit) {
      WidgetEvent up = WidgetEvent::pointer(WidgetEventKind::PointerUp, p.x, p.y, modifiers);
      up.button = e.button;
      send(window, *hit, up, context);
    }
    return hit.has_value();
  }

  bool lost(InputKind kind) {
    // The host has already taken its capture back, so primary_up must not release it again.
    if (kind == InputKind::HostCaptureLost) window.host_capture_held = 0;
    // Emptied before CaptureLost is sent, so the handler sees no capture and a second loss event
    // finds nothing to report.
    if (const std::optional<NodeId> held = std::exchange(tree().captured, std::nullopt)) {
      send(window, *held, WidgetEvent::simple(WidgetEventKind::CaptureLost), context);
      context.redraw = true;
    }
    // Losing the window's focus also ends what depends on it: access keys, menu mode and open
    // layers.
    if (kind == InputKind::WindowFocusLost) {
      window.access_keys_shown = 0;
      window.menu_key_armed = 0;
      end_menu_mode(window, context, false);
      announce_closed_layers(window, close_all_layers(tree()), context);
    }
    return false;
  }

  bool wheel(const InputEvent& e) {
    float dx = e.dx, dy = e.dy;
    // Shift turns a vertical wheel sideways: dx 0 and dy 48 become dx 48 and dy 0. A wheel that
    // reports a horizontal part is left as it is.
    if (dx == 0 && modifiers.shift) std::swap(dx, dy);
    const Point p = to_tree(window, e.x, e.y);
    WidgetEvent w = WidgetEvent::wheel(p.x, p.y, dx, dy, modifiers);
    w.whole = e.whole;
    dismiss_layers_at_point(window, p.x, p.y, context);
    // Tested after the layers were dismissed, so the wheel goes to what is left in the tree.
    const std::optional<NodeId> hit = hit_test_nodes(tree(), p.x, p.y);
    const bool consumed = hit && deliver_event(tree(), *hit, w, context);
    // Plain scrolling is the fallback for when no widget on the path consumed the wheel.
    if (!consumed && scroll_under_pointer(tree(), p.x, p.y, dx, dy)) context.redraw = true;
    return true;
  }

  bool ime(InputEvent& e) {
    const std::optional<NodeId> target = text_input_target(window);
    // Unhandled when the focused widget takes no text, or nothing has the focus.
    if (!target) return false;
    switch (e.kind) {
      case InputKind::ImeStart:
        place_ime_window(window);
        return true;
      case InputKind::ImeReconvert:
        send(window, *target, WidgetEvent{.kind = WidgetEventKind::Reconvert, .start = e.start, .end = e.end}, context);
        break;
      case InputKind::ImeComposition: {
        // The texts are wiped after use, like every text a field may keep secret.
        if (e.result) {
          // The commit goes out before the composition: one event may carry both finished text and
          // the start of the next, and the finished part has to be inserted first.
          WidgetEvent commit = WidgetEvent::with_text(WidgetEventKind::Commit, std::move(*e.result));
          send(window, *target, commit, context);
          wipe_string(commit.text);
        }
        // value_or copies the text out of the event, so both the copy and the original are wiped
        // below. deliver_event wipes just the copies it makes for each node.
        WidgetEvent composition = WidgetEvent::with_text(WidgetEventKind::Composition, e.composition.value_or(std::string()));
        window.ime_composing = !composition.text.empty();
        send(window, *target, composition, context);
        wipe_string(composition.text);
        if (e.composition) wipe_string(*e.composition);
        break;
      }
      default:  // ImeEnd
        window.ime_composing = 0;
        // An empty composition tells the field to drop the text it was still showing as
        // unfinished.
        send(window, *target, WidgetEvent::with_text(WidgetEventKind::Composition, std::string()), context);
        break;
    }
    context.redraw = true;
    return true;
  }

  bool context_menu(const InputEvent& e) {
    WidgetEvent menu = WidgetEvent::simple(WidgetEventKind::ContextMenu);
    std::optional<NodeId> target = tree().focused;
    // With a position the node under it replaces the focused one, even when nothing is hit; the
    // event is then unhandled rather than sent to the focus.
    if (e.has_position) {
      const Point p = to_tree(window, e.x, e.y);
      target = hit_test_nodes(tree(), p.x, p.y);
      menu.x = p.x;
      menu.y = p.y;
      menu.has_position = 1;
    }
    return target && deliver_event(tree(), *target, menu, context);
  }

  bool menu_reply(const InputEvent& e) {
    const bool current = menu_serial_of(e.serial) == window.menu_serial;
    // A reply of kind 0 is accepted from an earlier menu too, while kinds 1 to 3 need the current
    // serial. Higher kinds and replies for a node that is gone are ignored, though the event still
    // counts as handled.
    if ((e.reply == 0 || current) && e.reply <= 3 && node_live(tree(), e.target)) {
      send(window, e.target, menu_reply_event(e), context);
    }
    context.redraw = true;
    return true;
  }

  bool dpi_changed(uint32_t dpi) {
    if (window.embedding_origin) return false;
    // Scaling by the ratio keeps other factors in ui_scale: 1.25 at 96 dpi becomes 2.5 at 192.
    // With a zero on either side there is no ratio, and the value is just stored.
    if (dpi != window.dpi && dpi != 0 && window.dpi != 0) {
      window.ui_scale = window.ui_scale * static_cast<float>(dpi) / static_cast<float>(window.dpi);
      context.redraw = true;
    }
    window.dpi = dpi;
    return false;
  }

  bool zone_sizes(const InputEvent& e) {
    const std::pair sizes{e.first, e.second};
    // Repeated reports stop here, since going on discards the measurements of the whole tree.
    if (sizes == window.zone_sizes) return false;
    window.zone_sizes = sizes;
    invalidate_all_measures(tree());
    context.redraw = true;
    return false;
  }

  bool resize(const InputEvent& e) {
    const Size size{e.width / window.content_zoom, e.height / window.content_zoom};
    const Rect root = node_at(tree(), tree().root).rect;
    // The same size must not go further, or a repeated report would close the open layers. At zoom
    // 2 a host size of 800 by 600 is compared as 400 by 300.
    if (size == Size{root.width, root.height}) return false;
    announce_closed_layers(window, close_all_layers(tree()), context);
    set_node_rect(tree(), tree().root, Rect{root.x, root.y, size.width, size.height});
    context.redraw = true;
    return false;
  }

  bool popups_closed(const InputEvent& e) {
    // Iterates over a copy, so the loop stays valid if closing a layer changes the window's popup
    // list.
    for (const PopupEntry& p : std::vector<PopupEntry>(window.popups)) {
      if (std::find(e.popups.begin(), e.popups.end(), p.popup_id) == e.popups.end()) continue;
      // The layer may already be closed, for instance by the handling of an earlier popup in this
      // loop.
      if (!node_live(tree(), p.layer) || !is_layer_root(tree(), p.layer)) continue;
      close_layer(tree(), p.layer);
      announce_closed_layers(window, {p.layer}, context);
    }
    return false;
  }

  // Routes by kind. The event is mutable because the IME path moves texts out of it and wipes
  // them.
  bool branch(InputEvent& e) {
    switch (e.kind) {
      case InputKind::PointerMove:
        return pointer_move(e);
      case InputKind::PointerLeave:
        return pointer_leave();
      case InputKind::PointerDown:
        return e.button == 0 ? primary_down(e) : other_down(e);
      case InputKind::PointerUp:
        return e.button == 0 ? primary_up(e) : other_up(e);
      // A press on the window frame closes menus and layers like one in the content, but stays
      // unhandled.
      case InputKind::NonClientPress: {
        end_menu_mode(window, context);
        const Point p = to_tree(window, e.x, e.y);
        dismiss_layers_at_point(window, p.x, p.y, context);
        return false;
      }
      case InputKind::HostCaptureLost:
      case InputKind::CancelMode:
      case InputKind::WindowFocusLost:
        return lost(e.kind);
      case InputKind::Wheel:
        return wheel(e);
      case InputKind::PointerScalar:
        return false;
      case InputKind::Key: {
        const KeyChord chord{e.key, modifiers.ctrl, modifiers.shift, modifiers.alt, modifiers.cmd};
        return dispatch_key(window, chord, e.down != 0, e.repeat != 0, modifiers, context);
      }
      case InputKind::Char:
        return dispatch_char(window, e.code, context);
      case InputKind::SysChar:
        return dispatch_sys_char(window, e.code, context);
      case InputKind::ImeStart:
      case InputKind::ImeReconvert:
      case InputKind::ImeComposition:
      case InputKind::ImeEnd:
        return ime(e);
      case InputKind::ContextMenu:
        return context_menu(e);
      case InputKind::MenuReply:
        return menu_reply(e);
      case InputKind::Activate:
        window.window_active = e.active;
        context.redraw = true;
        return false;
      // A tick does no work of its own; it asks for a redraw.
      case InputKind::TimerTick:
        context.redraw = true;
        return true;
      case InputKind::DpiChanged:
        return dpi_changed(e.dpi);
      case InputKind::ZoneSizes:
        return zone_sizes(e);
      case InputKind::Resize:
        return resize(e);
      case InputKind::FromPopup:  // a popup inside a popup is not one of ours
        return false;
      case InputKind::PopupsClosed:
        return popups_closed(e);
    }
    return false;
  }
};

bool is_known_popup(const UiWindow& window, uint32_t popup) {
  return std::any_of(window.popups.begin(), window.popups.end(),
                     [&](const PopupEntry& p) { return p.popup_id == popup; });
}

}  // namespace

void dismiss_layers_at_point(UiWindow& window, float x, float y, EventContext& context) {
  announce_closed_layers(window, close_layers_on_outside_press(window.tree, x, y), context);
}

// Scrolls the innermost node under the pointer that can still move in the wheel's direction and
// returns it. The larger component picks the axis, with a tie going to vertical; the other offset
// is kept.
std::optional<NodeId> scroll_under_pointer(UiTree& tree, float x, float y, float dx, float dy) {
  const bool vertical = std::fabs(dy) >= std::fabs(dx);
  const float amount = vertical ? dy : dx;
  for (std::optional<NodeId> at = hit_test_nodes(tree, x, y); at; at = node_at(tree, *at).parent) {
    const UiNode& n = node_at(tree, *at);
    // Content smaller than its node would give a negative range; zero makes the walk pass over it.
    const float range = std::max(vertical ? n.content_size.height - n.rect.height : n.content_size.width - n.rect.width, 0.0f);
    const float offset = vertical ? n.scroll_y : n.scroll_x;
    // With range 100 and offset 100, an amount of 30 cannot move this node and passes to its
    // parent, while -30 can.
    const bool can_move = range > 0 && (amount > 0 ? range - offset > 0 : offset > 0);
    if (can_move) {
      const float moved = offset + amount;
      set_scroll_offset(tree, *at, vertical ? n.scroll_x : moved, vertical ? moved : n.scroll_y);
      return at;
    }
    // The walk ends at the layer, so a popup scrolled to its end does not scroll the page beneath
    // it.
    if (is_layer_root(tree, *at)) return std::nullopt;
  }
  return std::nullopt;
}

std::optional<NodeId> text_input_target(const UiWindow& window) {
  const std::optional<NodeId> focused = window.tree.focused;
  if (focused && node_at(window.tree, *focused).widget->accepts_text_input()) return focused;
  return std::nullopt;
}

// Clears both the measured sizes and the layout stamps for every node in the arena, attached or
// not, then marks layout and bounds as outdated. Empty slots are passed over.
void invalidate_all_measures(UiTree& tree) {
  for (UiTree::Slot& slot : tree.arena) {
    if (!slot.node) continue;
    slot.node->measure_cache = MeasureCache{};
    slot.node->layout_stamp.reset();
  }
  tree.needs_layout = 1;
  tree.bounds_stale = 1;
}

DispatchOutcome dispatch_input(UiWindow& window, TextMeasure* measure, InputEvent event, Modifiers modifiers,
                               uint8_t system_key) {
  EventContext context;
  context.text_measure = measure;
  context.now = ui_now(window);
  DispatchOutcome outcome;
  // The access keys disappear with the first event that arrives without Alt and is not a system
  // key.
  if (window.access_keys_shown && !system_key && !modifiers.alt) {
    window.access_keys_shown = 0;
    context.redraw = true;
  }
  release_pointer_capture(window, context);

  Dispatch d{window, context, modifiers, system_key};
  bool known = true;
  if (event.kind == InputKind::FromPopup) {
    // An event from a popup the window no longer lists, or without an inner event, is not routed,
    // but the closing steps below still run.
    known = event.inner && is_known_popup(window, event.popup);
    if (known) {
      // Moved out to a local first, because `event` owns the inner event: assigning straight from
      // it would overwrite the source during the move.
      InputEvent inner = std::move(*event.inner);
      event = std::move(inner);
      d.from_popup = true;
    }
  }
  if (known) {
    // The host is asked for the work area just for presses, releases and keys, not for the
    // frequent moves and wheel events.
    switch (event.kind) {
      case InputKind::PointerDown:
      case InputKind::PointerUp:
      case InputKind::Key:
      case InputKind::Char:
        refresh_work_area(window);
        break;
      default:
        break;
    }
    outcome.handled = d.branch(event);
  }

  // Message handlers share this context and can add requests, so requests are applied before and
  // after delivery. A hover refresh that reports a change can add more, hence the last pass.
  apply_context_requests(window, context);
  refresh_hover(window, context);
  outcome.callbacks = deliver_node_messages(window, context);
  apply_context_requests(window, context);
  if (refresh_hover(window, context)) apply_context_requests(window, context);
  // The handlers merely set a flag, so one event leads to at most one repaint request from here.
  if (context.redraw) request_window_repaint(window);
  // These come last because they follow the state that the event and its messages have left
  // behind.
  update_tooltip(window);
  sync_layer_popups(window);
  update_ime_state(window);
  return outcome;
}

}  // namespace velk::kit
