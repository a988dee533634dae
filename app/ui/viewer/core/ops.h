// The viewer operations that the window's message routing, its frame and
// its timers call, and those the core itself asks of the layers above it.
#pragma once

#include <cstdint>
#include <string>

namespace velk::app {

class ViewerCore;
struct HandoffRequest;

// WM_APP+12's wParam for a whole settings record (lParam its payload id).
inline constexpr uint64_t kSettingsWholeRecord = 3;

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
void layout_viewer_overlay(ViewerCore& viewer);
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
// The console text's save dialog and write, run from the task queue.
void save_console_task(ViewerCore& viewer, const std::string& text, uintptr_t owner_window);

}  // namespace velk::app
