// Stand-ins for viewer operations whose own issue has not landed; each names
// itself so a route can be checked, and does the least that keeps the
// viewer sound.
#include "app/core/app_log.h"
#include "app/core/viewer_messages.h"
#include "app/ui/viewer/viewer_core.h"
#include "app/ui/viewer/viewer_ops.h"
#include "app/core/posted_payloads.h"
#include "app/core/settings_channel.h"
#include "app/ui/viewer/viewer_flow.h"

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
// lParam names a boxed payload, never memory: an id this process did not
// issue (a message forged by another process) finds nothing.
// Until the ordered steps land: a whole record is kept (the view's cover and
// layout stay the view's), saved and laid out again; every box is freed.
void viewer_on_settings_changed(ViewerCore& viewer, uint64_t wparam, int64_t lparam) {
  note("viewer_on_settings_changed");
  std::optional<SettingsMessage> message = take_settings_message(wparam, lparam);
  if (!message) return;
  const auto* changed = std::get_if<SettingsChanged>(&*message);
  if (!changed) return;
  ViewerModel& m = viewer.model();
  SettingsRecord record = changed->box.record;
  record.cover = m.saved.config.settings.cover;
  record.layout = m.saved.config.settings.layout;
  m.saved.config.settings = record;
  m.flow.double_direction = changed->box.rtl ? kLayoutRightToLeft : kLayoutLeftToRight;
  save_settings_file(viewer);
  viewer.relayout();
}
void close_password_prompt() { note("close_password_prompt"); }
void target_chooser_command(ViewerCore&, uint64_t, int64_t) { note("target_chooser_command"); }

void viewer_on_console_timer(ViewerCore& viewer) {
  note("viewer_on_console_timer");
  viewer.host().kill_timer(13);
}

void update_viewer_overlay(ViewerCore&) {}
void viewer_start_animation(ViewerCore&) {}
void restore_panels_task(ViewerCore&) {}
std::function<void(ViewerCore&)>& delegate_server_registrar() {
  thread_local std::function<void(ViewerCore&)> registrar;
  return registrar;
}

void register_delegate_server(ViewerCore& viewer) {
  note("register_delegate_server");
  if (const auto& registrar = delegate_server_registrar()) registrar(viewer);
}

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

void rebuild_viewer_overlay_ui(ViewerCore&) {}
void viewer_note_pointer(ViewerCore&) {}
void save_console_task(ViewerCore&, const std::string&, uintptr_t) { note("save_console_task"); }

}  // namespace velk::app
