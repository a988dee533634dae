/*
 * Sends the viewer's app messages and timer ticks to their handlers and does the work around each
 * frame. A lookup first decides whether a number belongs to the viewer, and false hands it back to
 * the caller. A painted frame steps the animations, draws, lets held texture uploads go, does the
 * first-frame work once and replaces a lost device last. Results from workers come through
 * channels and slots in memory, with the message as the wake-up. The rest sizes and paints the
 * edge zone hint.
 */
#include "app/ui/viewer/frame/routes.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/panels/info_panel.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/core/base/app_log.h"
#include "app/core/process/viewer_messages.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/frame/settings.h"
#include "app/ui/viewer/pages/neighbours.h"
#include "app/ui/viewer/pages/records.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/spread_update.h"
#include "app/ui/viewer/panels/console_dock.h"

namespace velk::app {

namespace {

constexpr uint64_t kSwapChainWatchLimitNs = 1'000'000'000;

// The record is moved out and its slot emptied before the file is written, so a later call finds
// nothing and returns. A run with such a record asks the host to quit after its first frame.
void bench_first_frame(ViewerCore& viewer) {
  std::optional<BenchRecord>& bench = viewer.model().saved.startup_bench;
  if (!bench) return;
  record_timeline_mark(bench->timeline, "gpu-present");
  BenchRecord record = std::move(*bench);
  bench.reset();
  write_bench_results_logged(record);
  viewer.host().quit(0);
}

}  // namespace

// True means the number has a route, not that anything was done: a handler that finds no work
// still counts. A number without a row, or with the None route, gives false.
bool viewer_on_app_message(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam) {
  const std::optional<AppRouteRow> row = app_route(message);
  if (!row) return false;
  switch (row->route) {
    case AppRoute::None: return false;
    case AppRoute::Decoded: viewer.on_decoded(); break;
    case AppRoute::SourceOpened: viewer_on_source_opened(viewer); break;
    case AppRoute::DeviceReady: viewer_on_device_ready(viewer); break;
    case AppRoute::LastRead: viewer_on_last_read(viewer); break;
    case AppRoute::Relayout: viewer.on_resize(viewer.host().client_width(), viewer.host().client_height()); break;
    case AppRoute::AnimationFrame: viewer_on_animation_frame(viewer); break;
    case AppRoute::BookListing: viewer_on_book_listing(viewer); break;
    case AppRoute::BookOpened: viewer_on_book_opened(viewer); break;
    case AppRoute::ColourConverted: viewer_on_colour_converted(viewer); break;
    case AppRoute::PaletteChoice: viewer_on_palette_choice(viewer, wparam, lparam); break;
    case AppRoute::SettingsChanged: viewer_on_settings_changed(viewer, wparam, lparam); break;
    case AppRoute::ImageCopied: viewer_on_image_copied(viewer); break;
    case AppRoute::FileChosen: viewer_on_file_chosen(viewer); break;
    case AppRoute::InfoReady: viewer_on_info_ready(viewer); break;
    case AppRoute::Handoff:
      // The request itself comes through the hand-off slot, never lParam.
      close_password_prompt();
      // The slot is emptied before the handler runs, so it is free for another request by then. A
      // message that finds the slot empty only closes the password prompt.
      if (std::optional<HandoffRequest>& slot = pending_handoff_slot()) {
        HandoffRequest request = std::move(*slot);
        slot.reset();
        viewer_on_handoff(viewer, std::move(request));
      }
      break;
    case AppRoute::TextWarm: viewer_on_text_warm(viewer); break;
    case AppRoute::FolderChanged: viewer_on_folder_changed(viewer); break;
    case AppRoute::MenuChoice: viewer_on_menu_choice(viewer, wparam, lparam); break;
    case AppRoute::DeleteConfirmed: viewer_on_delete_confirmed(viewer, wparam, lparam); break;
    case AppRoute::TargetChooser: target_chooser_command(viewer, wparam, lparam); break;
    case AppRoute::PageSizes: viewer_on_page_sizes(viewer); break;
    case AppRoute::TexturesReady: viewer_on_textures_ready(viewer); break;
  }
  return true;
}

// `viewer_timer` alone decides ownership. An id it accepts without a case here returns true with
// nothing done, so a new timer needs both.
bool viewer_on_timer(ViewerCore& viewer, uint32_t id) {
  if (!viewer_timer(id)) return false;
  switch (id) {
    case kHistoryTimer: viewer_on_history_timer(viewer); break;
    case kNoticeTimer:
      viewer_clear_notice(viewer);
      viewer.refresh_after_turn();
      break;
    case kBarsTimer: viewer_on_bars_timer(viewer); break;
    case kUndoBarTimer: viewer_on_undo_bar_timer(viewer); break;
    case kPendingDeleteTimer: viewer_run_pending_delete(viewer); break;
    case kSwapChainWatchTimer: viewer_swap_chain_watch(viewer); break;
    case kUiTimer: viewer_sync_ui(viewer); break;
    case kRedrawTimer: viewer_redraw_tick(viewer); break;
    case kCursorTimer: viewer_on_cursor_timer(viewer); break;
    case kSlowReadTimer: check_slow_page_reads(viewer); break;
    case kConsoleTimer: viewer_poll_console(viewer); break;
    case kSettleTimer: viewer_on_settle_timer(viewer); break;
    case kInfoLoadingTimer: viewer_on_info_loading_timer(viewer); break;
  }
  return true;
}

void viewer_on_page_sizes(ViewerCore& viewer) {
  auto& channel = viewer.model().workers.prefetch;
  if (!channel) return;
  std::vector<std::pair<PageSource, PageSize>> records;
  while (auto r = channel->try_receive()) records.push_back(std::move(*r));
  // The range is read before the sizes go in and again after, as the comparison is what shows
  // whether the spread changed.
  const Spread before = viewer.visible_page_range();
  const bool was_inside = viewer.current_page() < viewer.page_count();
  bool added = false;
  auto& known = viewer.model().book.cache.known_page_sizes;
  // The first size known for a page stays: `try_emplace` leaves an existing entry alone and
  // reports false, so repeats alone end the work below. `|=` runs the insertion for each record,
  // where a short-circuit would skip those after the first new one.
  for (auto& [page, size] : records) added |= known.try_emplace(std::move(page), size).second;
  if (!added) return;
  const Spread after = viewer.visible_page_range();
  const bool inside = viewer.current_page() < viewer.page_count();
  // A range is compared only while the current page is in the book. A spread going from first 4,
  // end 6 to first 4, end 5 counts as changed, and the view is refreshed.
  const bool changed = inside ? (before.first != after.first || before.end != after.end) : was_inside;
  if (viewer.strip_layout()) {
    // Sizes arriving during a glide wait for its end: a strip refreshed
    // under a running motion jumps.
    if (viewer.model().flow.strip_moving)
      viewer.model().flow.strip_refresh_pending = true;
    else
      viewer.refresh_strip_batched();
  } else if (changed) {
    refresh_page_cache(viewer);
    viewer.refresh_after_turn();
  }
  viewer.update_status_bar();
}

// Called repeatedly by its timer until the watch is settled; each way of settling it clears the
// watch and kills the timer. Without a renderer the fill happens at once.
void viewer_swap_chain_watch(ViewerCore& viewer) {
  Workers& w = viewer.model().workers;
  ViewerHost& host = viewer.host();
  if (!w.swap_chain_watch) {
    host.kill_timer(kSwapChainWatchTimer);
    return;
  }
  if (w.renderer) {
    const auto [expected, started] = *w.swap_chain_watch;
    const std::optional<uint64_t> count = w.renderer->present_count();
    if (!count) {
      // Nothing tells when the frame is on the screen; where GDI paints over
      // the GPU's picture (Wine) a fill could land after the next present
      // and stay, so the window is left to the frames.
      w.swap_chain_watch.reset();
      host.kill_timer(kSwapChainWatchTimer);
      return;
    }
    // With 3 presents expected, a count of 2 after 400 ms waits for the next tick. A count of 3,
    // or a full second gone by, goes on to the fill.
    if (*count < expected && host.now_ns() - started < kSwapChainWatchLimitNs) return;
  }
  host.fill_background();
  w.swap_chain_watch.reset();
  host.kill_timer(kSwapChainWatchTimer);
  // Given up on a count that stayed short: the next frame goes over the fill.
  host.invalidate();
}

// `request_redraw` starts this timer again when something animates, so it can stop as soon as
// nothing moves or a renderer has taken over.
void viewer_redraw_tick(ViewerCore& viewer) {
  if (viewer.model().workers.renderer || !viewer.animating()) {
    viewer.host().kill_timer(kRedrawTimer);
    return;
  }
  viewer_animation_tick(viewer);
}

void viewer_paint(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.workers.renderer) return;
  viewer_animation_tick(viewer);
  // Tested again because the tick runs other viewer code in between, and the lines below call
  // through the pointer without a check.
  if (!m.workers.renderer) return;
  const int32_t code = m.workers.renderer->draw_frame();
  if (code != 0) {
    // Any failure of the frame goes to GDI and a new device; only a lost
    // device is expected, so the others are logged.
    if (!device_lost_code(code))
      log_event(LogLevel::Error, LogCategory::App, fmt::format("GPU: the frame failed (0x{:08X})", uint32_t(code)));
    // This only marks the device; the renderer object must live through the steps below and is
    // dropped by `recover_lost_device` at the very end.
    m.workers.renderer->mark_lost();
  }
  // Runs after a failed frame too: it clears `frame_owed`, which would otherwise go on holding
  // back uploads.
  viewer_release_held_uploads(viewer);
  // The hand-off's bench file is written once its page is on the screen.
  if (std::exchange(m.frame.present_mark_pending, false)) record_present_mark(viewer);
  // The exchange stands first so that the flag is used up on every frame. A device made later sets
  // off none of this again, since `first_frame_done` stays true.
  if (std::exchange(m.frame.new_render_state, false) && !m.frame.first_frame_done) {
    m.frame.first_frame_done = true;
    apply_single_window(viewer, m.settings().single_window != 0);
    start_text_warmup(viewer);
    bench_first_frame(viewer);
  }
  recover_lost_device(viewer);
}

ZoneHintRects zone_hint_rects(uint32_t area_width_px, uint32_t area_height_px, uint32_t dpi, int32_t band_px,
                              uint32_t ui_scale, bool strip, bool light_theme) {
  ZoneHintRects out;
  out.color = light_theme ? 0x2563D9 : 0x86B2FF;
  const float s = float(scale_dpi(dpi)) / 96.0f;
  const float W = float(area_width_px) / s, H = float(area_height_px) / s, b = float(band_px) / s;
  if (strip) {
    // The height of the strip's zone follows the smaller of a width-based and a dpi-based scale,
    // at least 1. With `scale_dpi` giving 96 and a UI scale of 100, an area 1168 px wide yields
    // 384 and 96, so 96 wins and the zone is 201 DIP high. At 146 px the width gives 48 and the
    // zone shrinks to 100.5. It never exceeds the area's height.
    const int64_t by_width = int64_t(area_width_px) * 96 / 292;
    const int64_t by_dpi = int64_t(scale_dpi(dpi)) * ui_scale / 100;
    const float k = float(std::max<int64_t>(1, std::min(by_width, by_dpi)));
    const float z = std::min(k / 96.0f * 201.0f / s, H);
    out.fills.push_back({0, b + H - z, W, z});
    out.lines.push_back({0, b + H - z, W, std::min(z, 2.0f)});
  } else {
    // Each zone takes 15 percent of the width: in an area 1000 DIP wide they start at 0 and 850
    // and are 150 wide. The lines lie on the inner edges, at 148 and 850, and a zone narrower than
    // 2 DIP narrows its line too.
    const float zone = 0.15f * W, line = std::min(zone, 2.0f);
    out.fills.push_back({0, b, zone, H});
    out.fills.push_back({0.85f * W, b, zone, H});
    out.lines.push_back({zone - line, b, line, H});
    out.lines.push_back({0.85f * W, b, line, H});
  }
  return out;
}

// The hint's intensity scales both opacities, so at 0.5 the fills are drawn at 0.11 and the lines
// at 0.35. The shape follows the `strip` flag kept in the hint, not the layout of the moment.
void viewer_draw_ui(ViewerCore& viewer, kit::DrawContext& context) {
  const ZoneHint& hint = viewer.model().frame.zone_hint;
  if (!hint.on) return;
  const PageSize area = viewer.viewer_view_size();
  const ZoneHintRects r = zone_hint_rects(area.width, area.height, viewer.host().dpi(), viewer.title_band(),
                                          viewer.model().settings().ui_scale, hint.strip,
                                          viewer.model().view.light_theme);
  for (const kit::Rect& f : r.fills) context.painter().fill_rect(f, 0, r.color, 0.22f * hint.intensity);
  for (const kit::Rect& l : r.lines) context.painter().fill_rect(l, 0, r.color, 0.7f * hint.intensity);
}

}  // namespace velk::app
