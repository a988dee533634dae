// What the window's painting needs of the viewer's overlay, without its
// widget headers. UI thread only.
#pragma once

namespace velk::kit {
class DrawContext;
}

namespace velk::app {

class ViewerCore;

// Paints the overlay's tree (the context's scale is replaced by the overlay's).
void paint_viewer_overlay(ViewerCore& viewer, kit::DrawContext& context);

}  // namespace velk::app
