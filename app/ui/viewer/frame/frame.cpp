/*
 * Holds the window-level half of the viewer: when to repaint, and what follows a move, a resize, a
 * dpi change, a close or a restart. Repaint requests share the state in WindowFrame: a suppressed
 * one is dropped, one inside a batch is remembered until the outermost batch ends, and otherwise
 * the host window is invalidated. With a renderer the frame is then marked as owed, and without
 * one a timer steps whatever is animating. The free functions at the end build the path a restart
 * reopens and turn the outcome of a Recycle Bin restore into a text to show.
 */
#include "app/ui/viewer/frame/frame.h"

#include <algorithm>
#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/loading/page_cache.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/stored_files.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/overlay/start_screen.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/spread_update.h"

namespace velk::app {

namespace {

constexpr uint8_t kFitWindowNever = 2;

}  // namespace

// While redraws are suppressed the request is lost, not remembered, so code that sets the flag
// must ask for its own frame afterwards. `frame_owed` makes the texture uploads of the paged
// layout wait until that frame is drawn.
void ViewerCore::request_redraw() {
  WindowFrame& f = model_.frame;
  if (f.redraw_suppressed) return;
  if (f.batch_depth > 0) {
    f.redraw_pending = true;
    return;
  }
  host_.invalidate();
  f.frame_owed = model_.workers.renderer != nullptr;
  if (!model_.workers.renderer && animating()) host_.set_timer(kRedrawTimer, kRedrawTimerMs);
}

// Batches nest: at depth 2 the first end leaves 1 and returns, and the second reaches 0 and sends
// one invalidate for however many requests came in. The exchange clears the pending mark even when
// redraws are suppressed, so that request is not sent later.
void ViewerCore::end_refresh_batch() {
  WindowFrame& f = model_.frame;
  if (f.batch_depth > 0) --f.batch_depth;
  if (f.batch_depth != 0) return;
  if (std::exchange(f.redraw_pending, false) && !f.redraw_suppressed) {
    host_.invalidate();
    f.frame_owed = model_.workers.renderer != nullptr;
    if (!model_.workers.renderer && animating()) host_.set_timer(kRedrawTimer, kRedrawTimerMs);
  }
  // Without a renderer no `viewer_paint` pass records the mark, so the end of the batch does it.
  if (!model_.workers.renderer && std::exchange(f.present_mark_pending, false)) record_present_mark(*this);
}

void ViewerCore::refresh_after_turn() {
  begin_refresh_batch();
  update_view();
  end_refresh_batch();
}

void ViewerCore::refresh_strip_batched() {
  begin_refresh_batch();
  viewer_refresh_strip(*this);
  end_refresh_batch();
}

void ViewerCore::relayout() {
  if (strip_layout()) {
    refresh_strip_batched();
    return;
  }
  if (auto& r = model_.workers.renderer) r->set_view(view_fit(), model_.book.orientation);
  host_.set_timer(kSettleTimer, kSettleTimerMs);
  layout_viewer_overlay(*this);
  request_redraw();
}

void ViewerCore::on_move() {
  if (!model_.overlay.chooser_open) return;
  const PageSize area = viewer_view_size();
  host_.chooser_follow(int32_t(area.width / 2), title_band() + int32_t(area.height / 2));
}

// Redraws stay suppressed while the panels, bars and start screen take the new size, so no
// half-arranged state is painted; the refresh below stands in for the dropped requests. The start
// screen is built before the overlay layout, which reads it. With a width or height of 0 the page
// cache, cursor and animation steps are skipped.
void ViewerCore::on_resize(uint32_t width, uint32_t height) {
  WindowFrame& f = model_.frame;
  on_move();
  f.redraw_suppressed = true;
  host_.paint_title_bar(false);
  viewer_layout_info_panel(*this);
  update_status_bar();
  build_start_screen(*this);
  const bool sized = width && height;
  if (sized && model_.overlay.mode != kNoOverlayMode) update_viewer_overlay(*this);
  layout_viewer_overlay(*this);
  f.redraw_suppressed = false;
  if (strip_layout()) {
    if (!sized) return;
    refresh_strip_batched();
  } else {
    request_redraw();
    if (!sized) return;
  }
  refresh_page_cache(*this);
  viewer_refresh_cursor(*this);
  viewer_start_animation(*this);
}

// `viewer_redraw_tick` stops its timer once this is false, so an animation not listed here would
// stand still without a renderer.
bool ViewerCore::animating() const {
  return model_.frame.zone_hint.start.has_value() || model_.frame.dim_start.has_value() ||
         model_.zoom.scroll.running() || model_.pointer.overlay_ui_animating ||
         model_.overlay.target_fade_clock.has_value() || model_.frame.theme_fade.has_value();
}

void ViewerCore::on_close() {
  // An open file dialog closes first; the viewer follows once its call returned.
  if (host_.close_file_dialog()) {
    viewer_task_queue().push([this] { host_.post(kWmClose, 0, 0); });
    return;
  }
  SavedSettings& saved = model_.saved;
  kit::JsoncDocument& state = saved.config.state_document.doc;
  bool changed = false;
  // A full-screen window's placement is not stored, so the state keeps the last windowed one.
  if (model_.settings().fit_window == kFitWindowNever && !model_.frame.full_screen)
    if (const std::optional<WindowPlacement> placement = host_.window_placement())
      changed |= state_set_window_placement(state, *placement);
  ZoomLock lock;
  // The old lock only tells whether locking is on; the new one comes from the current fit. A lock
  // saved as Width is stored as Height if the book is now fitted by height, and None stays None.
  if (saved.zoom_lock.kind != ZoomLock::Kind::None) {
    const ViewFit& fit = model_.book.fit;
    switch (fit.fit) {
      case FitMode::Window: lock.kind = ZoomLock::Kind::Fit; break;
      case FitMode::Width: lock.kind = ZoomLock::Kind::Width; break;
      case FitMode::Height: lock.kind = ZoomLock::Kind::Height; break;
      case FitMode::Zoom:
        lock.kind = ZoomLock::Kind::Factor;
        lock.factor = std::clamp(fit.zoom, kZoomLockMin, kZoomLockMax);
        break;
    }
  }
  changed |= state_set_zoom_lock(state, lock);
  if (changed) save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
  // The reading record waiting for its timer goes with the close's saves.
  viewer_save_pending_history(*this);
  viewer_task_queue().push([this] { close_viewer_windows(*this); });
}

bool viewer_on_frame_message(ViewerCore& viewer, uint32_t message) {
  switch (message) {
    case kWmMove:
      viewer.on_move();
      viewer_refresh_display_state(viewer, false);
      return true;
    case kWmDisplayChange:
      viewer_refresh_display_state(viewer, true);
      return true;
  }
  return false;
}

bool viewer_on_moving(ViewerCore& viewer, kit::ScreenRect& proposed) {
  if (!viewer.model().settings().snap_edges) return false;
  viewer.host().snap_to_work_area(proposed);
  return true;
}

void viewer_teardown(ViewerCore& viewer) {
  viewer.host().revoke_drop_target();
  viewer.host().kill_timer(kHistoryTimer);
  viewer_save_pending_history(viewer);
  apply_single_window(viewer, false);
  recover_lost_device(viewer);
}

// The page gap is in pixels, so it is computed for the new dpi before anything lays out pages
// again.
void viewer_on_dpi_changed(ViewerCore& viewer, uint32_t dpi) {
  ViewerModel& m = viewer.model();
  m.frame.page_gap_px = page_gap_px(m.settings().page_gap, dpi);
  m.frame.view_changed = true;
  viewer_clear_notice(viewer);
  rebuild_viewer_overlay_ui(viewer);
  viewer.on_resize(viewer.host().client_width(), viewer.host().client_height());
  viewer.refresh_after_turn();
}


std::optional<std::string> restart_path(const ViewerCore& viewer) {
  const auto& pages = viewer.model().book.pages;
  const uint64_t current = viewer.model().book.current;
  // This also covers an empty book, where the size is 0 and no index is below it.
  if (current >= pages.size()) return std::nullopt;
  const PageSource& page = pages[current];
  if (const auto* file = std::get_if<FilePage>(&page)) return file->path;
  if (const auto* entry = std::get_if<ArchivePage>(&page); entry && entry->book)
    return entry->book->outer_archive ? *entry->book->outer_archive : entry->book->path;
  return std::nullopt;
}

void request_restart(ViewerCore& viewer) {
  set_restart_request(RestartRequest{restart_path(viewer)});
  (void)viewer.host().post(kWmClose, 0, 0);
}

// The final `std::get` throws for anything but a RestoreError, so a new kind of outcome needs its
// own branch above it.
RecycleUndo recycle_entry_for(std::string_view path, const RecycleBinSystem& system) {
  const RestoreOutcome outcome = restore_from_recycle_bin(path, system);
  if (std::holds_alternative<Restored>(outcome)) return RecycleUndo{true, std::nullopt};
  if (std::holds_alternative<DriveMissing>(outcome))
    return RecycleUndo{false, std::string(app_msg_text(AppMsg::RecycleDriveMissing))};
  if (std::holds_alternative<NotInRecycleBin>(outcome))
    return RecycleUndo{false, std::string(app_msg_text(AppMsg::RecycleNotFoundRecycleBin))};
  return RecycleUndo{false, std::get<RestoreError>(outcome).text};
}

}  // namespace velk::app
