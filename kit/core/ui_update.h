// The window's update step and the request machinery it shares with input
// dispatch: widget requests applied in a fixed order, posted messages walked
// towards the root, hover refresh, ticks and the one wake-up timer, the
// host's tooltip, popups and text-input state kept in line with the tree,
// host changes and the menu-mode keys. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "kit/core/ui_window.h"

namespace velk::kit {

// A posted message that reached a node with a handler for its type; run
// after the step that delivered it.
struct EmittedCallback {
  std::shared_ptr<MessageHandler> handler;
  Payload payload;
  NodeId target;
};

// The update step, run before every paint of the window.
void update_ui_window(UiWindow& window);

// Applies and empties every request of the context; each list is taken out
// before it is applied, so requests made meanwhile wait for the next call.
void apply_context_requests(UiWindow& window, EventContext& context);
// Walks each posted message from its target up: ancestor widgets nearest
// first, then the node's handler ends the walk.
std::vector<EmittedCallback> deliver_node_messages(UiWindow& window, EventContext& context);
void run_emitted_callbacks(std::vector<EmittedCallback>& callbacks, UiWindow& window);
// Re-hit-tests a resting pointer when hover went stale; true when it did.
bool refresh_hover(UiWindow& window, EventContext& context);

bool tick_node(UiTree& tree, NodeId node, MonoInstant now, EventContext& context);
// The earliest of the window's timed ticks and a waiting tooltip's
// deadline; an embedded window's host arms its own timer for it.
std::optional<MonoInstant> wake_up_deadline(const UiWindow& window);

void update_tooltip(UiWindow& window);
void sync_layer_popups(UiWindow& window);
void update_ime_state(UiWindow& window);

// Attaches a new host; the old one is released by the next step.
void detach_ui_window(UiWindow& window, std::shared_ptr<HostServices> host);
// Releases what was bound to the previous host; nothing without one.
void release_pointer_capture(UiWindow& window, EventContext& context);

void deliver_focus_change(UiWindow& window, std::optional<NodeId> from, std::optional<NodeId> to,
                          EventContext& context);
void deliver_hover_change(UiWindow& window, const HoverChange& change, EventContext& context);

// Alt and F10 pressed and released alone start and end menu mode.
bool handle_menu_key(UiWindow& window, uint16_t key, bool down, bool repeat, Modifiers modifiers,
                     EventContext& context);
// Ends menu mode; `disarm` also forgets the armed key.
void end_menu_mode(UiWindow& window, EventContext& context, bool disarm = true);

// The menu serial for a value of the process-wide menu counter: 24 bits.
constexpr uint32_t menu_serial_of(uint32_t counter) { return counter & ((uint32_t{1} << 24) - 1); }

// A tree rectangle as the host sees it: moved by the embedding origin.
Rect with_embedding_origin(const UiWindow& window, Rect rect);
// LayerClosed to each closed layer in the order given; a redraw when any.
void announce_closed_layers(UiWindow& window, const std::vector<NodeId>& closed, EventContext& context);

// The window's clock, as an instant.
MonoInstant ui_now(const UiWindow& window);
// An embedded window raises its repaint-wanted flag; another asks its host.
void request_window_repaint(UiWindow& window);

}  // namespace velk::kit
