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

void viewer_run_mouse_gesture(ViewerCore& viewer, MouseGesture gesture);
void viewer_run_tilt(ViewerCore& viewer, int16_t delta);
// WM_KEYDOWN and WM_SYSKEYDOWN without Alt: true when handled.
bool viewer_on_key_down(ViewerCore& viewer, uint16_t virtual_key, bool repeat);
// WM_KEYUP of Shift.
void viewer_on_key_up(ViewerCore& viewer);
// WM_SYSKEYDOWN with Alt down: true when handled.
bool viewer_on_alt_key_down(ViewerCore& viewer, uint16_t virtual_key);
void viewer_on_modifier_released(ViewerCore& viewer);
bool viewer_edge_zone_hit(ViewerCore& viewer, int32_t x, int32_t y);
// viewer_execute_command and viewer_page_at_point, which every command
// surface ends in, are declared with the viewer's operations (core/ops.h).

}  // namespace velk::app
