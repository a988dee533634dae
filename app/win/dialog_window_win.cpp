#include "app/win/dialog_window_win.h"

#include <dwmapi.h>

#include "kit/ui/theme.h"

namespace velk::app {

std::optional<WorkRect> work_area_near(POINT point) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return WorkRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

void set_dialog_dwm_attributes(HWND dialog) {
  constexpr DWORD kCornerPreference = 33, kImmersiveDarkMode = 20, kRound = 2;
  const DWORD round = kRound;
  (void)DwmSetWindowAttribute(dialog, kCornerPreference, &round, sizeof(round));
  const DWORD dark = kit::light_theme() ? 0 : 1;
  (void)DwmSetWindowAttribute(dialog, kImmersiveDarkMode, &dark, sizeof(dark));
}

}  // namespace velk::app
