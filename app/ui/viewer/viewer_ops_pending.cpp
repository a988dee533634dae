// Stand-ins for viewer operations whose own issue has not landed; each names
// itself so a route can be checked, and does the least that keeps the
// viewer sound.
#include "app/core/app_log.h"
#include "app/core/viewer_messages.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_ops.h"
#include "app/core/posted_payloads.h"

namespace velk::app {

std::vector<std::string_view>& pending_viewer_ops() {
  thread_local std::vector<std::string_view> ops;
  return ops;
}

namespace {
void note(std::string_view name) { pending_viewer_ops().push_back(name); }
}  // namespace

void viewer_on_device_ready(ViewerCore&) { note("viewer_on_device_ready"); }
void viewer_on_animation_frame(ViewerCore&) { note("viewer_on_animation_frame"); }
void viewer_on_colour_converted(ViewerCore&) { note("viewer_on_colour_converted"); }
void viewer_on_palette_choice(ViewerCore&, uint64_t, int64_t) { note("viewer_on_palette_choice"); }
// lParam names a boxed payload, never memory: an id this process did not
// issue (a message forged by another process) finds nothing.
void viewer_on_settings_changed(ViewerCore&, uint64_t wparam, int64_t lparam) {
  note("viewer_on_settings_changed");
  if (wparam == kSettingsWholeRecord) (void)posted_payloads().take<SettingsRecord>(uint64_t(lparam));
}
void viewer_on_image_copied(ViewerCore&) { note("viewer_on_image_copied"); }
void close_password_prompt() { note("close_password_prompt"); }
void viewer_on_menu_choice(ViewerCore&, uint64_t, int64_t) { note("viewer_on_menu_choice"); }
void viewer_on_delete_confirmed(ViewerCore&, uint64_t, int64_t) { note("viewer_on_delete_confirmed"); }
void target_chooser_command(ViewerCore&, uint64_t, int64_t) { note("target_chooser_command"); }

void viewer_on_bars_timer(ViewerCore& viewer) {
  note("viewer_on_bars_timer");
  viewer.host().kill_timer(3);
}
void viewer_on_undo_bar_timer(ViewerCore& viewer) {
  note("viewer_on_undo_bar_timer");
  viewer.host().kill_timer(4);
}
void viewer_run_pending_delete(ViewerCore& viewer) {
  note("viewer_run_pending_delete");
  viewer.host().kill_timer(5);
}
void viewer_ui_step(ViewerCore& viewer) {
  note("viewer_ui_step");
  viewer.host().kill_timer(9);
}
void viewer_on_console_timer(ViewerCore& viewer) {
  note("viewer_on_console_timer");
  viewer.host().kill_timer(13);
}

void update_viewer_overlay(ViewerCore&) {}
void viewer_start_animation(ViewerCore&) {}
void viewer_animation_tick(ViewerCore&) {}
void restore_panels_task(ViewerCore&) {}
void register_delegate_server(ViewerCore&) { note("register_delegate_server"); }

void recover_lost_device(ViewerCore& viewer) {
  Workers& w = viewer.model().workers;
  if (!w.renderer || !w.renderer->lost()) return;
  log_event(LogLevel::Warning, LogCategory::App,
            "The graphics device was lost (" + w.renderer->removal_text() + "); making a new one");
  w.renderer.reset();
  w.swap_chain_watch.reset();
  viewer.host().kill_timer(kSwapChainWatchTimer);
  viewer.host().restart_device_maker();
}

void viewer_update_info_panel(ViewerCore&) {}
void rebuild_viewer_overlay_ui(ViewerCore&) {}
void viewer_note_pointer(ViewerCore&) {}
void save_console_task(ViewerCore&, const std::string&, uintptr_t) { note("save_console_task"); }

void close_viewer_windows(ViewerCore& viewer) {
  viewer.host().hide();
  viewer.host().quit(0);
}

}  // namespace velk::app
