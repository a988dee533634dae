/*
 * Puts short messages over the viewer's page and runs the flash of the click zones. A message is
 * logged, then handed to the viewer's set_notice if the settings allow it, and the view is brought
 * up to date. The flash keeps its state in the frame's zone hint: starting it stamps the time, and
 * each step turns the time passed into an opacity until none is given.
 */
#include "app/ui/viewer/core/notices.h"

#include <algorithm>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/command/notice_rules.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"

namespace velk::app {

namespace {

void show_in_batch(ViewerCore& viewer, std::vector<std::string> lines, uint8_t kind) {
  viewer.set_notice(notice_lines(lines), kind);
  viewer.begin_refresh_batch();
  viewer.update_view();
  viewer.end_refresh_batch();
}

}  // namespace

void viewer_show_notice(ViewerCore& viewer, std::vector<std::string> lines) {
  // Logging comes first because the next call moves the lines away.
  log_notice_lines(lines);
  show_in_batch(viewer, std::move(lines), 0);
}

void viewer_show_confirmation(ViewerCore& viewer, std::vector<std::string> lines) {
  if (viewer.model().settings().notice_done)
    viewer_show_notice(viewer, std::move(lines));
  else
    log_notice_lines(lines);
}

void viewer_show_last_read_hint(ViewerCore& viewer, std::string_view path, std::string_view book_key,
                                uint64_t page_number) {
  // With the setting off the hint is not logged either, unlike a confirmation.
  if (!viewer.model().settings().notice_hint) return;
  const std::string line = format_app_message(
      AppMsg::NoticeLastReadFolderP, {{"name", last_read_name(path, book_key)}, {"number", double(page_number)}});
  const std::vector<std::string> lines{line};
  log_notice_lines(lines);
  viewer.set_notice(notice_lines(lines), 2);
  viewer.refresh_after_turn();
}

void viewer_clear_notice(ViewerCore& viewer) {
  // Without a notice there is no timer to stop and no layout to redo.
  if (!viewer.model().overlay.notice) return;
  viewer.model().overlay.notice.reset();
  viewer.host().kill_timer(kNoticeTimer);  // the callers bring the view up to date
  layout_viewer_overlay(viewer);
}

double viewer_seconds(ViewerCore& viewer) {
  const uint64_t now = viewer.host().now_ns(), start = viewer.model().saved.start_ns;
  // A clock reading before the start gives 0 instead of wrapping round: now 5 and start 8 make 5 -
  // 5 = 0.
  return double(now - std::min(now, start)) / 1e9;
}

void start_zone_flash(ViewerCore& viewer, bool strip) {
  ZoneHint& z = viewer.model().frame.zone_hint;
  z.start = viewer_seconds(viewer);
  z.strip = strip;
  z.on = true;
  z.intensity = 0;
  viewer.request_redraw();
}

void step_zone_flash(ViewerCore& viewer) {
  ZoneHint& z = viewer.model().frame.zone_hint;
  // Tests whether a start is set, not its value, so a flash started at 0.0 seconds runs.
  if (!z.start) return;
  const std::optional<float> opacity = zone_flash_opacity(viewer_seconds(viewer) - *z.start);
  if (opacity) {
    z.intensity = *opacity;
    z.on = true;
  } else {
    z.start.reset();
    z.on = false;
    z.intensity = 0;
  }
  // The step that ends the flash also redraws, so that a frame without the zones replaces the last
  // faded one.
  viewer.request_redraw();
}

void viewer_confirm(ViewerCore& viewer, std::string text) {
  log_event(LogLevel::Notice, LogCategory::Notice, text);
  if (!viewer.model().settings().notice_done) return;
  viewer.set_notice({std::move(text)}, 0);
  viewer.refresh_after_turn();
}

}  // namespace velk::app
