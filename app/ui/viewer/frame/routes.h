// The viewer's WM_APP+n notifications, timers and per-frame work, routed by
// the table in app/core/process/viewer_messages.h. The Windows message handler calls
// these; so do the native tests. UI thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "kit/core/ui_types.h"
#include "kit/ui/draw_context.h"

namespace velk::app {

class ViewerCore;

// WM_APP+1..28: true when the number has a handler (wake-up-only numbers
// are left to the default procedure).
bool viewer_on_app_message(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam);
// WM_TIMER: true for the viewer's own timers.
bool viewer_on_timer(ViewerCore& viewer, uint32_t id);

// WM_APP+25: page sizes from the prefetch worker.
void viewer_on_page_sizes(ViewerCore& viewer);
// Timer 8: waits for the new swap chain's first present, at most 1000 ms,
// then fills the window once with the background and repaints over it.
void viewer_swap_chain_watch(ViewerCore& viewer);
// Timer 10: drives animations while painting with GDI.
void viewer_redraw_tick(ViewerCore& viewer);

// The per-frame update before the UI is painted (GPU path only), with the
// first-frame work done once.
void viewer_paint(ViewerCore& viewer);

// The edge-click zone hint's rectangles in DIP: fills at 0.22 a, lines at 0.7 a.
struct ZoneHintRects {
  std::vector<kit::Rect> fills;
  std::vector<kit::Rect> lines;
  uint32_t color = 0;
};
ZoneHintRects zone_hint_rects(uint32_t area_width_px, uint32_t area_height_px, uint32_t dpi, int32_t band_px,
                              uint32_t ui_scale, bool strip, bool light_theme);
// The viewer's widget layers over the pages.
void viewer_draw_ui(ViewerCore& viewer, kit::DrawContext& context);

}  // namespace velk::app
