/*
 * Answers the mouse handlers' two hit questions from the viewer's current state.
 */
#include "app/ui/viewer/input/input_pending.h"

#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/panels/info_panel.h"

namespace velk::app {

// A width of 0 leaves nothing to hit. The 64-bit signed subtraction lets the left edge go below 0
// when the panel is wider than the client.
bool cursor_over_info_panel(const ViewerCore& viewer, int32_t x, int32_t y) {
  const uint32_t width = info_panel_width(viewer);
  return width > 0 && int64_t(x) >= int64_t(viewer.host().client_width()) - width && y >= viewer.title_band();
}

bool viewer_overlay_holds_capture(const ViewerCore& viewer) {
  const auto& overlay = viewer.model().overlay_tree;
  return overlay && overlay->window && overlay->window->tree.captured.has_value();
}

}  // namespace velk::app
