// The viewer's dock: the layout saved in state.json, the console panel's
// rectangle, the console window's drag and return tasks.
#include <algorithm>
#include <cmath>

#include "app/core/store/window_state.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/overlay/overlay.h"
#include "app/ui/viewer/pages/page_area.h"
#include "app/ui/viewer/panels/console_dock.h"
#include "kit/core/jsonc_edit.h"
#include "kit/core/ui_tree.h"
#include "kit/ui/dock/dock_json.h"

namespace velk::app {

namespace dock_detail {

constexpr std::string_view kConsole = kit::kConsolePanel;

// Creates an empty record when there is none, which gives the layout a home before the overlay's
// window is built.
ViewerOverlay& overlay_record(ViewerModel& m) {
  if (!m.overlay_tree) m.overlay_tree = std::make_shared<ViewerOverlay>();
  return *m.overlay_tree;
}

bool listed(const std::vector<std::string>& list, std::string_view panel) {
  return std::find(list.begin(), list.end(), panel) != list.end();
}

// Puts the layout under "dock" in the state document and writes the file only if jsonc_set returns
// true.
void save_layout(ViewerModel& m, const kit::DockLayout& layout) {
  SavedSettings& saved = m.saved;
  if (kit::jsonc_set(saved.config.state_document.doc, {"dock"}, kit::save_dock_layout(layout)))
    save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
}

// The overlay's update step and a repaint, after the preview moved.
void sync_overlay_ui(ViewerCore& viewer) {
  viewer_sync_ui(viewer);
  viewer.request_redraw();
}

}  // namespace dock_detail

// A missing document or a missing "dock" entry gives the default layout. The filter accepts the
// console's name alone, so other panel names in the saved state are refused.
kit::DockLayout restore_viewer_dock_layout(const kit::JsoncDocument& state) {
  if (!state.root) return {};
  const kit::JsoncNode* dock = kit::jsonc_node_get(*state.root, "dock");
  if (!dock) return {};
  return kit::restore_dock_layout(kit::clone_json_value(*dock),
                                  [](std::string_view panel) { return panel == dock_detail::kConsole; });
}

kit::DockLayout& viewer_dock_layout(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ViewerOverlay& o = dock_detail::overlay_record(m);
  // The saved layout is read once, and only while the overlay has no window. Later calls return
  // the live layout, so changes made since are not overwritten by the file's state.
  if (!o.window && !o.dock_read) {
    o.dock.layout = restore_viewer_dock_layout(m.saved.config.state_document.doc);
    o.dock_read = true;
  }
  return o.dock.layout;
}

// The panel's rectangle in the overlay's DIP, or nothing unless the console is docked, not hidden,
// and its node is live and shown. Painting, polling and refreshing all rely on this one test.
std::optional<kit::Rect> find_console_panel(const ViewerOverlay& o) {
  if (!o.window) return std::nullopt;
  const kit::DockLayout& layout = o.dock.layout;
  if (!kit::dock_panel_docked(layout, dock_detail::kConsole) ||
      dock_detail::listed(layout.hidden, dock_detail::kConsole))
    return std::nullopt;
  const kit::DockPanel* panel = kit::find_panel_by_name(o.dock.panels, dock_detail::kConsole);
  // The node must be known to be live before node_at reads it below.
  if (!panel || !kit::node_live(o.window->tree, panel->node)) return std::nullopt;
  if (!kit::node_at(o.window->tree, panel->node).shown) return std::nullopt;
  return kit::node_layer_rect(o.window->tree, panel->node);
}

std::optional<kit::Rect> find_console_panel(const ViewerCore& viewer) {
  const auto& o = viewer.model().overlay_tree;
  return o ? find_console_panel(*o) : std::nullopt;
}

void viewer_dock_changed(ViewerCore& viewer, bool save) {
  // Hands the dock tree to the page area and lays the viewer out again at its present size. Pass
  // save as false when nothing the user chose has changed; without a built overlay nothing is
  // saved and the page area loses its dock.
  ViewerModel& m = viewer.model();
  ViewerOverlay* o = built_overlay(m);
  if (save && o) dock_detail::save_layout(m, o->dock.layout);
  if (o)
    m.view.dock = o->dock.layout.tree;
  else
    m.view.dock.reset();
  viewer.on_resize(viewer.host().client_width(), viewer.host().client_height());
}

int32_t viewer_page_bottom_inset(const ViewerCore& viewer) {
  // Computed in 64 bits so a band taller than the client gives a negative number rather than a
  // wrapped one. A client of 800, a band of 40 and a view of 500 leave 260; negative results
  // become 0.
  const int64_t below_band = int64_t(viewer.host().client_height()) - viewer.title_band();
  return int32_t(std::max<int64_t>(0, below_band - int64_t(viewer.viewer_view_size().height)));
}

// Serves both the moves of a drag and its release. A move updates the drop preview, a release over
// a target docks the console there, and a release elsewhere leaves it in its window and saves
// where that is.
void dock_console_at_point(ViewerCore& viewer, const ConsoleDrag& drag) {
  ViewerModel& m = viewer.model();
  if (ViewerOverlay* o = built_overlay(m)) {
    const auto [cx, cy] = viewer.host().screen_to_client(drag.x, drag.y);
    const double s = ui_pixels_per_dip(viewer.host().dpi(), m.settings().ui_scale);
    // Client pixels become overlay DIP: at a scale of 1.5, pixel 300 is 200 DIP.
    const std::pair<float, float> point{float(cx / s), float(cy / s)};
    const std::optional<kit::DockDropTarget> target =
        kit::dock_drop_target(o->dock, *o->window, dock_detail::kConsole, point);
    if (drag.released && target) {
      const std::shared_ptr<ConsoleWindowPort> port = console_dock_seams().windows;
      // The window gives up its view and rectangle before the layout changes, so the install below
      // reuses the view and the saved layout has the rectangle.
      ClosedConsoleWindow closed = port ? port->close() : ClosedConsoleWindow{};
      if (closed.view) m.console = std::move(closed.view);
      if (closed.rect) kit::dock_set_window_rect(o->dock.layout, *closed.rect);
      const kit::DockPanel* panel = kit::find_panel_by_name(o->dock.panels, dock_detail::kConsole);
      kit::dock_panel_beside(o->dock.layout, dock_detail::kConsole, *target, panel ? panel->default_size : 280);
      // Passing no point removes the drop preview; the target was copied above and has already
      // been used.
      kit::dock_drop_target(o->dock, *o->window, dock_detail::kConsole, std::nullopt);
      // The sync gives the panel its node, which install_console_panel needs to find a rectangle.
      kit::dock_area_sync(o->dock, *o->window);
      install_console_panel(viewer);
      viewer_dock_changed(viewer, true);
      recover_lost_device(viewer);
      return;
    }
    if (drag.released) {
      kit::dock_drop_target(o->dock, *o->window, dock_detail::kConsole, std::nullopt);
      const std::shared_ptr<ConsoleWindowPort> port = console_dock_seams().windows;
      // The window stays open here, so its rectangle is read from the port without closing it.
      if (const auto rect = port ? port->window_rect() : std::nullopt) kit::dock_set_window_rect(o->dock.layout, *rect);
      dock_detail::save_layout(m, o->dock.layout);
    }
    dock_detail::sync_overlay_ui(viewer);
  }
  recover_lost_device(viewer);
}

// Takes the view back from the console window and leaves the console hidden, with the view kept in
// the slot for the next show.
void dock_console_at_point(ViewerCore& viewer, ConsoleReturn returned) {
  ViewerModel& m = viewer.model();
  m.console = std::move(returned.view);
  // Any earlier pointer belonged to a view that has just been replaced, and the returned one has
  // no place yet.
  m.pointer.console_tree = nullptr;
  kit::DockLayout& layout = viewer_dock_layout(viewer);
  const std::shared_ptr<ConsoleWindowPort> port = console_dock_seams().windows;
  // The rectangle of a window that is still open comes first; the returned one is used when the
  // port cannot give any.
  std::optional<ConsoleWindowRect> rect = port && port->window_open() ? port->window_rect() : std::nullopt;
  if (!rect) rect = returned.rect;
  if (rect) kit::dock_set_window_rect(layout, *rect);
  ViewerOverlay* o = built_overlay(m);
  // Without an overlay there is no dock to sync, so the rectangle is kept in memory but not saved.
  if (!o) {
    viewer_dock_changed(viewer, false);
    recover_lost_device(viewer);
    return;
  }
  // A drag may have left its preview showing, so it is removed before the layout is synced.
  kit::dock_drop_target(o->dock, *o->window, dock_detail::kConsole, std::nullopt);
  kit::dock_hide_console(o->dock.layout);
  kit::dock_area_sync(o->dock, *o->window);
  viewer_dock_changed(viewer, true);
  recover_lost_device(viewer);
}

}  // namespace velk::app
