/*
 * Stops the widget timer and unpacks message points, mapping screen points into the client area
 * and dividing by the UI scale.
 */
#include "kit/win/ui_window_win32.h"

#include <cstdint>

namespace velk::kit {

DWORD kill_ui_window_timer(HWND window) { return KillTimer(window, kUiWidgetTimerId) ? 0 : GetLastError(); }

POINT packed_point(LPARAM packed) {
  const auto bits = static_cast<DWORD_PTR>(packed);
  // Points left of or above the primary monitor are negative: 0xFFF6 must read as -10, not 65526.
  return POINT{static_cast<int16_t>(bits & 0xFFFF), static_cast<int16_t>((bits >> 16) & 0xFFFF)};
}

std::pair<float, float> client_to_ui_point(HWND window, LPARAM packed, float ui_scale) {
  POINT p = packed_point(packed);
  ScreenToClient(window, &p);
  return {static_cast<float>(p.x) / ui_scale, static_cast<float>(p.y) / ui_scale};
}

}  // namespace velk::kit
