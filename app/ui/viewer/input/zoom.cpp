/*
 * Turns zoom, pan, scroll and cursor requests into changes of the viewer model, then refreshes
 * what depends on them. A zoom step picks a stop, converts it to a ratio against the zoom now in
 * effect, moves the pan to match and ends in viewer_view_follow_up. The state shared by these
 * paths is book.fit for mode, factor and pan, and model().zoom for scroll motion, drag, pointer
 * and dialog. Strip layout branches off nearly everywhere, because its vertical position is
 * strip_offset and not pan_y. The lock toggles and the open dialog are separate paths that end in
 * the saved state and in open_path.
 */
#include "app/ui/viewer/input/zoom.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "app/core/base/app_log.h"
#include "app/core/base/app_messages.h"
#include "app/core/book/archive_book.h"
#include "app/core/book/turning.h"
#include "app/core/command/title_refresh.h"
#include "app/core/loading/page_cache.h"
#include "app/core/process/viewer_messages.h"
#include "app/core/process/worker_wakeups.h"
#include "app/ui/viewer/core/core.h"
#include "app/ui/viewer/core/notices.h"
#include "app/ui/viewer/core/ops.h"
#include "app/ui/viewer/input/routing.h"
#include "app/ui/viewer/overlay/bottom_bar.h"
#include "app/ui/viewer/pages/flow.h"
#include "app/ui/viewer/pages/open.h"
#include "app/ui/viewer/pages/services.h"
#include "app/ui/viewer/pages/strip.h"
#include "app/ui/viewer/panels/info_panel.h"
#include "kit/core/jsonc_edit.h"

namespace velk::app {

namespace {

constexpr uint32_t kCursorHideMs = 2000;

// Empty while the page sizes are unavailable; callers then leave the pan as it is or report no
// overflow.
std::optional<DisplaySize> spread_size(const ViewerCore& viewer, const ViewFit& fit) {
  const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer);
  if (!sizes) return std::nullopt;
  const PageSize area = viewer.viewer_view_size();
  return spread_display_size(*sizes, area.width, area.height, fit, viewer.view_orientation());
}

// The pan a newly chosen fit begins with, so that a pan made under the old fit does not carry
// over.
PanOffset start_placement(const ViewerCore& viewer) {
  const StartPan p = start_pan(viewer.model().settings().start, viewer.model().book.view.layout);
  return PanOffset{p.x, p.y};
}

std::optional<std::string> folder_of(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  // A separator at position 0 is kept, so "/a.png" gives "/" and not an empty folder; "/x/a.png"
  // gives "/x". A bare file name gives nothing.
  if (cut == std::string_view::npos) return std::nullopt;
  return std::string(path.substr(0, cut == 0 ? 1 : cut));
}

// The folder holding the current page's file, or its archive's.
std::optional<std::string> dialog_start_folder(const ViewerCore& viewer) {
  const auto& pages = viewer.model().book.pages;
  const uint64_t current = viewer.model().book.current;
  if (current >= pages.size()) return std::nullopt;
  if (const auto* file = std::get_if<FilePage>(&pages[current])) return folder_of(file->path);
  // For an archive with an outer archive, the outer one's path supplies the folder.
  if (const auto* entry = std::get_if<ArchivePage>(&pages[current]); entry && entry->book)
    return folder_of(entry->book->outer_archive ? *entry->book->outer_archive : entry->book->path);
  return std::nullopt;
}

ViewerCursor host_cursor(kit::CursorKind kind) {
  switch (kind) {
    case kit::CursorKind::Hand: return ViewerCursor::Hand;
    case kit::CursorKind::IBeam: return ViewerCursor::IBeam;
    case kit::CursorKind::SizeWestEast: return ViewerCursor::SizeWestEast;
    case kit::CursorKind::SizeNorthSouth: return ViewerCursor::SizeNorthSouth;
    case kit::CursorKind::OpenHand: return ViewerCursor::OpenHand;
    case kit::CursorKind::ClosedHand: return ViewerCursor::ClosedHand;
    default: return ViewerCursor::Arrow;
  }
}

}  // namespace


// Run this after any change of fit or zoom. The pan is clamped first, so the layout that follows
// works from a pan within its limits.
void viewer_view_follow_up(ViewerCore& viewer) {
  viewer_clamp_pan(viewer);
  refresh_page_cache(viewer);
  viewer.relayout();
  evaluate_title_format(viewer.title_viewer());
  viewer_refresh_cursor(viewer);
  viewer_start_animation(viewer);
}

void viewer_set_fit_mode(ViewerCore& viewer, FitMode mode) {
  ViewerModel& m = viewer.model();
  // Zoom is not recorded, so last_fit keeps the latest real fit mode while a free factor is in
  // use.
  if (mode != FitMode::Zoom) m.flow.last_fit = LastFit{mode, 1.0f};
  const PanOffset pan = start_placement(viewer);
  m.book.fit.fit = mode;
  m.book.fit.zoom = 1.0f;
  m.book.fit.pan_x = pan.x;
  m.book.fit.pan_y = pan.y;
  viewer_view_follow_up(viewer);
}

// The scale pages are really shown at, which differs from book.fit.zoom in the fit modes, where
// that field is reset to 1. In strip layout it is shown width over page width: an 800 pixel page
// in a 1200 pixel view gives 1.5 for Width and 1.0 for the other fits, which only shrink. A strip
// page of unknown size counts as 1.0.
std::optional<float> viewer_effective_zoom(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return std::nullopt;
  if (viewer.strip_layout()) {
    const std::vector<StripPageSize> sizes = page_sizes(viewer);
    if (m.book.current >= sizes.size() || !sizes[m.book.current].known) return 1.0f;
    // At least 1, since it is the divisor below.
    const float r = float(std::max<uint32_t>(sizes[m.book.current].width, 1));
    const float w = float(viewer.viewer_view_size().width);
    float shown = 0;
    switch (m.book.fit.fit) {
      // Rounded to whole pixels, so the result can differ slightly from the stored factor: 801 *
      // 0.5 becomes 401, and 401 / 801 is about 0.5006.
      case FitMode::Zoom: shown = std::round(r * m.book.fit.zoom); break;
      case FitMode::Width: shown = w; break;
      default: shown = std::min(r, w); break;
    }
    return std::max(shown, 1.0f) / r;
  }
  const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer);
  if (!sizes) return std::nullopt;
  const PageSize area = viewer.viewer_view_size();
  return spread_zoom_factor(*sizes, area.width, area.height, viewer.view_fit(), viewer.view_orientation());
}

void viewer_clamp_pan(ViewerCore& viewer) {
  ViewFit& fit = viewer.model().book.fit;
  if (viewer.model().book.pages.empty()) return;
  const std::optional<DisplaySize> content = spread_size(viewer, viewer.view_fit());
  if (viewer.strip_layout()) {
    // Only x is limited here; the strip's vertical place is not held in pan_y.
    fit.pan_x = viewer_clamped_pan_x(viewer, fit.pan_x);
    return;
  }
  if (!content) return;
  const PageSize area = viewer.viewer_view_size();
  const PanOffset pan = clamp_pan(*content, float(area.width), float(area.height), {fit.pan_x, fit.pan_y});
  fit.pan_x = pan.x;
  fit.pan_y = pan.y;
}

// Answers how far a horizontal pan may go without storing it. In a strip the widest visible page
// sets the limit; for a spread of unknown size the candidate is refused and the current pan comes
// back.
float viewer_clamped_pan_x(const ViewerCore& viewer, float candidate) {
  const ViewerModel& m = viewer.model();
  const PageSize area = viewer.viewer_view_size();
  if (viewer.strip_layout()) {
    float widest = 0;
    for (const StripPage& p : strip_visible(viewer)) widest = std::max(widest, p.width);
    return clamp_pan_axis(candidate, widest, float(area.width));
  }
  ViewFit fit = viewer.view_fit();
  fit.pan_x = candidate;
  const std::optional<DisplaySize> content = spread_size(viewer, fit);
  if (!content) return m.book.fit.pan_x;
  return clamp_pan_axis(candidate, content->width, float(area.width));
}

// Vertical counterpart of viewer_clamped_pan_x, without a strip case; viewer_scroll_step calls it
// only after strip layout has been handled.
float viewer_clamped_pan_y(const ViewerCore& viewer, float candidate) {
  ViewFit fit = viewer.view_fit();
  fit.pan_y = candidate;
  const std::optional<DisplaySize> content = spread_size(viewer, fit);
  if (!content) return viewer.model().book.fit.pan_y;
  return clamp_pan_axis(candidate, content->height, float(viewer.viewer_view_size().height));
}

void viewer_zoom_to(ViewerCore& viewer, float z, std::optional<PanOffset> anchor) {
  viewer_clamp_pan(viewer);
  const std::optional<float> e = viewer_effective_zoom(viewer);
  // Written as a negated test so that NaN is rejected along with zero, as the value is a divisor
  // below.
  if (!e || !(*e > 0)) return;
  ViewerModel& m = viewer.model();
  const float zoom = std::clamp(z, kZoomMin, kZoomMax);
  const PageSize area = viewer.viewer_view_size();
  // The anchor counts from above the title band, the pan from the view centre. A 1000 by 800 view
  // under a 40 pixel band has its centre at (500, 440), so an anchor at (600, 440) becomes (100,
  // 0).
  const PanOffset centre{float(area.width) / 2.0f, float(area.height) / 2.0f + float(viewer.title_band())};
  const float ratio = zoom / *e;
  // The offset scales with the page: 300 at ratio 2 becomes 600, the same spot on the enlarged
  // page.
  if (viewer.strip_layout()) m.zoom.strip_offset *= ratio;
  m.book.fit.fit = FitMode::Zoom;
  m.book.fit.zoom = zoom;
  const PanOffset a = anchor ? PanOffset{anchor->x - centre.x, anchor->y - centre.y} : PanOffset{};
  const PanOffset pan = anchored_pan({m.book.fit.pan_x, m.book.fit.pan_y}, ratio, a);
  m.book.fit.pan_x = pan.x;
  m.book.fit.pan_y = pan.y;
  viewer_view_follow_up(viewer);
}

void viewer_zoom_step(ViewerCore& viewer, int direction, std::optional<PanOffset> anchor) {
  const std::optional<float> e = viewer_effective_zoom(viewer);
  if (!e) return;
  ViewerModel& m = viewer.model();
  std::optional<float> v;
  // The factor at which the spread fits the window joins the stops. Strip layout has no such stop,
  // so v stays empty there.
  if (!viewer.strip_layout())
    if (const std::optional<std::vector<PageSize>> sizes = current_spread_sizes(viewer)) {
      ViewFit fit = viewer.view_fit();
      fit.fit = FitMode::Window;
      fit.zoom = 1.0f;
      const PageSize area = viewer.viewer_view_size();
      v = spread_zoom_factor(*sizes, area.width, area.height, fit, viewer.view_orientation());
    }
  const std::vector<float> stops = zoom_stops(v);
  const std::optional<float> g = next_zoom_stop(stops, *e, direction == 1, m.book.fit.fit == FitMode::Window);
  if (!g) return;
  // Landing on the fitting stop switches to Window mode instead of fixing the factor, so the page
  // goes on fitting when the view size changes. The anchor is ignored in this case.
  if (v && *g == *v) {
    m.flow.last_fit = LastFit{FitMode::Window, 1.0f};
    const PanOffset pan = start_placement(viewer);
    m.book.fit.fit = FitMode::Window;
    m.book.fit.zoom = 1.0f;
    m.book.fit.pan_x = pan.x;
    m.book.fit.pan_y = pan.y;
    viewer_view_follow_up(viewer);
    return;
  }
  viewer_zoom_to(viewer, *g, anchor);
}

// One unit of dx or dy moves by 15 percent of the view: dy = 1 at height 800 is 120 pixels. A
// strip scrolls by the opposite sign and ignores dx. A nonzero turn lets a move that is stuck at
// the edge change the page.
void viewer_pan(ViewerCore& viewer, float dx, float dy, int turn) {
  const PageSize area = viewer.viewer_view_size();
  if (viewer.strip_layout()) {
    webtoon_scroll_pixels(viewer, dy * float(area.height) * -0.15f, turn != 0);
    return;
  }
  ViewFit& fit = viewer.model().book.fit;
  // Clamped before the start is noted; otherwise pulling in a stale pan would look like movement
  // and hold back the page turn.
  viewer_clamp_pan(viewer);
  const float x0 = fit.pan_x, y0 = fit.pan_y;
  fit.pan_x += dx * float(area.width) * 0.15f;
  fit.pan_y += dy * float(area.height) * 0.15f;
  viewer_clamp_pan(viewer);
  if (fit.pan_x == x0 && fit.pan_y == y0) {
    if (turn != 0) turn_page(viewer, turn);
    return;
  }
  viewer.relayout();
}

// Scrolling forward lowers pan_y, hence s = -1 with turn = 1. For a spread this only sets up a
// glide; the page turns once no distance is left in that direction.
void viewer_scroll_step(ViewerCore& viewer, bool forward) {
  const int s = forward ? -1 : 1;
  const int turn = forward ? 1 : -1;
  if (viewer.strip_layout()) {
    viewer_pan(viewer, 0, float(s), turn);
    return;
  }
  ViewerModel& m = viewer.model();
  const uint64_t now = viewer.host().now_ns();
  float e = scroll_step_pixels(viewer.viewer_view_size().height, m.settings().wheel_speed, s);
  viewer_clamp_pan(viewer);
  const float pan_y = m.book.fit.pan_y;
  ScrollMotion glide = extend_or_start(m.zoom.scroll, false, m.book.current, pan_y, e, double(now) / 1e9);
  // The part of the glide the page has room for. With pan_y at -90, a limit of -100 and a distance
  // of 120, the target -210 is clamped to -100 and r is 10. At the limit r is 0.
  const float r = pan_y - viewer_clamped_pan_y(viewer, pan_y - glide.distance);
  if (r == 0) {
    if (wheel_pause_holds(m.settings().wheel_pause != 0, m.zoom.last_scroll_time, now)) {
      // Each step held back renews the time, so the pause counts from the latest step and not from
      // reaching the edge.
      m.zoom.last_scroll_time = now;
      return;
    }
    // Cleared so that the next page does not inherit the pause.
    m.zoom.last_scroll_time.reset();
    turn_page(viewer, turn);
    return;
  }
  glide.distance = r;
  m.zoom.scroll.motion = glide;
  viewer_mark_scroll_start(viewer);
  m.zoom.last_scroll_time = now;
}

void viewer_end_drag(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (!m.zoom.drag_pan) return;
  // Taken out first because the reset below destroys the samples. With drag_pan empty, a nested
  // call during the capture release returns at once, and the cursor refresh no longer sees a drag.
  const std::vector<DragSample> samples = std::move(m.zoom.drag_pan->samples);
  m.zoom.drag_pan.reset();
  viewer.host().set_capture(false);
  viewer_refresh_cursor(viewer);
  if (!viewer.strip_layout()) return;
  // Release speed is measured at the input event's time, while the momentum starts from the host's
  // current time, in seconds.
  const uint64_t released = viewer.host().input_time_ns();
  if (const std::optional<float> v = fling_velocity(drag_release_speed(samples, released))) {
    const uint64_t now = viewer.host().now_ns();
    m.zoom.scroll = ScrollAnimation{};
    m.zoom.scroll.motion = ScrollMotion{MotionKind::Momentum, 0, *v, double(now) / 1e9};
    viewer_mark_scroll_start(viewer);
  } else {
    m.zoom.scroll.motion.kind = MotionKind::None;
  }
}

bool viewer_content_overflows(const ViewerCore& viewer) {
  const ViewerModel& m = viewer.model();
  if (m.book.pages.empty()) return false;
  const PageSize area = viewer.viewer_view_size();
  if (viewer.strip_layout()) {
    // Any place other than the very top means there is something to scroll back to; the end
    // position and the widths are looked at only from the top.
    if (m.book.current != 0 || m.zoom.strip_offset > 0) return true;
    const StripPosition end = strip_end_position(strip_layout_now(viewer));
    if (end.page != 0 || end.offset > m.zoom.strip_offset) return true;
    float widest = 0;
    for (const StripPage& p : strip_visible(viewer)) widest = std::max(widest, p.width);
    // Half a pixel of slack absorbs rounding: in a 1000 pixel view a width of 1000.4 fits and
    // 1000.6 overflows.
    return widest > float(area.width) + 0.5f;
  }
  const std::optional<DisplaySize> content = spread_size(viewer, viewer.view_fit());
  if (!content) return false;
  return content->width > float(area.width) + 0.5f || content->height > float(area.height) + 0.5f;
}

namespace {

// Returns true when it has set or hidden the cursor and false when choose_cursor names None,
// leaving the choice to the caller. Without a pointer position, the inputs that depend on it keep
// their defaults.
bool choose_cursor_at(ViewerCore& viewer, std::optional<std::pair<int32_t, int32_t>> pointer) {
  ViewerModel& m = viewer.model();
  CursorInputs in;
  in.hidden = m.zoom.cursor_hidden;
  in.splitter_drag = m.zoom.info_drag.has_value();
  if (pointer) {
    const auto [x, y] = *pointer;
    in.on_splitter = info_splitter_hit(viewer, x, y);
    in.ui_cursor = viewer_ui_cursor_at(viewer, x, y);
    in.over_panel_bar_or_ui =
        info_panel_hit(viewer, x, y) || viewer_ui_hover_at(viewer, x, y) || pointer_over_shown_bar(viewer, x, y);
  }
  in.drag_pan = m.zoom.drag_pan.has_value();
  in.overflows = viewer_content_overflows(viewer);
  const std::optional<kit::CursorKind> kind = choose_cursor(in);
  if (!kind) {
    viewer.host().set_cursor(ViewerCursor::Hidden);
    return true;
  }
  if (*kind == kit::CursorKind::None) return false;
  viewer.host().set_cursor(host_cursor(*kind));
  return true;
}

}  // namespace

bool viewer_choose_cursor(ViewerCore& viewer) { return choose_cursor_at(viewer, viewer.model().zoom.pointer); }

// Prefers the position read from the host now over the last noted one, which may be out of date.
bool viewer_on_set_cursor(ViewerCore& viewer) {
  std::optional<std::pair<int32_t, int32_t>> pointer = viewer.host().cursor_client_point();
  if (!pointer) pointer = viewer.model().zoom.pointer;
  return choose_cursor_at(viewer, pointer);
}

void viewer_refresh_cursor(ViewerCore& viewer) {
  // Outside the window the cursor is left alone, as it belongs to whatever lies under it.
  if (!viewer.host().pointer_in_window()) return;
  if (!viewer_choose_cursor(viewer)) viewer.host().set_cursor(ViewerCursor::Arrow);
}

void viewer_note_mouse_move(ViewerCore& viewer, std::optional<std::pair<int32_t, int32_t>> point) {
  ViewerModel& m = viewer.model();
  // Windows can send mouse moves with an unchanged position; counting them would bring a hidden
  // cursor back and restart its timer.
  if (point == m.zoom.pointer) return;
  m.zoom.pointer = point;
  viewer_note_pointer(viewer);
}

void viewer_note_pointer(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  if (m.zoom.cursor_hidden) {
    // Cleared before the refresh, because the cursor choice reads this flag.
    m.zoom.cursor_hidden = false;
    viewer_refresh_cursor(viewer);
  }
  if (m.frame.full_screen)
    viewer.host().set_timer(kCursorTimer, kCursorHideMs);
  else
    viewer.host().kill_timer(kCursorTimer);
}

void viewer_hide_cursor_timer(ViewerCore& viewer) {
  ViewerModel& m = viewer.model();
  // Stopped first so that it fires once. If a check below keeps the cursor visible, the timer
  // starts again only with the next pointer note.
  viewer.host().kill_timer(kCursorTimer);
  if (!m.frame.full_screen || m.zoom.drag_pan || m.bars.shown) return;
  if (const auto& p = m.zoom.pointer; p && viewer_ui_hover_at(viewer, p->first, p->second)) return;
  m.zoom.cursor_hidden = true;
  viewer_refresh_cursor(viewer);
}

void viewer_on_cursor_timer(ViewerCore& viewer) { viewer_hide_cursor_timer(viewer); }

// Any lock kind other than None counts as locked and is cleared. Locking copies the present fit
// mode, or the factor limited to the lock's own range in Zoom mode.
void viewer_toggle_zoom_lock(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  const bool lock = saved.zoom_lock.kind == ZoomLock::Kind::None;
  ZoomLock value;
  if (lock) {
    const ViewFit& fit = viewer.model().book.fit;
    switch (fit.fit) {
      case FitMode::Window: value.kind = ZoomLock::Kind::Fit; break;
      case FitMode::Width: value.kind = ZoomLock::Kind::Width; break;
      case FitMode::Height: value.kind = ZoomLock::Kind::Height; break;
      case FitMode::Zoom:
        value.kind = ZoomLock::Kind::Factor;
        value.factor = std::clamp(fit.zoom, kZoomLockMin, kZoomLockMax);
        break;
    }
  }
  saved.zoom_lock = value;
  // The file is written only if the document edit succeeds; the value in memory and the notice
  // change either way.
  if (state_set_zoom_lock(saved.config.state_document.doc, value))
    save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
  viewer_confirm(viewer, std::string(app_msg_text(lock ? AppMsg::NoticeZoomLocked : AppMsg::NoticeZoomUnlocked)));
}

void viewer_toggle_position_lock(ViewerCore& viewer) {
  SavedSettings& saved = viewer.model().saved;
  saved.lock_position = !saved.lock_position;
  if (kit::jsonc_set(saved.config.state_document.doc, {"lock_position"}, kit::JsonValue(saved.lock_position)))
    save_state_file(saved.config.state_document, saved.save_channel.get(), saved.config.config_dir);
  viewer_confirm(viewer, std::string(app_msg_text(saved.lock_position ? AppMsg::NoticePositionLocked
                                                                       : AppMsg::NoticePositionUnlocked)));
}

// Queues the dialog as a task and returns at once; the chosen path comes back through the channel,
// announced by kMsgFileChosen. The task holds the viewer by reference, so the viewer must outlive
// it. file_dialog_open stays set until the answer is read, which keeps a second dialog from
// opening.
void open_file_dialog(ViewerCore& viewer, bool folder) {
  ZoomPanState& z = viewer.model().zoom;
  if (z.file_dialog_open) return;
  z.file_dialog_open = true;
  auto channel = std::make_shared<Channel<std::optional<std::string>>>();
  z.open_dialog_job = channel;
  const Workers& w = viewer.model().workers;
  UiNotifier<std::optional<std::string>> notifier{channel, w.window, kMsgFileChosen, w.post};
  std::optional<std::string> start = dialog_start_folder(viewer);
  viewer_task_queue().push([&viewer, notifier, folder, start] {
    open_file_job(notifier, [&viewer, folder, &start] { return viewer.host().run_open_dialog(folder, start); });
  });
}

void viewer_on_open_dialog_result(ViewerCore& viewer) {
  ZoomPanState& z = viewer.model().zoom;
  std::shared_ptr<Channel<std::optional<std::string>>> job = std::move(z.open_dialog_job);
  z.open_dialog_job.reset();
  if (!job) return;
  // Two layers: the outer optional is empty while no answer has arrived, the inner one when the
  // answer holds no path.
  std::optional<std::optional<std::string>> answer = job->try_receive();
  if (!answer) {
    // Put back for a later message, with file_dialog_open still set.
    z.open_dialog_job = std::move(job);
    return;
  }
  job->close_receiver();
  z.file_dialog_open = false;
  if (*answer) viewer.open_path(**answer);
}

void viewer_on_file_chosen(ViewerCore& viewer) { viewer_on_open_dialog_result(viewer); }

}  // namespace velk::app
