// What the mouse handlers and the animation tick call of the viewer's
// other half. The info panel's hit test is built here; the rest stand in
// until their own code lands.
// UI thread only.
#pragma once

#include <cstdint>

namespace velk::app {

class ViewerCore;

// The pointer is over the open info panel.
bool cursor_over_info_panel(const ViewerCore& viewer, int32_t x, int32_t y);

// Stand-ins.
bool viewer_overlay_holds_capture(const ViewerCore& viewer);
void viewer_step_zone_hint(ViewerCore& viewer);

}  // namespace velk::app
