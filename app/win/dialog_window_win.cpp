/*
 * Places and makes small popup windows. One function looks up a monitor's work area; another fills
 * a window spec, has the toolkit create the popup and then applies the DWM corner and theme
 * attributes. No state is kept between calls.
 */
#include "app/win/dialog_window_win.h"

#include <dwmapi.h>

#include <utility>

#include "kit/ui/theme.h"
#include "kit/win/window_host.h"

namespace velk::app {

std::optional<WorkRect> work_area_near(POINT point) {
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  // A point outside every monitor still gets the nearest one, so a stale or off-screen position
  // yields a usable area.
  HMONITOR monitor = MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST);
  if (!monitor || !GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return WorkRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

void set_dialog_dwm_attributes(HWND dialog) {
  constexpr DWORD kCornerPreference = 33, kImmersiveDarkMode = 20, kRound = 2;
  const DWORD round = kRound;
  (void)DwmSetWindowAttribute(dialog, kCornerPreference, &round, sizeof(round));
  // Read at call time, so a window needs another call to follow a later theme change.
  const DWORD dark = kit::light_theme() ? 0 : 1;
  (void)DwmSetWindowAttribute(dialog, kImmersiveDarkMode, &dark, sizeof(dark));
}

HWND make_popup_window(HWND owner, const wchar_t* class_name, std::string title, PromptRect at, DWORD ex_style) {
  kit::WindowSpec spec;
  spec.class_name = class_name;
  spec.parent = owner;
  spec.title = std::move(title);
  spec.class_style = CS_DROPSHADOW | CS_DBLCLKS;
  spec.style = WS_POPUP;
  spec.ex_style = ex_style;
  spec.x = at.x;
  spec.y = at.y;
  spec.width = at.width;
  spec.height = at.height;
  const HWND window = kit::register_window_class(spec).window;
  if (window) set_dialog_dwm_attributes(window);
  return window;
}

}  // namespace velk::app
