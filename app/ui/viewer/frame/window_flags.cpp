/*
 * Applies window-wide settings and reports some of them to the user. The setters write the new
 * value into the saved settings first, save the file, tell the settings window and then call an
 * apply function that reads the value back from the settings. Fitting the window to the page works
 * differently: a pending flag in the model stays set until the window can be measured and the page
 * sizes are known.
 */
#include "app/ui/viewer/frame/window_flags.h"

#include <cmath>
#include <string>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/process/initial_size.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/pages/animation.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/services.h"

namespace velk::app {

namespace {

void show_notice_line(ViewerCore& viewer, std::string text) {
  // Logged before the text is moved into the notice; after the move the string could no longer be
  // relied on.
  log_event(LogLevel::Notice, LogCategory::Notice, text);
  viewer.set_notice({std::move(text)}, 0);
  viewer.refresh_after_turn();
}

}  // namespace

BorderColourSupport& border_colour_support() {
  // Starts as Unknown and is filled in by viewer_apply_window_flags, which is called with the
  // border setting whether or not it is on.
  static BorderColourSupport support = BorderColourSupport::Unknown;
  return support;
}

void viewer_toggle_topmost(ViewerCore& viewer) {
  SettingsRecord& s = viewer.model().saved.config.settings;
  // Flipped before the flags are applied, because viewer_apply_window_flags takes no value and
  // reads the settings itself.
  s.topmost = s.topmost ? 0 : 1;
  viewer_apply_window_flags(viewer);
  save_settings_file(viewer);
  notify_settings_window(viewer);
  viewer_confirm(viewer, std::string(app_msg_text(s.topmost ? AppMsg::NoticeAlwaysTop : AppMsg::NoticeNoLongerAlwaysTop)));
}

void viewer_apply_window_flags(ViewerCore& viewer) {
  const SettingsRecord& s = viewer.model().settings();
  const bool border_taken = viewer.host().apply_window_flags(s.topmost != 0, s.keep_awake != 0, s.border != 0);
  border_colour_support() = border_taken ? BorderColourSupport::Supported : BorderColourSupport::Unsupported;
}

void viewer_fit_window_to_page(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  ViewerHost& host = viewer.host();
  // These returns, like the ones below, leave the request pending, so a later call can still fit
  // the window, for example after leaving full screen.
  if (!m.flow.fit_window_pending || m.frame.full_screen || m.book.pages.empty() || viewer.strip_layout()) return;
  const std::optional<WindowPlacement> placement = host.window_placement();
  if (placement && placement->maximized) return;
  const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer);
  if (!sizes) return;  // fitted once the spread's sizes are known
  const std::optional<kit::ScreenRect> work = host.monitor_work_area();
  const std::optional<kit::ScreenRect> window = host.window_rect();
  if (!work || !window) return;  // nor can a window be fitted that cannot be measured
  // Cleared only when all measurements are at hand, so one request moves the window once and later
  // resizing by the user is left alone.
  m.flow.fit_window_pending = false;
  const PageSize area = viewer.viewer_view_size();
  // The size wanted is the spread at zoom 1, whatever fit is in use, so a copy of the fit is
  // changed and the viewer's own stays as it was.
  ViewFit natural = viewer.view_fit();
  natural.fit = FitMode::Zoom;
  natural.zoom = 1.0f;
  const DisplaySize d = spread_display_size(*sizes, area.width, area.height, natural, viewer.view_orientation());
  const ClientSize client = initial_client_size(uint32_t(std::lround(d.width)), uint32_t(std::lround(d.height)),
                                                int64_t(work->right) - work->left, int64_t(work->bottom) - work->top,
                                                host.system_dpi());
  // The client size is turned into an outer size with the frame, since the window is moved by its
  // outer rectangle and that is what must stay within the work area.
  const ClientSize outer = host.outer_size_for_client(client);
  host.move_window(kit::clamp_rect_to_area(*window, *work, int32_t(outer.width), int32_t(outer.height)));
}

void viewer_set_ui_scale(ViewerCore& viewer, uint32_t percent) {
  SettingsRecord& s = viewer.model().saved.config.settings;
  // An unchanged percentage skips the save and the relayout but still shows the notice, which
  // tells the user that the key was received.
  if (percent != s.ui_scale) {
    s.ui_scale = percent;
    save_settings_file(viewer);
    notify_settings_window(viewer);
    viewer_apply_ui_scale(viewer);
  }
  show_notice_line(viewer,
                   format_app_message(AppMsg::NoticeUiScale, {{"percent", std::to_string(percent) + "%"}}));
}

void viewer_step_ui_scale(ViewerCore& viewer, int step) {
  viewer_set_ui_scale(viewer, stepped_ui_scale(viewer.model().settings().ui_scale, step));
}

void viewer_apply_ui_scale(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // The overlay and info panel are laid out for the new scale before the overlay's interface is
  // rebuilt and the view refreshed.
  if (m.overlay.mode != kNoOverlayMode) update_viewer_overlay(viewer);
  if (m.overlay.info_open) viewer.on_resize(viewer.host().client_width(), viewer.host().client_height());
  viewer.update_status_bar();
  rebuild_viewer_overlay_ui(viewer);
  viewer.refresh_after_turn();
}

void viewer_change_speed(ViewerCore& viewer, uint32_t choice) {
  // A reference into the model, so the assignment below stores the new speed before it is sent on
  // and shown.
  uint32_t& speed = viewer.model().zoom.animation_speed;
  speed = next_animation_speed(speed, choice);
  send_animation_speed(viewer);
  show_notice_line(viewer, format_app_message(AppMsg::NoticeSpeed, {{"speed", speed_factor_text(speed)}}));
}

}  // namespace velk::app
