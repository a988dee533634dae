// What the overlay's widgets asked for: `handle_viewer_ui_event` performs
// the overlay's pending events on the viewer (start-screen commands, the
// undo button, the page scroll bars, the bottom bar, the info panel and the
// dock's split handles), and the overlay tree's dispatch that performs
// them. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/viewer/core/info_panel_node.h"
#include "app/ui/window_closures.h"
#include "kit/core/ui_input.h"

namespace velk::app {

class ViewerCore;

// The built-in web map; a replacement must be "https://host/" and nothing else.
inline constexpr std::string_view kWebMapBase = "https://www.google.com/";
bool web_map_base_acceptable(std::string_view base);
// base + "maps?q=" + latitude "," longitude, six decimals each; none for a
// position that is not a finite latitude and longitude.
std::optional<std::string> web_map_address(std::string_view base, double latitude, double longitude);

// The info panel's events travel as (action, row).
Value128 info_event_value(const InfoPanelEvent& event);
std::optional<InfoPanelEvent> info_event_of(const Value128& value);

// The loader's target box for slider previews.
struct PreviewSize {
  uint32_t width = 0, height = 0;
};
PreviewSize preview_target_size(uint32_t page_width, uint32_t dpi, uint32_t ui_scale);

// Performs the events in order and consumes the list.
void handle_viewer_ui_event(ViewerCore& viewer, std::vector<OverlayEvent> events);
// The overlay's list taken and performed.
void drain_overlay_events(ViewerCore& viewer);

struct ViewerOverlay;
// Whether a tree point (DIP) hits a control of the overlay: an interactive
// node, a splitter, a tool button, a scroll bar, the bottom bar's panel or
// the info panel.
bool overlay_control_at(const ViewerOverlay& overlay, float x, float y);
// One input event through the overlay tree: its callbacks run, a redraw
// asked for when it needs paint, its events performed; true when a widget
// handled it. False without an overlay or a text measure.
bool dispatch_to_overlay(ViewerCore& viewer, kit::InputEvent event, kit::Modifiers modifiers = {},
                         uint8_t system_key = 0);

// The overlay's menu news and keyboard menu are declared in viewer_input.h;
// its share of the window's messages in viewer_routing.h.

// The Menu key, or Shift+F10, while a row of the info panel holds the
// overlay's focus (a click selected it): the row's own menu, placed at the
// row as a keyboard menu; false otherwise, and the key goes on.
bool viewer_overlay_keyboard_menu(ViewerCore& viewer, uint16_t key);
// The news words of a menu the overlay opened: the reply handed to the
// overlay and its events performed; false when they are not the overlay's.
bool viewer_overlay_menu_news(ViewerCore& viewer, uint64_t wparam, uint64_t lparam);

}  // namespace velk::app
