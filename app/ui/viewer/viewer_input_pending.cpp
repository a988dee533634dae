#include "app/ui/viewer/viewer_input_pending.h"

#include <algorithm>
#include <cmath>

#include "app/core/turning.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_frame.h"
#include "app/ui/viewer/viewer_ops.h"
#include "app/ui/viewer/viewer_strip.h"

namespace velk::app {

namespace {

void note(std::string_view name) { pending_viewer_ops().push_back(name); }

// The shown spread's size on screen; zero without known sizes.
DisplaySize shown_spread_size(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const Spread s = viewer.visible_page_range();
  std::vector<PageSize> sizes;
  for (uint64_t i = s.first; i < s.end; ++i) {
    const auto it = m.book.cache.known_page_sizes.find(m.book.pages[i]);
    if (it == m.book.cache.known_page_sizes.end()) return {};
    sizes.push_back(it->second);
  }
  if (sizes.empty()) return {};
  const PageSize area = viewer.viewer_view_size();
  return spread_display_size(sizes, area.width, area.height, viewer.view_fit(), m.book.orientation);
}

float clamp_by_overhang(float pan, float content, uint32_t view) {
  const float limit = content > float(view) ? (content - float(view)) / 2 : 0.0f;
  return std::clamp(pan, -limit, limit);
}

int32_t info_panel_left(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  const double u = ui_pixels_per_dip(viewer.host().dpi(), m.settings().ui_scale);
  return int32_t(viewer.host().client_width()) - int32_t(std::lround(m.saved.info_width * u));
}

}  // namespace

bool viewer_content_overflows(const ViewerCore& viewer) {
  if (viewer.strip_layout()) return true;
  const DisplaySize d = shown_spread_size(viewer);
  const PageSize area = viewer.viewer_view_size();
  return d.width > float(area.width) || d.height > float(area.height);
}

float clamp_horizontal_pan(const ViewerCore& viewer, float pan) {
  const PageSize area = viewer.viewer_view_size();
  if (viewer.strip_layout()) {
    const StripLayout layout = viewer_strip_layout(viewer);
    float widest = 0;
    for (const StripPage& p : strip_visible_pages(layout, viewer.model().input.strip.position, 0))
      widest = std::max(widest, p.width);
    return clamp_by_overhang(pan, widest, area.width);
  }
  return clamp_by_overhang(pan, shown_spread_size(viewer).width, area.width);
}

float clamp_vertical_pan(const ViewerCore& viewer, float pan) {
  if (viewer.strip_layout()) return 0;
  return clamp_by_overhang(pan, shown_spread_size(viewer).height, viewer.viewer_view_size().height);
}

void viewer_clamp_pan(ViewerCore& viewer) {
  ViewFit& fit = viewer.model().book.fit;
  fit.pan_x = clamp_horizontal_pan(viewer, fit.pan_x);
  fit.pan_y = clamp_vertical_pan(viewer, fit.pan_y);
}

bool info_splitter_hit(const ViewerCore& viewer, int32_t x, int32_t) {
  if (!viewer.model().overlay.info_open) return false;
  const double half = 2.0 * ui_pixels_per_dip(viewer.host().dpi(), 100);
  return std::fabs(double(x - info_panel_left(viewer))) <= half;
}

bool cursor_over_info_panel(const ViewerCore& viewer, int32_t x, int32_t) {
  return viewer.model().overlay.info_open && x >= info_panel_left(viewer);
}

void webtoon_scroll_by(ViewerCore& viewer, float amount) {
  ViewerModel& m = viewer.model();
  ScrollAnimation& s = m.input.scroll;
  const double now = double(viewer.host().now_ns()) / 1e9;
  const bool extend = s.running() && !s.horizontal && s.motion.kind == MotionKind::Glide &&
                      s.anchor_page == m.book.current && s.anchor_value == scroll_axis_value(viewer, false);
  if (extend) {
    s.motion.distance += amount;
  } else {
    s = ScrollAnimation{};
    s.motion = ScrollMotion{MotionKind::Glide, amount, 0, now};
    viewer_mark_scroll_start(viewer);
  }
  viewer.request_redraw();
}

void viewer_show_bars_on_hover(ViewerCore&, int32_t, int32_t) {}
bool viewer_overlay_holds_capture(const ViewerCore&) { return false; }
bool viewer_help_panel_hit(const ViewerCore&, int32_t, int32_t) { return false; }
void viewer_pick_target_at(ViewerCore&, int32_t, int32_t, bool) { note("viewer_pick_target_at"); }
bool viewer_undo_bar_shown(const ViewerCore&) { return false; }
void run_mouse_button_command(ViewerCore&, uint8_t) { note("run_mouse_button_command"); }
void viewer_zoom_step(ViewerCore&, bool, int32_t, int32_t) { note("viewer_zoom_step"); }
// At the picture's edge the wheel turns the page; the pan comes with zoom and pan.
void viewer_wheel_scroll(ViewerCore& viewer, bool down) {
  note("viewer_wheel_scroll");
  turn_page(viewer, down ? 1 : -1);
}
bool viewer_animate_bars(ViewerCore&) { return false; }
void viewer_step_zone_hint(ViewerCore& viewer) { viewer.model().frame.zone_hint.start.reset(); }

}  // namespace velk::app
