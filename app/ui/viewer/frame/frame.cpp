#include "app/ui/viewer/frame/frame.h"

#include <algorithm>
#include <cmath>

#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/book_open.h"
#include "app/core/loading/page_cache.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/store/stored_files.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/frame/theme.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/spread_update.h"
#include "app/ui/viewer/pages/start_screen.h"

namespace velk::app {

namespace {

constexpr uint32_t kWmClose = 0x0010;
constexpr uint8_t kFitWindowNever = 2;
constexpr uint8_t kTitleBarHover = 1;
constexpr uint8_t kOverlayHelp = 0;

int64_t rounded_px(double dip, double u) { return std::max<int64_t>(std::llround(dip * u), 0); }

}  // namespace

double ui_pixels_per_dip(uint32_t dpi, uint32_t ui_scale) {
  const uint64_t q = uint64_t(std::max<uint32_t>(dpi, 96)) * ui_scale / 100;
  return double(q) / 96.0;
}

PageAreaRect page_area_rect(const PageAreaInputs& in) {
  const int32_t band = title_band_px(in.dpi, in.full_screen, in.hover_title_bar);
  const int64_t width = std::max<int64_t>(int64_t(in.client_width) - in.info_width_px, 0);
  const int64_t height = std::max<int64_t>(int64_t(in.client_height) - band, 0);
  if (!in.dock) return PageAreaRect{0, band, PageSize{uint32_t(width), uint32_t(height)}};
  const double u = ui_pixels_per_dip(in.dpi, in.ui_scale);
  if (u <= 0) return PageAreaRect{0, band, PageSize{0, 0}};
  kit::DockPlacement placement;
  placement.central = kit::Rect{0, 0, float(width / u), float(height / u)};
  kit::layout_dock(*in.dock, placement.central, {}, placement);
  const kit::Rect& c = placement.central;
  const int64_t right = rounded_px(double(c.x) + c.width, u), left = rounded_px(c.x, u);
  const int64_t bottom = rounded_px(double(c.y) + c.height, u), top = rounded_px(c.y, u);
  return PageAreaRect{int32_t(std::clamp<int64_t>(left, 0, width)), band + int32_t(std::clamp<int64_t>(top, 0, height)),
                      PageSize{uint32_t(std::clamp<int64_t>(right - left, 0, width)),
                               uint32_t(std::clamp<int64_t>(bottom - top, 0, height))}};
}

PageSize page_area_size(const PageAreaInputs& in) { return page_area_rect(in).size; }

namespace {

PageAreaInputs page_area_inputs(const ViewerHost& host, const ViewerModel& model) {
  const uint32_t dpi = host.dpi();
  PageAreaInputs in;
  in.client_width = host.client_width();
  in.client_height = host.client_height();
  in.dpi = dpi;
  in.ui_scale = model.settings().ui_scale;
  if (model.overlay.info_open)
    in.info_width_px = uint32_t(std::lround(model.saved.info_width * ui_pixels_per_dip(dpi, in.ui_scale)));
  in.full_screen = model.frame.full_screen;
  in.hover_title_bar = model.settings().title_bar == kTitleBarHover;
  in.dock = model.view.dock ? &*model.view.dock : nullptr;
  return in;
}

}  // namespace

PageSize ViewerCore::viewer_view_size() const { return page_area_size(page_area_inputs(host_, model_)); }

PageAreaRect viewer_page_area(const ViewerCore& viewer) {
  return page_area_rect(page_area_inputs(viewer.host(), viewer.model()));
}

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

void ViewerCore::end_refresh_batch() {
  WindowFrame& f = model_.frame;
  if (f.batch_depth > 0) --f.batch_depth;
  if (f.batch_depth != 0) return;
  if (std::exchange(f.redraw_pending, false) && !f.redraw_suppressed) {
    host_.invalidate();
    f.frame_owed = model_.workers.renderer != nullptr;
    if (!model_.workers.renderer && animating()) host_.set_timer(kRedrawTimer, kRedrawTimerMs);
  }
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
  if (model_.settings().fit_window == kFitWindowNever && !model_.frame.full_screen)
    if (const std::optional<WindowPlacement> placement = host_.window_placement())
      changed |= state_set_window_placement(state, *placement);
  ZoomLock lock;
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

void viewer_on_dpi_changed(ViewerCore& viewer, uint32_t dpi) {
  ViewerModel& m = viewer.model();
  m.frame.page_gap_px = page_gap_px(m.settings().page_gap, dpi);
  m.frame.view_changed = true;
  viewer_clear_notice(viewer);
  rebuild_viewer_overlay_ui(viewer);
  viewer.on_resize(viewer.host().client_width(), viewer.host().client_height());
  viewer.refresh_after_turn();
}

void viewer_open_dropped(ViewerCore& viewer, std::vector<std::string> paths) {
  OverlayPanels& o = viewer.model().overlay;
  if (o.choice_pending || o.chooser_open) return;
  if (paths.empty()) return;
  paths = paths_that_exist(std::move(paths));
  if (o.mode == kOverlayHelp) {
    o.mode = kNoOverlayMode;
    update_viewer_overlay(viewer);
  }
  if (std::optional<OpenedBook> book = open_path_list(paths)) {
    viewer_install_opened_book(viewer, std::move(*book));
    return;
  }
  viewer.open_path(paths.front());
}

std::optional<std::string> restart_path(const ViewerCore& viewer) {
  const auto& pages = viewer.model().book.pages;
  const uint64_t current = viewer.model().book.current;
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
