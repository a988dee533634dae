// Zoom, pan and fit of the shown spread: fit modes, zoom steps and zoom at a
// point, pan and wheel steps that glide and turn the page at an edge, the end
// of a drag with its fling, the cursor over the page area and its hiding in
// full screen, the zoom and position locks and the open dialogs. UI thread.
#pragma once

#include <cstdint>
#include <optional>

#include "app/core/command/zoom_pan.h"

namespace velk::app {

class ViewerCore;

// FitWindow, FitWidth, FitHeight, Original (mode 3 at 1.0).
void viewer_set_fit_mode(ViewerCore& viewer, FitMode mode);
// ZoomIn (direction 1) or ZoomOut (any other), Ctrl+wheel with the pointer.
void viewer_zoom_step(ViewerCore& viewer, int direction, std::optional<PanOffset> anchor);

float viewer_clamped_pan_x(const ViewerCore& viewer, float candidate);
float viewer_clamped_pan_y(const ViewerCore& viewer, float candidate);

// Pan steps (signed counts of 15 % of the page area); `turn` is the page
// turn to make when the view cannot move, 0 for none.
void viewer_pan(ViewerCore& viewer, float dx, float dy, int turn);
// One vertical wheel notch.
void viewer_scroll_step(ViewerCore& viewer, bool forward);
// The left button released: ends a drag-pan, flinging the strip when quick.
void viewer_end_drag(ViewerCore& viewer);
// The content is larger than the page area (a left drag then pans).
bool viewer_content_overflows(const ViewerCore& viewer);

// Sets the cursor for the pointer; false when it set none.
bool viewer_choose_cursor(ViewerCore& viewer);
// WM_SETCURSOR over the client area: the same choice for where the pointer
// is now (the message comes before the move that reports the place); false
// leaves the system's default, the window class's arrow.
bool viewer_on_set_cursor(ViewerCore& viewer);
void viewer_note_mouse_move(ViewerCore& viewer, std::optional<std::pair<int32_t, int32_t>> point);
// Timer 11.
void viewer_hide_cursor_timer(ViewerCore& viewer);

// LockZoom and LockPosition, with their state.json keys and confirmations.
void viewer_toggle_zoom_lock(ViewerCore& viewer);
void viewer_toggle_position_lock(ViewerCore& viewer);

// OpenFile (false) and OpenFolder (true): the dialog runs on a deferred task.
void open_file_dialog(ViewerCore& viewer, bool folder);
// WM_APP+14.
void viewer_on_open_dialog_result(ViewerCore& viewer);

// What every change of fit, zoom or pan ends with: the pan clamped, the cache
// re-planned, the relayout, the title, the cursor and the animations.
void viewer_view_follow_up(ViewerCore& viewer);


}  // namespace velk::app
