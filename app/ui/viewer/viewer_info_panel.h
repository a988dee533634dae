// The info panel's place in the viewer: its displayed width and the splitter
// at its left edge with the width drag, what the panel's overlay node is
// given, the information job's answer (WM_APP+15) and closing the panel.
// The information text itself and the panel's widget are the overlay's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/ui/viewer/viewer_zoom_state.h"

namespace velk::app {

class ViewerCore;

// What the panel's node receives, in DIPs.
struct InfoPanelView {
  float width = 0, height = 0;
  float x = 0, y = 0;
  uint32_t effective_dpi = 96;
  bool light_theme = false;
  bool custom_band = false;
  bool result_present = false;
  bool slow_load = false;  // still loading 0.4 s after opening
  float scroll = 0;
  std::optional<InfoResult> content;
};

inline constexpr uint64_t kInfoSlowLoadNs = 400'000'000;

// The displayed width in pixels; 0 when closed.
uint32_t info_panel_width(const ViewerCore& viewer);
// The pointer is anywhere over the panel.
bool cursor_on_info_splitter(const ViewerCore& viewer);
bool info_splitter_hit(const ViewerCore& viewer, int32_t x, int32_t y);

// Opens the panel as loading for the current page with its job's channel;
// the job itself is the overlay's.
void viewer_open_info_panel(ViewerCore& viewer, std::shared_ptr<Channel<InfoResult>> results);
void viewer_close_info_panel(ViewerCore& viewer);
// ImageInfo: opens the panel for the current page, or closes it. The job
// that answers on the panel's channel is the overlay's; without it the
// panel stays loading.
void viewer_toggle_info_panel(ViewerCore& viewer);
// The node's view now; none when it is to be removed.
std::optional<InfoPanelView> info_panel_view(const ViewerCore& viewer);

// The splitter: a left press starts the width drag, a move applies it, the
// release ends it and saves `info_width` (true when a drag ran); a
// double-click restores 320.
void begin_info_width_drag(ViewerCore& viewer, int32_t x);
void move_info_width_drag(ViewerCore& viewer, int32_t x);
bool end_info_width_drag(ViewerCore& viewer);
void reset_info_width(ViewerCore& viewer);

}  // namespace velk::app
