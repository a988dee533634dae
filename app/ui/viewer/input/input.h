// The viewer window's mouse and wheel input, portable half: the title bar's
// hover band, the info panel's splitter, panning and the webtoon drag,
// clicks near the page area's edges, double clicks and the wheel's roles.
// Each handler takes the message's wParam and lParam as Windows sends them
// (client coordinates; screen coordinates for the wheel). UI thread only.
#pragma once

#include <cstdint>
#include <optional>

namespace velk::app {

class ViewerCore;

inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmMouseWheel = 0x020A;
inline constexpr uint64_t kMkShift = 0x0004;
inline constexpr uint64_t kMkControl = 0x0008;

void viewer_on_mouse_move(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam);
// WM_LBUTTONDOWN and WM_LBUTTONDBLCLK.
void viewer_on_left_button_down(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam);
void viewer_on_left_button_up(ViewerCore& viewer, uint32_t message, uint64_t wparam, int64_t lparam);
void viewer_on_mouse_wheel(ViewerCore& viewer, uint64_t wparam, int64_t lparam);

// The mouse capture went to another window: the splitter drag ends (its
// width saved), the embedded trees lose their presses (WM_CAPTURECHANGED)
// and a pan drag stops without a fling.
void viewer_on_capture_lost(ViewerCore& viewer);

// Shift, Ctrl, Alt (either side) and the Windows keys; the low 16 bits count.
bool is_modifier_key(uint32_t virtual_key);

// The info panel's width while its splitter is dragged from x0 at width0 to
// x: round((x0 - x) / s + width0), s the pixels per DIP, within 280..400.
float splitter_drag_width(int32_t x0, float width0, int32_t x, uint32_t dpi, uint32_t ui_scale);

// A click's direction by the page area's edge zones (15 % each side): -1
// back, +1 forward, 0 between; swapped right to left.
int edge_click_direction(int32_t x, uint32_t area_width, bool right_to_left);


}  // namespace velk::app
