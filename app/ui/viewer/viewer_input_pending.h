// What the mouse and wheel handlers and the animation tick call of the
// viewer's other half (panels, page-target choice). The info panel's
// hit test is built here; the rest stand in
// until their own code lands and name themselves in pending_viewer_ops().
// UI thread only.
#pragma once

#include <cstdint>

namespace velk::app {

class ViewerCore;

// The pointer is over the open info panel.
bool cursor_over_info_panel(const ViewerCore& viewer, int32_t x, int32_t y);

// Stand-ins.
bool viewer_overlay_holds_capture(const ViewerCore& viewer);
// The client point lies on the help overlay's panel.
bool viewer_help_panel_hit(const ViewerCore& viewer, int32_t x, int32_t y);
void viewer_pick_target_at(ViewerCore& viewer, int32_t x, int32_t y, bool confirm);
void viewer_step_zone_hint(ViewerCore& viewer);

}  // namespace velk::app
