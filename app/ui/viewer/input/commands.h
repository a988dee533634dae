// The command executor and the input paths on the viewer: the seams the
// window's message handling, the menus, the palette and the bars call with
// a command or a gesture. UI thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/core/command/command_input.h"
#include "app/core/command/viewer_keys.h"

namespace velk::app {

class ViewerCore;

// The executor's view of this viewer; stateless, so one may be made per call.
std::unique_ptr<InputViewer> command_viewer(ViewerCore& viewer);

// Every command surface ends here.
void viewer_execute_command(ViewerCore& viewer, CommandId command);
void viewer_run_mouse_gesture(ViewerCore& viewer, MouseGesture gesture);
void viewer_run_tilt(ViewerCore& viewer, int16_t delta);
// WM_KEYDOWN and WM_SYSKEYDOWN without Alt: true when handled.
bool viewer_on_key_down(ViewerCore& viewer, uint16_t virtual_key, bool repeat);
// WM_KEYUP of Shift.
void viewer_on_key_up(ViewerCore& viewer);
// WM_SYSKEYDOWN with Alt down: true when handled.
bool viewer_on_alt_key_down(ViewerCore& viewer, uint16_t virtual_key);
void viewer_on_modifier_released(ViewerCore& viewer);
std::optional<uint64_t> viewer_page_at_point(ViewerCore& viewer, int32_t x, int32_t y);
bool viewer_edge_zone_hit(ViewerCore& viewer, int32_t x, int32_t y);

// The shown pages' rectangles in page-area pixels, in spread order (none in
// the webtoon layout until the strip gives its own).
std::vector<ShownPageRect> viewer_page_rects(const ViewerCore& viewer);

void send_animation_control(ViewerCore& viewer, AnimationControl code);
void show_viewer_menu(ViewerCore& viewer);
// The Paste command over the window's clipboard.
void paste_from_clipboard(ViewerCore& viewer);
void open_command_palette(ViewerCore& viewer, std::string_view filter);
void open_settings_window(ViewerCore& viewer);
void viewer_toggle_console(ViewerCore& viewer);
void viewer_toggle_console_dock(ViewerCore& viewer);
void copy_view_to_clipboard(ViewerCore& viewer);
void viewer_random_page(ViewerCore& viewer);
void run_file_command(ViewerCore& viewer, CommandId command, std::vector<uint64_t> pages, bool chosen_in_chooser);
void update_target_highlights(ViewerCore& viewer);
// The help overlay's shortcut lists lit for the chord; true when a full
// chord matched (the list then scrolled into view).
bool viewer_light_help_rows(ViewerCore& viewer, const HeldChord& chord);
// The page chooser's keys: true when it took the key (every key while a
// choice is pending).
bool target_chooser_key(ViewerCore& viewer, uint16_t virtual_key);

}  // namespace velk::app
