// What the window's painting needs of the viewer's overlay, without its
// widget headers. UI thread only.
#pragma once

namespace velk::kit {
class DrawContext;
}

namespace velk::app {

class ViewerCore;

// The overlay's tree exists (a pass found a client area and a text measure).
bool viewer_overlay_built(const ViewerCore& viewer);
// Paints the overlay's tree (the context's scale is replaced by the overlay's).
void paint_viewer_overlay(ViewerCore& viewer, kit::DrawContext& context);

}  // namespace velk::app
