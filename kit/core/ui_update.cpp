/*
 * Runs one update pass of a window. update_ui_window ticks the widgets that are due, lets them
 * record requests in an EventContext, and applies those requests to the tree and the host.
 * Delivering an event can put new requests into the same context, so request lists are moved out
 * before they are walked, and the pass applies the context several times around hover, messages
 * and layout. A node id can outlive its node, so requests are checked with node_live before use.
 * Emitted callbacks run last, once tooltip, popups and text-input state match the tree.
 */
#include "kit/core/ui_update.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <limits>
#include <utility>

#include "kit/core/fatal.h"
#include "kit/core/os.h"
#include "kit/core/secret.h"
#include "kit/core/ui_layout.h"

namespace velk::kit {
namespace ui_update_detail {

// DIP added on each side of a layer's rectangle to get its popup's rectangle.
constexpr float kPopupMargin = 8;
constexpr size_t kRecentMenus = 8;
constexpr uint16_t kAltKey = 18;
constexpr uint16_t kF10Key = 121;

// These counters are shared by all windows. Their users add 1 to the fetched value, so the first
// id handed out is 1.
std::atomic<uint32_t> g_tooltip_ids{0};
std::atomic<uint32_t> g_popup_ids{0};
std::atomic<uint32_t> g_menu_serials{0};

// The count is cast to unsigned, so the duration must not be negative. Whole seconds carry over: 1
// s 700,000,000 ns plus 500 ms makes ns 1,200,000,000, which gives 2 s 200,000,000 ns.
MonoInstant add_duration(MonoInstant at, std::chrono::milliseconds d) {
  const uint64_t ns = static_cast<uint64_t>(d.count()) * 1'000'000 + at.nanoseconds;
  const uint64_t seconds = ns / kNanosPerSecond;
  if (at.seconds > std::numeric_limits<uint64_t>::max() - seconds) fatal("overflow when adding duration to instant");
  return MonoInstant{at.seconds + seconds, static_cast<uint32_t>(ns % kNanosPerSecond)};
}

// Falls back to 500 ms when there are no system metrics or they report zero or less, so the
// tooltip deadline lies after the moment it is set.
std::chrono::milliseconds hover_delay() {
  constexpr std::chrono::milliseconds kDefault{500};
  SystemMetrics* metrics = system_metrics();
  if (!metrics) return kDefault;
  const std::chrono::milliseconds t = metrics->double_click_time();
  return t.count() > 0 ? t : kDefault;
}

void send(UiWindow& window, NodeId node, const WidgetEvent& event, EventContext& context) {
  deliver_event(window.tree, node, event, context);
}

// Leaves the context's list empty and returns the old content. Handlers called while the result is
// walked can then append to the list without disturbing the loop; what they add waits for the next
// take.
template <class T>
std::vector<T> take(std::vector<T>& list) {
  return std::exchange(list, {});
}

bool owns_timer(const UiWindow& window) { return window.host && !window.embedding_origin; }

void set_wake_up_timer(UiWindow& window) {
  // A missing deadline is passed on as well, so the host also hears that nothing is waiting any
  // more.
  if (owns_timer(window)) window.host->set_timer(wake_up_deadline(window));
}

// The text up to the first line feed, without a carriage return before it.
std::string first_line(std::string text) {
  const size_t lf = text.find('\n');
  if (lf == std::string::npos) return text;
  // For "ab\r\ncd" the line feed is at 3 and a carriage return at 2, so the text is cut to "ab".
  // The lf > 0 test keeps a leading line feed from reading before the string; that text becomes
  // empty.
  text.resize(lf > 0 && text[lf - 1] == '\r' ? lf - 1 : lf);
  return text;
}

// One hidden or concealed ancestor is enough to hide the node. A node that is no longer live
// counts as not shown.
bool shown_to_root(const UiTree& tree, NodeId id) {
  std::optional<NodeId> at = id;
  while (at) {
    if (!node_live(tree, *at)) return false;
    const UiNode& node = node_at(tree, *at);
    if (!node.shown || node.concealed) return false;
    at = node.parent;
  }
  return true;
}

// shown_to_root has already found each node on the path live, so the second walk can use node_at
// without checking again.
bool usable_to_root(const UiTree& tree, NodeId id) {
  if (!shown_to_root(tree, id)) return false;
  for (std::optional<NodeId> at = id; at; at = node_at(tree, *at).parent) {
    if (!node_at(tree, *at).enabled) return false;
  }
  return true;
}

void apply_host_requests(UiWindow& window, EventContext& context) {
  // The requests are taken before the host is tested, so without a host they are dropped and do
  // not wait for a later one.
  auto clipboard = std::exchange(context.clipboard_text, std::nullopt);
  auto paste = std::exchange(context.paste, std::nullopt);
  auto caret = std::exchange(context.caret, std::nullopt);
  if (!window.host) return;
  // Written before the paste below reads the clipboard, so a copy and a paste in the same batch
  // see the new text.
  if (clipboard) window.host->set_clipboard_text(*clipboard);
  if (paste && node_live(window.tree, *paste)) {
    if (std::optional<std::string> text = window.host->get_clipboard_text()) {
      // The line may go into a password field: no copy outlives its use unwiped.
      WidgetEvent event = WidgetEvent::with_text(WidgetEventKind::Text, first_line(std::move(*text)));
      send(window, *paste, event, context);
      wipe_string(event.text);
      wipe_string(*text);
      context.redraw = true;
    }
  }
  if (caret) {
    // Stored in the tree's own coordinates; only the copy for the host is shifted by the embedding
    // origin.
    window.caret = *caret;
    window.host->set_composition_position(with_embedding_origin(window, *caret), window.ui_scale);
  }
}

// Whole offsets go first, then single axes, then scroll-into-view, so each later kind starts from
// the positions the earlier ones set.
void apply_tree_requests(UiWindow& window, EventContext& context) {
  UiTree& tree = window.tree;
  for (const auto& r : take(context.scroll_offsets)) {
    if (node_live(tree, r.node)) set_scroll_offset(tree, r.node, r.x, r.y);
  }
  for (const auto& r : take(context.scroll_axes)) {
    if (!node_live(tree, r.node)) continue;
    const UiNode& n = node_at(tree, r.node);
    // Axis 0 replaces x and keeps y; any other value replaces y and keeps x. The current offsets
    // are read for each request, so a request for the other axis builds on the one before.
    set_scroll_offset(tree, r.node, r.axis == 0 ? r.value : n.scroll_x, r.axis == 0 ? n.scroll_y : r.value);
  }
  for (const auto& r : take(context.scroll_into_view)) {
    if (node_live(tree, r.node)) scroll_into_view(tree, r.node, r.rect, 0);
  }
  for (const auto& r : take(context.paint_offsets)) {
    if (!node_live(tree, r.node)) continue;
    UiNode& n = node_at(tree, r.node);
    // An unchanged offset must not cause a repaint, since widgets may send the same value again.
    if (n.paint_offset_x == r.dx && n.paint_offset_y == r.dy) continue;
    n.paint_offset_x = r.dx;
    n.paint_offset_y = r.dy;
    tree.needs_paint = 1;
    // The node is not marked dirty here: a paint offset outdates the painting and the bounds only.
    tree.bounds_stale = 1;
  }
  for (const auto& r : take(context.visibility)) {
    if (node_live(tree, r.node)) set_node_visible(tree, r.node, r.on);
  }
  for (const auto& r : take(context.raise)) {
    if (!node_live(tree, r.node)) continue;
    UiNode& n = node_at(tree, r.node);
    if (static_cast<bool>(n.raised) == r.on) continue;
    n.raised = r.on;
    tree.needs_paint = 1;
  }
}

void apply_tick_requests(UiWindow& window, EventContext& context) {
  for (const NodeId id : take(context.ticks)) {
    // A node stands in the tick list at most once, however often it asks.
    if (node_live(window.tree, id) && std::find(window.tick_list.begin(), window.tick_list.end(), id) == window.tick_list.end()) {
      window.tick_list.push_back(id);
    }
  }
  bool added = false;
  for (auto& t : take(context.timed_ticks)) {
    if (!node_live(window.tree, t.node)) continue;
    // Timed ticks are not merged: one node may wait for several instants.
    window.timed_ticks.push_back(t);
    added = true;
  }
  if (added) set_wake_up_timer(window);
}

void apply_focus_requests(UiWindow& window, EventContext& context) {
  UiTree& tree = window.tree;
  // Handled ahead of focus, so a widget hears that it lost the capture before any focus event of
  // this call.
  if (tree.lost_capture) {
    const NodeId lost = *std::exchange(tree.lost_capture, std::nullopt);
    // The held flag is cleared even without a host; the host is told only if the flag was set.
    if (std::exchange(window.host_capture_held, 0) && window.host) window.host->set_capture(false);
    send(window, lost, WidgetEvent::simple(WidgetEventKind::CaptureLost), context);
    context.redraw = true;
  }
  std::optional<EventContext::FocusRequest> request = std::exchange(context.focus, std::nullopt);
  // A request for a removed node is dropped, and a pending move of the tree is then delivered
  // below as usual. A request without a node is kept: it clears the focus.
  if (request && request->node && !node_live(tree, *request->node)) request.reset();
  auto deliver = [&](const FocusChange& change) {
    // The node losing focus may have been removed meanwhile; the change then goes out with no
    // loser.
    const std::optional<NodeId> from = change.from && node_live(tree, *change.from) ? change.from : std::nullopt;
    deliver_focus_change(window, from, change.to, context);
    context.redraw = true;
  };
  if (request) {
    // A pending move and a request fold into one change: focus moved back
    // to where it was delivers nothing.
    if (const auto change = take_and_merge_focus(tree, request->node)) deliver(*change);
    // The pending move has been folded into the request, so it must not be delivered a second time
    // below.
    return;
  }
  if (tree.pending_focus) deliver(*std::exchange(tree.pending_focus, std::nullopt));
}

void apply_layer_requests(UiWindow& window, EventContext& context) {
  UiTree& tree = window.tree;
  // A removed owner turns into no owner; the layer still opens.
  auto live_owner = [&](std::optional<NodeId> owner) {
    return owner && node_live(tree, *owner) ? owner : std::nullopt;
  };
  for (const auto& r : take(context.layers)) {
    // The root cannot become a layer.
    if (!node_live(tree, r.node) || r.node == tree.root) continue;
    if (r.kind == EventContext::LayerRequest::Kind::Open) {
      open_layer(tree, r.node, r.rect, live_owner(r.owner));
    } else if (is_layer_root(tree, r.node)) {
      close_layer(tree, r.node);
    }
    context.redraw = true;
  }
  for (const auto& r : take(context.dropdowns)) {
    if (!node_live(tree, r.node) || r.node == tree.root) continue;
    place_anchored_layer(tree, r.node, r.anchor, r.width, r.height, live_owner(r.owner));
    context.redraw = true;
  }
}

void apply_menu_request(UiWindow& window, EventContext& context) {
  std::optional<MenuRequest> menu = std::exchange(context.menu, std::nullopt);
  if (!menu || !window.host || !node_live(window.tree, menu->node)) return;
  const uint32_t serial = menu_serial_of(g_menu_serials.fetch_add(1) + 1);
  window.menu_serial = serial;
  window.recent_menu_serials.push_back(serial);
  // Keeps the last eight serials, oldest first: the ninth menu pushes out the first.
  if (window.recent_menu_serials.size() > kRecentMenus) window.recent_menu_serials.erase(window.recent_menu_serials.begin());
  const auto origin = window.embedding_origin.value_or(std::pair{0.0f, 0.0f});
  // The origin travels beside the request and is not added to it, because the menu's x and y are
  // relative to the tree.
  window.host->show_menu(std::move(*menu), origin.first, origin.second, window.ui_scale, serial);
}

// Climbs from the hovered node to the nearest one that has a tooltip, so hovering a label inside a
// button finds the button's.
std::optional<NodeId> tooltip_node(const UiTree& tree) {
  for (std::optional<NodeId> at = tree.hovered; at && node_live(tree, *at); at = node_at(tree, *at).parent) {
    if (node_at(tree, *at).widget->tooltip()) return at;
  }
  return std::nullopt;
}

void hide_shown_tooltip(UiWindow& window) {
  if (!window.shown_tooltip) return;
  if (window.host) window.host->hide_tooltip(window.shown_tooltip->id);
  window.shown_tooltip.reset();
}

void close_popups(UiWindow& window) {
  for (const PopupEntry& p : take(window.popups)) {
    // Closed through the host that opened the popup, which need not be the window's present host.
    if (p.host) p.host->close_popup(p.popup_id);
  }
}

void send_menu_mode_off(UiWindow& window, EventContext& context) {
  // The flag is cleared before the event goes out, so a repeated call sends nothing.
  const bool was_on = std::exchange(window.menu_mode, 0) != 0;
  if (was_on && window.tree.menu_bar && node_live(window.tree, *window.tree.menu_bar)) {
    send(window, *window.tree.menu_bar, WidgetEvent::menu_mode(false), context);
    context.redraw = true;
  }
}

}  // namespace ui_update_detail

// The earliest of all timed ticks and a tooltip still waiting: ticks at 12 s and 10 s with a
// tooltip at 9 s give 9 s. A candidate that is already due needs no wake-up, and nothing waiting
// gives no value.
std::optional<MonoInstant> wake_up_deadline(const UiWindow& window) {
  std::optional<MonoInstant> at;
  for (const auto& t : window.timed_ticks) {
    if (!at || t.at < *at) at = t.at;
  }
  const auto& c = window.tooltip_candidate;
  if (c && c->state == TooltipCandidate::State::Waiting && (!at || c->deadline < *at)) at = c->deadline;
  return at;
}

Rect with_embedding_origin(const UiWindow& window, Rect r) {
  if (window.embedding_origin) {
    r.x += window.embedding_origin->first;
    r.y += window.embedding_origin->second;
  }
  return r;
}

void announce_closed_layers(UiWindow& window, const std::vector<NodeId>& closed, EventContext& context) {
  for (const NodeId layer : closed)
    ui_update_detail::send(window, layer, WidgetEvent::simple(WidgetEventKind::LayerClosed), context);
  if (!closed.empty()) context.redraw = true;
}

MonoInstant ui_now(const UiWindow& window) {
  const uint64_t ns = window.clock_ns ? window.clock_ns() : os::monotonic_ns();
  return MonoInstant{ns / kNanosPerSecond, static_cast<uint32_t>(ns % kNanosPerSecond)};
}

void request_window_repaint(UiWindow& window) {
  if (window.embedding_origin) {
    // An embedded window only raises this flag and does not invalidate the host, even if it has
    // one.
    window.repaint_wanted = 1;
  } else if (window.host) {
    window.host->invalidate();
  }
}

// Events sent by a later step can add requests of a kind already handled here. Those stay in the
// context until the next call, which is why update_ui_window calls this more than once.
void apply_context_requests(UiWindow& window, EventContext& context) {
  UiTree& tree = window.tree;
  for (auto& u : ui_update_detail::take(context.updates)) {
    if (!node_live(tree, u.node)) continue;
    u.update(*node_at(tree, u.node).widget);
    mark_node_dirty(tree, u.node);
  }
  for (const NodeId id : ui_update_detail::take(context.dirty)) {
    if (node_live(tree, id)) mark_node_dirty(tree, id);
  }
  ui_update_detail::apply_host_requests(window, context);
  ui_update_detail::apply_tree_requests(window, context);
  ui_update_detail::apply_tick_requests(window, context);
  ui_update_detail::apply_focus_requests(window, context);
  ui_update_detail::apply_layer_requests(window, context);
  // Only the window's state is cleared; unlike end_menu_mode, this sends the menu bar no event.
  if (std::exchange(context.leave_menu_mode, false)) {
    window.menu_mode = 0;
    window.menu_key_armed = 0;
    window.menu_key = 0;
  }
  ui_update_detail::apply_menu_request(window, context);
}

// Routes each message from its target towards the root until a widget consumes it or a node has a
// handler for its payload type. Handlers are only collected here, for run_emitted_callbacks to
// call later.
std::vector<EmittedCallback> deliver_node_messages(UiWindow& window, EventContext& context) {
  UiTree& tree = window.tree;
  struct Reached {
    NodeId node;
    Payload payload;
    NodeId target;
  };
  std::vector<Reached> reached;
  // A widget may post further messages while answering one, so rounds go on until none are left.
  while (!context.messages.empty()) {
    for (auto& m : ui_update_detail::take(context.messages)) {
      if (!node_live(tree, m.target)) continue;
      for (std::optional<NodeId> at = m.target; at; at = node_at(tree, *at).parent) {
        // The target's own widget is not asked about the message it sent, but a handler registered
        // on the target does get it.
        if (*at != m.target) {
          NodeContext node_context = make_node_context(tree, *at, m.target, context);
          if (node_at(tree, *at).widget->message(m.payload, node_context)) break;
        }
        if (message_handler(window, *at, m.payload.type())) {
          reached.push_back({*at, std::move(m.payload), m.target});
          break;
        }
      }
    }
  }
  std::vector<EmittedCallback> out;
  for (Reached& r : reached) {
    // Looked up again after all routing is done, so a handler that is gone by then is not called.
    if (auto handler = message_handler(window, r.node, r.payload.type())) {
      out.push_back({std::move(handler), std::move(r.payload), r.target});
    }
  }
  return out;
}

void run_emitted_callbacks(std::vector<EmittedCallback>& callbacks, UiWindow& window) {
  for (EmittedCallback& c : callbacks) (*c.handler)(window, c.target, c.payload);
  callbacks.clear();
}

// Returns true when the hover update reported a change, which tells the caller that events went
// out and the context may hold new requests.
bool refresh_hover(UiWindow& window, EventContext& context) {
  UiTree& tree = window.tree;
  const std::optional<HoverChange> change = update_hover_target(tree);
  if (!change) return false;
  if (change->left || change->entered) {
    deliver_hover_change(window, *change, context);
    context.redraw = true;
  }
  // A node holding the capture gets the move in place of the hovered one.
  const std::optional<NodeId> to = tree.captured ? tree.captured : tree.hovered;
  if (to) {
    WidgetEvent move = WidgetEvent::pointer(WidgetEventKind::PointerMove, tree.pointer_x, tree.pointer_y);
    // Marks a move made here from the last known pointer position, as when layout shifts a node
    // under a resting pointer.
    move.synthetic = 1;
    ui_update_detail::send(window, *to, move, context);
  }
  return true;
}

void deliver_hover_change(UiWindow& window, const HoverChange& change, EventContext& context) {
  if (!change.left && !change.entered) return;
  if (change.left)
    ui_update_detail::send(window, *change.left, WidgetEvent::simple(WidgetEventKind::HoverLeave), context);
  if (change.entered)
    ui_update_detail::send(window, *change.entered, WidgetEvent::simple(WidgetEventKind::HoverEnter), context);

  auto& candidate = window.tooltip_candidate;
  const std::optional<NodeId> found = ui_update_detail::tooltip_node(window.tree);
  const bool was_due = candidate && candidate->state == TooltipCandidate::State::Due;
  // Moving between children of the same tooltip node keeps the candidate and its deadline, so the
  // wait does not start over.
  if (found && candidate && candidate->node == *found) return;
  if (!found && !candidate) return;
  // A due candidate may have its tooltip on screen, so dropping or replacing it needs another
  // pass.
  if (was_due) context.redraw = true;
  if (found) {
    // A new node waits the full delay: entered at 10.0 s with a delay of 500 ms, it is due at 10.5
    // s.
    candidate = TooltipCandidate{*found, TooltipCandidate::State::Waiting,
                                 ui_update_detail::add_duration(ui_now(window), ui_update_detail::hover_delay())};
  } else {
    candidate.reset();
  }
  ui_update_detail::set_wake_up_timer(window);
}

void deliver_focus_change(UiWindow& window, std::optional<NodeId> from, std::optional<NodeId> to,
                          EventContext& context) {
  // The composition ends before the focus events, while the old widget can still be told to
  // discard it.
  if (std::exchange(window.ime_composing, 0)) {
    if (from)
      ui_update_detail::send(window, *from, WidgetEvent::simple(WidgetEventKind::CompositionCancelled), context);
    if (window.host) window.host->cancel_composition();
  }
  // An embedded window whose focus goes to no node leaves the IME as it is; a window of its own
  // updates it for no focus.
  if ((to && node_live(window.tree, *to)) || !window.embedding_origin) {
    update_ime_for_focus(window, to && node_live(window.tree, *to) ? to : std::nullopt);
  }
  // The old caret belongs to the widget losing focus; the next one has to report its own.
  window.caret.reset();
  if (from) ui_update_detail::send(window, *from, WidgetEvent::simple(WidgetEventKind::FocusLost), context);
  if (to) ui_update_detail::send(window, *to, WidgetEvent::simple(WidgetEventKind::FocusGained), context);
}

// The result is the widget's wish to be ticked again; update_ui_window then puts it back into the
// tick list.
bool tick_node(UiTree& tree, NodeId node, MonoInstant now, EventContext& context) {
  if (!node_live(tree, node)) return false;
  NodeContext node_context = make_node_context(tree, node, node, context);
  return node_at(tree, node).widget->tick(now, node_context);
}

// Finishes a host change begun by detach_ui_window: capture, hover, layers, composition and menu
// mode that were current under the old host are ended with events. Does nothing unless a previous
// host is recorded, so each change is handled once.
void release_pointer_capture(UiWindow& window, EventContext& context) {
  std::shared_ptr<HostServices> previous = std::move(window.previous_host);
  window.previous_host.reset();
  if (!previous) return;
  UiTree& tree = window.tree;
  if (const std::optional<NodeId> held = std::exchange(tree.captured, std::nullopt)) {
    ui_update_detail::send(window, *held, WidgetEvent::simple(WidgetEventKind::CaptureLost), context);
  }
  // It is the previous host that must let go of the capture, not the one the window has now.
  if (std::exchange(window.host_capture_held, 0)) previous->set_capture(false);
  tree.pointer_inside = false;
  if (const std::optional<NodeId> hovered = std::exchange(tree.hovered, std::nullopt)) {
    // The hovered node is already cleared, so deliver_hover_change finds no tooltip node and drops
    // the candidate.
    deliver_hover_change(window, HoverChange{.left = hovered}, context);
  }
  announce_closed_layers(window, close_all_layers(tree), context);
  if (std::exchange(window.ime_composing, 0)) {
    if (tree.focused && node_at(tree, *tree.focused).widget->accepts_text_input()) {
      ui_update_detail::send(window, *tree.focused, WidgetEvent::simple(WidgetEventKind::CompositionCancelled),
                             context);
    }
    previous->cancel_composition();
  }
  window.access_keys_shown = 0;
  window.menu_key_armed = 0;
  window.menu_key = 0;
  ui_update_detail::send_menu_mode_off(window, context);
  window.tooltip_candidate.reset();
  context.redraw = true;
}

void update_tooltip(UiWindow& window) {
  const auto& c = window.tooltip_candidate;
  std::optional<Tooltip> tooltip;
  // A due candidate can have been hidden since the check at the start of the pass, so it is tested
  // again.
  if (c && c->state == TooltipCandidate::State::Due && ui_update_detail::shown_to_root(window.tree, c->node)) {
    tooltip = node_at(window.tree, c->node).widget->tooltip();
  }
  if (!tooltip) {
    ui_update_detail::hide_shown_tooltip(window);
    return;
  }
  const auto& shown = window.shown_tooltip;
  // Compared by content: a changed text or shortcut on the same node replaces the tooltip under a
  // new id.
  if (shown && shown->node == c->node && shown->tooltip == *tooltip) return;
  if (!window.host) return;
  ui_update_detail::hide_shown_tooltip(window);
  const uint32_t id = ui_update_detail::g_tooltip_ids.fetch_add(1) + 1;
  const Rect anchor = with_embedding_origin(window, node_layer_rect(window.tree, c->node));
  // If the host refuses, nothing is recorded as shown and the next pass tries again.
  if (window.host->show_tooltip(*tooltip, anchor, window.ui_scale, id)) {
    window.shown_tooltip = ShownTooltip{std::move(*tooltip), c->node, id};
  }
}

void sync_layer_popups(UiWindow& window) {
  const std::vector<NodeId> layers = window.tree.layers;
  if (!window.host) {
    ui_update_detail::close_popups(window);
    return;
  }
  // Drops popups whose layer has closed and those opened by a former host; the loop below opens
  // the latter anew on the present host.
  std::erase_if(window.popups, [&](const PopupEntry& p) {
    const bool keep = p.host == window.host && std::find(layers.begin(), layers.end(), p.layer) != layers.end();
    if (!keep && p.host) p.host->close_popup(p.popup_id);
    return !keep;
  });
  for (const NodeId layer : layers) {
    const Rect r = node_layer_rect(window.tree, layer);
    // A layer at 100, 50 sized 200 by 120 gives 92, 42 sized 216 by 136, before any embedding
    // origin is added.
    const Rect grown =
        with_embedding_origin(window, Rect{r.x - ui_update_detail::kPopupMargin, r.y - ui_update_detail::kPopupMargin,
                                           std::max(r.width + 2 * ui_update_detail::kPopupMargin, 0.0f),
                                           std::max(r.height + 2 * ui_update_detail::kPopupMargin, 0.0f)});
    const auto entry = std::find_if(window.popups.begin(), window.popups.end(),
                                    [&](const PopupEntry& p) { return p.layer == layer; });
    if (entry != window.popups.end()) {
      if (entry->rect == grown) continue;
      entry->rect = grown;
      // Calling open_popup with the id it already has moves the popup instead of making a second
      // one.
      window.host->open_popup(entry->popup_id, grown, window.ui_scale);
      continue;
    }
    const uint32_t id = ui_update_detail::g_popup_ids.fetch_add(1) + 1;
    if (window.host->open_popup(id, grown, window.ui_scale)) {
      window.popups.push_back(PopupEntry{window.host, layer, grown, id});
      // update_ui_window has settled its own repaint before it syncs popups, so a new popup must
      // ask for one itself.
      request_window_repaint(window);
    }
  }
}

void update_ime_state(UiWindow& window) {
  if (!window.host) return;
  std::optional<TextInputState> state = focused_text_input(window);
  // The host hears only of changes, including the change to no text input.
  if (state == window.text_input_state) return;
  window.host->text_input_report(window.window_id, state);
  window.text_input_state = std::move(state);
}

// Tooltip, popups and text-input report are withdrawn first, because they go through window.host,
// which is replaced below. Events to widgets wait for release_pointer_capture in the next update.
void detach_ui_window(UiWindow& window, std::shared_ptr<HostServices> host) {
  ui_update_detail::hide_shown_tooltip(window);
  ui_update_detail::close_popups(window);
  if (window.text_input_state) {
    window.text_input_state.reset();
    if (window.host) window.host->text_input_report(window.window_id, std::nullopt);
  }
  std::shared_ptr<HostServices> old = std::exchange(window.host, std::move(host));
  // If the host changes twice before an update, the first one stays recorded. Setting the same
  // host again records nothing.
  if (old && old != window.host && !window.previous_host) window.previous_host = std::move(old);
  if (window.tree.focused) update_ime_for_focus(window, window.tree.focused);
}

// A press of Alt or F10 arms the key, and its release switches menu mode if no other key came
// between. With Alt down, F down, Alt up, the F disarms and the release does nothing. Returns true
// only for a release that was used up here.
bool handle_menu_key(UiWindow& window, uint16_t key, bool down, bool repeat, Modifiers modifiers,
                     EventContext& context) {
  const bool ctrl_or_shift = modifiers.ctrl || modifiers.shift;
  auto disarm = [&] {
    window.menu_key_armed = 0;
    window.menu_key = key;
  };
  auto arm = [&] {
    window.menu_key_armed = 1;
    window.menu_key = key;
  };
  if (down) {
    if (key == ui_update_detail::kAltKey) {
      if (!window.access_keys_shown) {
        window.access_keys_shown = 1;
        context.redraw = true;
      }
      if (repeat) return false;
      // Alt pressed while F10 is armed, or with Ctrl or Shift held, is part of a combination and
      // must not open the menu.
      if (ctrl_or_shift || window.menu_key_armed) {
        disarm();
      } else {
        arm();
      }
      return false;
    }
    if (repeat) return false;
    if (key == ui_update_detail::kF10Key && !ctrl_or_shift) {
      if (modifiers.alt || window.menu_key_armed) {
        disarm();
      } else {
        arm();
      }
      return false;
    }
    disarm();
    return false;
  }

  // The access keys go away on any Alt release, even one that was disarmed.
  if (key == ui_update_detail::kAltKey && window.access_keys_shown) {
    window.access_keys_shown = 0;
    context.redraw = true;
  }
  if (!window.menu_key_armed || window.menu_key != key) return false;
  window.menu_key_armed = 0;
  if (window.menu_mode) {
    ui_update_detail::send_menu_mode_off(window, context);
    context.redraw = true;
    return true;
  }
  const std::optional<NodeId> bar = window.tree.menu_bar;
  if (!bar || !node_live(window.tree, *bar) || !ui_update_detail::usable_to_root(window.tree, *bar)) return false;
  // While the host capture is held, the key is used up but menu mode stays off.
  if (window.host_capture_held) return true;
  // Menu mode begins only if the bar accepts the event; the key counts as used either way.
  if (deliver_event(window.tree, *bar, WidgetEvent::menu_mode(true), context)) {
    window.menu_mode = 1;
    context.redraw = true;
  }
  return true;
}

// With disarm false, a key already armed stays so, and its release still switches menu mode.
void end_menu_mode(UiWindow& window, EventContext& context, bool disarm) {
  if (disarm) {
    window.menu_key_armed = 0;
    window.menu_key = 0;
  }
  ui_update_detail::send_menu_mode_off(window, context);
}

void update_ui_window(UiWindow& window) {
  const MonoInstant now = ui_now(window);
  EventContext context;
  context.now = now;
  context.text_measure = window.text_measure;
  // A focus move asked for between passes joins this one as if a widget had requested it.
  context.focus = std::exchange(window.focus_request, std::nullopt);

  // Taken out before ticking: a node is ticked again in the next pass only if its tick returns
  // true or it asks anew.
  std::vector<NodeId> due = ui_update_detail::take(window.tick_list);
  std::erase_if(window.timed_ticks, [&](const EventContext::TimedTick& t) {
    if (now < t.at) return false;
    due.push_back(t.node);
    return true;
  });
  due.erase(std::unique(due.begin(), due.end()), due.end());

  if (auto& c = window.tooltip_candidate) {
    if (!ui_update_detail::shown_to_root(window.tree, c->node)) {
      c.reset();
      context.redraw = true;
    } else if (c->state == TooltipCandidate::State::Waiting && !(now < c->deadline)) {
      c->state = TooltipCandidate::State::Due;
      context.redraw = true;
    }
  }

  for (const NodeId id : due) {
    if (tick_node(window.tree, id, now, context) &&
        std::find(window.tick_list.begin(), window.tick_list.end(), id) == window.tick_list.end()) {
      window.tick_list.push_back(id);
    }
  }

  release_pointer_capture(window, context);
  apply_context_requests(window, context);
  refresh_hover(window, context);
  std::vector<EmittedCallback> callbacks = deliver_node_messages(window, context);
  apply_context_requests(window, context);
  // Requests and messages may have changed what lies under the pointer, so hover is checked before
  // layout too.
  if (refresh_hover(window, context)) apply_context_requests(window, context);
  if (window.text_measure) layout_ui_window(window, *window.text_measure);  // no measurer: nothing to lay out with
  // Layout can move another node under a resting pointer. Its hover events may bring requests and
  // messages, which get one more round and a second layout; hover changes after that wait for the
  // next pass.
  if (refresh_hover(window, context)) {
    apply_context_requests(window, context);
    for (auto& c : deliver_node_messages(window, context)) callbacks.push_back(std::move(c));
    apply_context_requests(window, context);
    if (window.text_measure) layout_ui_window(window, *window.text_measure);  // no measurer: nothing to lay out with
  }

  // A node waiting in the tick list keeps repaints coming, so an animation goes on until its tick
  // returns false.
  if (!window.tick_list.empty() || context.redraw) request_window_repaint(window);
  // Set again because ticks that fired have left the list and a tooltip may have become due.
  ui_update_detail::set_wake_up_timer(window);
  update_tooltip(window);
  sync_layer_popups(window);
  update_ime_state(window);
  context = EventContext{};
  // Callbacks receive the window and may change it, so they run after everything above has
  // finished with it.
  run_emitted_callbacks(callbacks, window);
}

}  // namespace velk::kit
