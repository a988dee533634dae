// Window-wide switches of the viewer: always on top, keeping the system
// awake, the border colour, fitting the window to the page, the interface
// size and the animations' playback speed. UI thread only.
#pragma once

#include <cstdint>

namespace velk::app {

class ViewerCore;

enum class BorderColourSupport : uint8_t { Unknown, Supported, Unsupported };
// Process-wide: whether the system took the border colour.
BorderColourSupport& border_colour_support();

// AlwaysOnTop.
void viewer_toggle_topmost(ViewerCore& viewer);
// `topmost`, `keep_awake` and `border` applied to the window.
void viewer_apply_window_flags(ViewerCore& viewer);
// UiReset passes 100; the notice is shown every time.
void viewer_set_ui_scale(ViewerCore& viewer, uint32_t percent);
// UiLarger (+1), UiSmaller (-1).
void viewer_step_ui_scale(ViewerCore& viewer, int step);
void viewer_apply_ui_scale(ViewerCore& viewer);
// 2 NormalSpeed, odd PlayFaster, other even PlaySlower.
void viewer_change_speed(ViewerCore& viewer, uint32_t choice);

}  // namespace velk::app
