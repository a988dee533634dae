// The tooltip window: a widget's text and shortcut keycaps beside an anchor,
// owned by the host window, never activated and never hit. At most one per
// thread. UI thread only.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "kit/core/ui_types.h"

namespace velk::kit {

bool show_tooltip(HWND host, const Tooltip& content, Rect anchor, float scale, uint32_t id);
// Only the tooltip shown with that id goes.
void hide_tooltip(HWND host, uint32_t id);
// The thread's tooltip window, null for none (tests).
HWND current_tooltip_window();
// Destroys the thread's tooltip and releases its drawing resources.
void release_tooltip_thread();

bool is_window_active(HWND host);
// The work area of the monitor nearest the host, in its client DIP.
std::optional<Rect> monitor_work_area(HWND host, float scale);
// The work area in screen pixels of the monitor nearest the window (the
// monitor's whole area when its work area cannot be read); none when
// neither can.
std::optional<RECT> window_work_area(HWND window);
// The same for the monitor nearest a screen point.
std::optional<RECT> point_work_area(POINT point);

}  // namespace velk::kit
