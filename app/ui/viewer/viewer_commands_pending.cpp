// Stand-ins for the viewer operations the executor calls whose own feature
// has not landed: each names itself in pending_viewer_ops() and does nothing
// else (the panel close also marks the panel closed, and the pan turns at
// the edge).
#include "app/ui/viewer/viewer_commands.h"

#include "app/core/turning.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_ops.h"

namespace velk::app {

namespace {
void note(std::string_view name) { pending_viewer_ops().push_back(name); }
}  // namespace

// Until panning lands every page fits, so the view is always at its edge.
void viewer_pan(ViewerCore& viewer, int32_t, int32_t, int32_t edge_turn) {
  note("viewer_pan");
  if (edge_turn) turn_page(viewer, edge_turn);
}
void viewer_open_last_read(ViewerCore&) { note("viewer_open_last_read"); }
void viewer_zoom_step(ViewerCore&, int32_t) { note("viewer_zoom_step"); }
void viewer_set_fit_mode(ViewerCore&, uint8_t) { note("viewer_set_fit_mode"); }
void viewer_toggle_zoom_lock(ViewerCore&) { note("viewer_toggle_zoom_lock"); }
void viewer_toggle_position_lock(ViewerCore&) { note("viewer_toggle_position_lock"); }
void send_animation_control(ViewerCore&, AnimationControl) { note("send_animation_control"); }
void viewer_change_speed(ViewerCore&, uint8_t) { note("viewer_change_speed"); }
void viewer_close_info_panel(ViewerCore& viewer) {
  note("viewer_close_info_panel");
  viewer.model().overlay.info_open = false;
}
void show_viewer_menu(ViewerCore&) { note("show_viewer_menu"); }
void paste_from_clipboard(ViewerCore&) { note("paste_from_clipboard"); }
void open_command_palette(ViewerCore&, std::string_view) { note("open_command_palette"); }
void open_settings_window(ViewerCore&) { note("open_settings_window"); }
void viewer_toggle_console(ViewerCore&) { note("viewer_toggle_console"); }
void viewer_toggle_console_dock(ViewerCore&) { note("viewer_toggle_console_dock"); }
void copy_view_to_clipboard(ViewerCore&) { note("copy_view_to_clipboard"); }
void open_file_dialog(ViewerCore&, bool) { note("open_file_dialog"); }
void viewer_toggle_info_panel(ViewerCore&) { note("viewer_toggle_info_panel"); }
void viewer_random_page(ViewerCore&) { note("viewer_random_page"); }
void viewer_toggle_topmost(ViewerCore&) { note("viewer_toggle_topmost"); }
void viewer_step_ui_scale(ViewerCore&, int32_t) { note("viewer_step_ui_scale"); }
void viewer_set_ui_scale(ViewerCore&, uint32_t) { note("viewer_set_ui_scale"); }
void run_file_command(ViewerCore&, CommandId, std::vector<uint64_t>, bool) { note("run_file_command"); }
void update_target_highlights(ViewerCore&) { note("update_target_highlights"); }
bool viewer_light_help_rows(ViewerCore&, const HeldChord&) {
  note("viewer_light_help_rows");
  return false;
}
void viewer_animate_bars(ViewerCore&) { note("viewer_animate_bars"); }
bool viewer_help_panel_hit(const ViewerCore&, int32_t, int32_t) { return false; }

}  // namespace velk::app
