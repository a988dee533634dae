// Small Win32 services of a toolkit window: its one-shot widget timer and
// the mapping of a message's screen point into the tree's coordinates.
#pragma once

#include <windows.h>

#include <utility>

namespace velk::kit {

// The widget timer's id on every toolkit window.
inline constexpr UINT_PTR kUiWidgetTimerId = 22091;

// KillTimer of the widget timer; 0, or the Windows error code.
DWORD kill_ui_window_timer(HWND window);

// The signed 16-bit halves of a packed screen point, mapped into the client
// area and divided by the UI scale.
std::pair<float, float> client_to_ui_point(HWND window, LPARAM packed, float ui_scale);

// The packed point's signed 16-bit x and y.
POINT packed_point(LPARAM packed);

}  // namespace velk::kit
