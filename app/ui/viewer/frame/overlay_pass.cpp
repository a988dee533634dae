/*
 * Lays out and paints the widget tree that lies over the pages. A layout copies the viewer's
 * present state into one input record, runs the tree's pass on it, and then brings the info panel,
 * undo card, renderer insets and console into line with the result. Painting takes the tree as the
 * last layout left it and does nothing until the tree has a window. The tree hangs in the model,
 * so both paths work on the same one.
 */
#include "app/ui/viewer/frame/overlay_pass.h"

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/command/page_problems.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/overlay/undo_bar.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "app/ui/viewer/panels/info_panel_view.h"
#include "kit/core/ui_layout.h"
#include "kit/ui/paint_tree.h"

namespace velk::app {

namespace {

// Splits nanoseconds into whole seconds and the rest: 2'500'000'000 becomes 2 and 500'000'000.
kit::MonoInstant instant_of(uint64_t ns) { return {ns / 1'000'000'000, uint32_t(ns % 1'000'000'000)}; }

ViewerOverlay& overlay_of(ViewerModel& m) {
  if (!m.overlay_tree) m.overlay_tree = std::make_shared<ViewerOverlay>();
  return *m.overlay_tree;
}

// The record is meant for one layout call: `start_screen` points into the model, so it must not be
// kept past a rebuild of the start screen.
OverlayInputs gather(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ViewerHost& host = viewer.host();
  const SettingsRecord& set = m.settings();
  OverlayInputs in;
  in.client_width = host.client_width();
  in.client_height = host.client_height();
  in.dpi = host.dpi();
  in.ui_scale = set.ui_scale;
  in.full_screen = m.frame.full_screen;
  in.hover_title_bar = set.title_bar == 1;
  in.scrollbars = set.scrollbars;
  in.book_open = !m.book.pages.empty();
  in.webtoon = in.book_open && viewer.strip_layout();
  in.fonts_ready = host.text_warmed_up();
  in.light_theme = m.view.light_theme;
  in.measurer = host.text_measure() != nullptr;
  in.problem_lines = m.overlay.problem_lines;
  in.problems_in_view = m.overlay.problems_in_view;
  if (m.overlay.notice) in.notice = m.overlay.notice->lines;
  if (in.book_open && set.file_name != 0) in.file_name = m.view.file_name_caption;
  if (m.view.start_screen) in.start_screen = &*m.view.start_screen;
  in.start_fade = m.frame.dim_level;
  in.bottom_bar_px = m.bars.bar_height;
  in.bars_progress = m.bars.opacity;
  const PageSize area = viewer.viewer_view_size();
  in.page_width = area.width;
  in.page_height = area.height;
  in.info_width_px = info_panel_width(viewer);
  if (in.webtoon) {
    in.shown_rects = strip_scroll_metrics(viewer);
    const StripLayout layout = strip_layout_now(viewer);
    if (layout.page_count() > 0) {
      const StripPosition top{0, 0};
      const float d = strip_distance(layout, top, strip_end_position(layout));
      const float p = strip_distance(layout, top, StripPosition{m.book.current, m.zoom.strip_offset});
      // The extent is the distance from the top to the strip's end position plus one view height,
      // paired with the distance to the current position. With 5000 to the end, a view 1000 high
      // and a position at 2500, it is 6000 and 2500. A strip without pages gets no extent.
      in.strip = StripExtent{d + float(area.height), p};
    }
    for (const StripPage& page : strip_visible(viewer)) {
      StripProblem problem{{page.x, page.y, page.width, page.height}, std::nullopt};
      // The range holds just this page, so each visible page carries its own problem lines.
      problem.lines = notify_page_problems(m.book.pages, m.book.pages.size(), page.page, page.page + 1, m.book.cache);
      in.strip_problems.push_back(std::move(problem));
    }
  } else if (in.book_open) {
    for (const ShownPageRect& r : viewer_page_rects(viewer)) in.shown_rects.push_back({r.x, r.y, r.width, r.height});
  }
  // The saved dock layout is read only while there is no window yet; later passes leave the field
  // unset.
  if (!m.overlay_tree || !m.overlay_tree->window) in.saved_dock = viewer_dock_layout(viewer);
  in.dock_texts = {std::string(app_msg_text(AppMsg::ConsoleFloat)), std::string(app_msg_text(AppMsg::ConsoleClose)),
                   std::string(app_msg_text(AppMsg::ConsoleDropHere))};
  in.console_title = std::string(app_msg_text(AppMsg::ConsoleTitle));
  in.now = instant_of(host.now_ns());
  return in;
}

}  // namespace

// Without a text measure no tree is made, and a pass that did not run ends the work before the
// window is touched. The insets are set after the pass because the bottom one is its result.
void layout_viewer_overlay(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  kit::TextMeasure* measure = viewer.host().text_measure();
  if (!measure) return;
  ViewerOverlay& o = overlay_of(m);
  const OverlayPass pass = layout_overlay_tree(o, gather(viewer), *measure);
  if (!pass.ran) return;
  kit::UiWindow& window = *o.window;
  window.clock_ns = nullptr;
  // A new build empties the slots: the open info panel goes back in.
  if (const auto& panel = m.overlay.info_node.node; panel && !o.info_panel) {
    place_info_panel_view(o, &*panel, true);
    // The panel went in after the pass had placed everything, so the window needs a second layout
    // to give it its place.
    kit::layout_ui_window(window, *measure);
  }
  sync_undo_bar(viewer, *measure);
  // The wish is cleared as it is handed on, or the next layout would ask for the same frame again.
  // During `on_resize` the request is dropped, as redraws are suppressed there.
  if (pass.repaint || window.repaint_wanted) {
    window.repaint_wanted = 0;
    viewer.request_redraw();
  }
  if (auto& renderer = m.workers.renderer) renderer->set_insets(viewer.title_band(), pass.bottom_inset);
  refresh_console_panel(viewer);
  // A show of the bars the pass started is stepped by the UI step; the pass
  // runs on every resize and fade step, so only a new start schedules it.
  if (!window.tick_list.empty() && !m.pointer.overlay_ui_animating) schedule_ui_timer(viewer);
}

// The bar's book and page widgets and the undo card made again from the
// current texts (a new language, scale or record).
void rebuild_viewer_overlay_ui(ViewerCore& viewer) {
  const std::shared_ptr<ViewerOverlay>& o = viewer.model().overlay_tree;
  if (!o || !o->window) return;
  viewer.update_status_bar();
  layout_viewer_overlay(viewer);
}

void paint_viewer_overlay(ViewerCore& viewer, kit::DrawContext& context) {
  const std::shared_ptr<ViewerOverlay>& o = viewer.model().overlay_tree;
  if (!o || !o->window) return;
  const float scale = context.transform_scale(), dx = context.offset_x(), dy = context.offset_y();
  // The target maps DIP by its own DPI; the overlay's DIP carry the UI scale too.
  const float device = context.device_scale() > 0 ? context.device_scale() : 1.0f;
  // With a `ui_scale` of 3 and a device scale of 1.5 the context gets 2, which the target's own
  // 1.5 brings back to 3. A device scale of 0 or less counts as 1, so the division holds.
  kit::draw_set_transform(context, o->window->ui_scale / device, 0, 0);
  kit::paint_tree(*o->window, context);
  o->window->tree.needs_paint = 0;
  o->window->repaint_wanted = 0;
  // The console and the theme fade are painted in the caller's transform, so it has to be restored
  // before them.
  kit::draw_set_transform(context, scale, dx, dy);
  paint_console_panel(viewer, context);
  paint_theme_fade(viewer, context);
}

}  // namespace velk::app
