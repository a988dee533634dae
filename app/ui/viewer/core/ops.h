// The viewer operations that the window's message routing, its frame and
// its timers call, and those the core and the viewer's lower folders ask of
// the folders above them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/base/commands.h"
#include "app/core/command/zoom_pan.h"

namespace velk::app {

class ViewerCore;
struct HandoffRequest;

// WM_APP+12's wParam for a whole settings record (lParam its payload id).
inline constexpr uint64_t kSettingsWholeRecord = 3;

// The command seam every surface ends in: a command run on this viewer, and
// the page under a client point when a spread shows several.
void viewer_execute_command(ViewerCore& viewer, CommandId command);
std::optional<uint64_t> viewer_page_at_point(ViewerCore& viewer, int32_t x, int32_t y);
// A page-file command on the pages given (or chosen in the page chooser).
void run_file_command(ViewerCore& viewer, CommandId command, std::vector<uint64_t> pages, bool chosen_in_chooser);

// Zoom and pan as the bars, the palette and the settings set them: the
// factor the current content is shown at (none without a book); free zoom to
// z (0.1 to 16), the anchor, a client point, staying over the same content;
// the pan clamped to the content.
std::optional<float> viewer_effective_zoom(const ViewerCore& viewer);
void viewer_zoom_to(ViewerCore& viewer, float z, std::optional<PanOffset> anchor);
void viewer_clamp_pan(ViewerCore& viewer);

// What the core asks when it goes and in its common tail: the probe sends
// nothing more (its results no longer arrive); every animation dropped, then
// every frame thread joined; WM_APP+16's hand-off opened (several plain
// images as one book, else the first path made absolute; the request is
// consumed in every case); WM_APP+9's password answer taken.
void stop_prefetch(ViewerCore& viewer);
void join_frame_threads(ViewerCore& viewer);
void viewer_on_handoff(ViewerCore& viewer, HandoffRequest request);
void viewer_on_password_answer(ViewerCore& viewer);

// WM_APP+n handlers.
void viewer_on_source_opened(ViewerCore& viewer);
void viewer_on_device_ready(ViewerCore& viewer);
void viewer_on_animation_frame(ViewerCore& viewer);
void viewer_on_book_opened(ViewerCore& viewer);
void viewer_on_colour_converted(ViewerCore& viewer);
void viewer_on_palette_choice(ViewerCore& viewer, uint64_t wparam, int64_t lparam);
void viewer_on_settings_changed(ViewerCore& viewer, uint64_t wparam, int64_t lparam);
void viewer_on_image_copied(ViewerCore& viewer);
void viewer_on_file_chosen(ViewerCore& viewer);
void viewer_on_info_ready(ViewerCore& viewer);
void close_password_prompt();
void viewer_on_text_warm(ViewerCore& viewer);
void viewer_on_folder_changed(ViewerCore& viewer);
void viewer_on_menu_choice(ViewerCore& viewer, uint64_t wparam, int64_t lparam);
void viewer_on_delete_confirmed(ViewerCore& viewer, uint64_t wparam, int64_t lparam);
void target_chooser_command(ViewerCore& viewer, uint64_t wparam, int64_t lparam);
void viewer_on_textures_ready(ViewerCore& viewer);
// After a GPU frame is drawn: the uploads held behind it go (WM_APP+28 posted).
void viewer_release_held_uploads(ViewerCore& viewer);

// Timer handlers.
void viewer_clear_notice(ViewerCore& viewer);
void viewer_on_undo_bar_timer(ViewerCore& viewer);
void viewer_run_pending_delete(ViewerCore& viewer);
void viewer_sync_ui(ViewerCore& viewer);
void viewer_on_cursor_timer(ViewerCore& viewer);
void viewer_on_settle_timer(ViewerCore& viewer);

// The frame's and the overlay's steps.
// The overlay's pass: gathers the inputs, runs the tree's pass and applies
// the page-area bottom inset.
void layout_viewer_overlay(ViewerCore& viewer);
// The start screen's model built when no book is open, the fonts are ready
// and the host has a text measure, dropped otherwise; sets view-changed only
// when the model was replaced or dropped.
void build_start_screen(ViewerCore& viewer);
// Re-arms timer 9 for the earliest UI deadline of the overlay and the docked
// console, or kills it; sets the overlay-animating flag.
void schedule_ui_timer(ViewerCore& viewer);
void update_viewer_overlay(ViewerCore& viewer);
void viewer_start_animation(ViewerCore& viewer);
// The theme's cross-fade from the overlay drawn with the old colours.
void viewer_start_theme_fade(ViewerCore& viewer);
void viewer_refresh_cursor(ViewerCore& viewer);
void viewer_animation_tick(ViewerCore& viewer);
void start_source_job(ViewerCore& viewer);
void restore_panels_task(ViewerCore& viewer);
// The first frame's text warm-up thread.
void start_text_warmup(ViewerCore& viewer);
// The lost-device check: drops a lost renderer, paints once with GDI.
void recover_lost_device(ViewerCore& viewer);
// The close task: owned windows closed, the viewer hidden, WM_QUIT.
void close_viewer_windows(ViewerCore& viewer);

// The panels' and the page flow's steps the frame and the spread update call.
void viewer_update_info_panel(ViewerCore& viewer);
void viewer_layout_info_panel(ViewerCore& viewer);
void viewer_fit_window_to_page(ViewerCore& viewer);
void rebuild_viewer_overlay_ui(ViewerCore& viewer);
void viewer_refresh_strip(ViewerCore& viewer);
void viewer_note_pointer(ViewerCore& viewer);
void viewer_close_info_panel(ViewerCore& viewer);
// The viewer changed a setting itself: an open settings window gets the
// record with the view's cover, layout and two-page direction. Whether a
// message was posted.
bool notify_settings_window(ViewerCore& viewer);
// One path setting into settings.json (an empty text is stored as "").
void viewer_set_path_setting(ViewerCore& viewer, std::string_view key, std::string_view path);
// The pointer's move to a client point offered to the embedded trees, as
// the window's WM_MOUSEMOVE would be (their hover follows a changed layout).
void viewer_route_pointer_move(ViewerCore& viewer, int32_t x, int32_t y);
// The console text's save dialog and write, run from the task queue.
void save_console_task(ViewerCore& viewer, const std::string& text, uintptr_t owner_window);

}  // namespace velk::app
