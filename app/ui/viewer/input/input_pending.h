// What the mouse handlers ask of the viewer's other half: the info panel's
// hit test and the overlay's pointer capture.
// UI thread only.
#pragma once

#include <cstdint>

namespace velk::app {

class ViewerCore;

// The pointer is over the open info panel.
bool cursor_over_info_panel(const ViewerCore& viewer, int32_t x, int32_t y);

// One of the overlay's nodes holds the pointer capture.
bool viewer_overlay_holds_capture(const ViewerCore& viewer);

}  // namespace velk::app
