// What the overlay's widgets asked for: `handle_viewer_ui_event` performs
// the overlay's pending events on the viewer (start-screen commands, the
// undo button, the page scroll bars, the bottom bar, the info panel and the
// dock's split handles), and the overlay offer hands pointer messages to
// the overlay tree before the viewer's own handling. UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/ui/viewer/info_panel_node.h"
#include "app/ui/window_closures.h"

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

// The overlay offer, viewer_overlay_offer, and the overlay's context click
// and menu news are declared in viewer_input.h.

}  // namespace velk::app
