/*
 * Tests whether a point lies on the open info panel and starts or lengthens a vertical glide for a
 * scroll amount. The overlay queries here give fixed answers, and a target pick only leaves its
 * name in the list of pending operations.
 */
#include "app/ui/viewer/viewer_input_pending.h"

#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_info_panel.h"
#include "app/ui/viewer/viewer_ops.h"
#include "app/ui/viewer/viewer_strip.h"

namespace velk::app {

namespace {

void note(std::string_view name) { pending_viewer_ops().push_back(name); }

}  // namespace

bool cursor_over_info_panel(const ViewerCore& viewer, int32_t x, int32_t y) {
  const uint32_t width = info_panel_width(viewer);
  // The 64-bit subtraction keeps a panel wider than the client area from wrapping. With a 1000 px
  // client and a 320 px panel, x = 680 is the first column that counts.
  return width > 0 && int64_t(x) >= int64_t(viewer.host().client_width()) - width && y >= viewer.title_band();
}

void webtoon_scroll_by(ViewerCore& viewer, float amount) {
  ViewerModel& m = viewer.model();
  ScrollAnimation& s = m.zoom.scroll;
  const double now = double(viewer.host().now_ns()) / 1e9;
  const bool extend = s.running() && !s.horizontal && s.motion.kind == MotionKind::Glide &&
                      s.anchor_page == m.book.current && s.anchor_value == scroll_axis_value(viewer, false);
  if (extend) {
    // Only the distance grows; the start time stays, so 100 px added to a 100 px glide makes one
    // glide of 200.
    s.motion.distance += amount;
  } else {
    s = ScrollAnimation{};
    s.motion = ScrollMotion{MotionKind::Glide, amount, 0, now};
    viewer_mark_scroll_start(viewer);
  }
  viewer.request_redraw();
}

bool viewer_overlay_holds_capture(const ViewerCore&) { return false; }
bool viewer_help_panel_hit(const ViewerCore&, int32_t, int32_t) { return false; }
void viewer_pick_target_at(ViewerCore&, int32_t, int32_t, bool) { note("viewer_pick_target_at"); }
bool viewer_undo_bar_shown(const ViewerCore&) { return false; }
void viewer_step_zone_hint(ViewerCore& viewer) { viewer.model().frame.zone_hint.start.reset(); }

}  // namespace velk::app
