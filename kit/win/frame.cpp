/*
 * Win32 side of a window's frame and place on screen, plus a few shell and settings queries. Calls
 * that touch the desktop compositor or look up monitors and work areas go through two replaceable
 * seams, which fall back to the real system when unset; the rest calls Win32 directly. Placement
 * is saved and restored in screen coordinates and shifted to and from the workspace coordinates
 * Windows uses. The startup rectangle has to be set before the HDR parameters are first asked for,
 * because that answer is computed once and kept.
 */
#include "kit/win/frame.h"

#include <dwmapi.h>
#include <objbase.h>
#include <shlobj.h>

#include <algorithm>
#include <mutex>

#include "kit/core/i18n.h"
#include "kit/core/utf.h"
#include "kit/win/surface.h"
#include "kit/win/ui_window_win32.h"
#include "kit/win/window_host.h"

namespace velk::kit {

namespace {

// Attribute ids newer than Wine's dwmapi.h.
constexpr DWORD kDwmUseImmersiveDarkMode = 20;
constexpr DWORD kDwmWindowCornerPreference = 33;
constexpr DWORD kDwmCaptionColor = 35;
constexpr DWORD kDwmTextColor = 36;
// Written to the caption or text colour, this hands the choice back to the system, which is how
// dimming is undone.
constexpr DWORD kDwmColorDefault = 0xFFFFFFFF;
constexpr DWORD kDwmExtendedFrameBounds = 9;

ScreenRect screen_rect(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

// GetMonitorInfoW fails unless cbSize is filled in first. A null monitor gives none.
std::optional<MONITORINFO> monitor_info(HMONITOR monitor) {
  if (!monitor) return std::nullopt;
  MONITORINFO info{};
  info.cbSize = sizeof(info);
  if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
  return info;
}

std::optional<ScreenRect> work_area_of(HMONITOR monitor) {
  auto info = monitor_info(monitor);
  if (!info) return std::nullopt;
  return screen_rect(info->rcWork);
}

class SystemDwm final : public DwmAttributes {
 public:
  HRESULT set(HWND window, DWORD attribute, const void* value, DWORD size) override {
    return DwmSetWindowAttribute(window, attribute, value, size);
  }
  HRESULT get(HWND window, DWORD attribute, void* value, DWORD size) override {
    return DwmGetWindowAttribute(window, attribute, value, size);
  }
};

// `data` carries the address of the caller's vector, which stays valid because EnumDisplayMonitors
// finishes all callbacks before it returns. A monitor whose info can't be read is left out;
// returning TRUE keeps the enumeration going.
BOOL CALLBACK collect_monitor(HMONITOR monitor, HDC, LPRECT, LPARAM data) {
  auto* list = reinterpret_cast<std::vector<MonitorArea>*>(data);
  if (auto info = monitor_info(monitor))
    list->push_back({(info->dwFlags & MONITORINFOF_PRIMARY) != 0, screen_rect(info->rcWork)});
  return TRUE;
}

class SystemMonitors final : public MonitorList {
 public:
  std::vector<MonitorArea> monitors() override {
    std::vector<MonitorArea> list;
    EnumDisplayMonitors(nullptr, nullptr, collect_monitor, reinterpret_cast<LPARAM>(&list));
    return list;
  }
  std::optional<ScreenRect> work_area_near_point(POINT point) override {
    return work_area_of(MonitorFromPoint(point, MONITOR_DEFAULTTONEAREST));
  }
  std::optional<ScreenRect> work_area_near_rect(const RECT& rect) override {
    return work_area_of(MonitorFromRect(&rect, MONITOR_DEFAULTTONEAREST));
  }
  std::optional<ScreenRect> work_area_near_window(HWND window) override {
    return work_area_of(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
  }
  // How far the primary monitor's work area starts from its corner: a 48 pixel taskbar along the
  // top gives {0, 48}, one along the bottom {0, 0}. This is the difference between screen and
  // workspace coordinates.
  std::optional<POINT> primary_work_offset() override {
    auto info = monitor_info(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY));
    if (!info) return std::nullopt;
    return POINT{info->rcWork.left - info->rcMonitor.left, info->rcWork.top - info->rcMonitor.top};
  }
};

FrameSeams& seams() {
  static FrameSeams s;
  return s;
}

// The HRESULT is dropped, so an attribute the system refuses goes unnoticed by the callers.
void set_dword(HWND window, DWORD attribute, DWORD value) { frame_dwm().set(window, attribute, &value, sizeof(value)); }

POINT primary_offset() { return frame_monitors().primary_work_offset().value_or(POINT{0, 0}); }

// The lock guards `rect` between the setter and the one-time HDR query.
struct StartupRect {
  std::mutex lock;
  std::optional<RECT> rect;
};
StartupRect& startup_rect() {
  static StartupRect s;
  return s;
}

// Written by note_border_color_refused and read by is_setting_available.
bool border_color_refused = false;

}  // namespace

DwmAttributes& system_dwm_attributes() {
  static SystemDwm dwm;
  return dwm;
}

MonitorList& system_monitor_list() {
  static SystemMonitors monitors;
  return monitors;
}

// The seams are looked up again on each call to frame_dwm or frame_monitors, so a replacement
// takes effect from the next call.
void set_frame_seams(FrameSeams s) { seams() = s; }
DwmAttributes& frame_dwm() { return seams().dwm ? *seams().dwm : system_dwm_attributes(); }
MonitorList& frame_monitors() { return seams().monitors ? *seams().monitors : system_monitor_list(); }

void set_window_dark_mode(HWND window, bool dark) { set_dword(window, kDwmUseImmersiveDarkMode, dark ? TRUE : FALSE); }

void set_window_corners(HWND window, uint32_t preference) { set_dword(window, kDwmWindowCornerPreference, preference); }

// Does nothing when the window is already in the wanted state, so the colours are set and the
// repaint requested only on a change.
void set_window_dimmed_frame(HWND window, bool dimmed, bool light_theme) {
  if (is_window_dimmed(window) == dimmed) return;
  set_window_dimmed(window, dimmed);
  const auto style = static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE));
  // WS_CAPTION is two bits, WS_BORDER and WS_DLGFRAME. Comparing with the full mask keeps out
  // windows that have just a thin border and no title bar.
  if ((style & WS_CAPTION) == WS_CAPTION) {
    CaptionColors colors = dimmed_caption_colors(light_theme);
    set_dword(window, kDwmCaptionColor, dimmed ? colorref_of(colors.caption) : kDwmColorDefault);
    set_dword(window, kDwmTextColor, dimmed ? colorref_of(colors.text) : kDwmColorDefault);
  }
  InvalidateRect(window, nullptr, FALSE);
}

// Without a work area the window's current rectangle serves as the area.
PlacedRect clamp_rect_to_monitor(HWND window, int32_t width, int32_t height) {
  RECT r{};
  GetWindowRect(window, &r);
  ScreenRect current = screen_rect(r);
  ScreenRect area = frame_monitors().work_area_near_window(window).value_or(current);
  return clamp_rect_to_area(current, area, width, height);
}

std::optional<ScreenRect> work_area_at_point(int32_t x, int32_t y) {
  return frame_monitors().work_area_near_point(POINT{x, y});
}

// Sets the normal rectangle without showing a hidden window, and returns the show command to use
// next. A hidden window gets SW_HIDE here but SW_SHOWMAXIMIZED or SW_SHOW as the result. When no
// rectangle can be restored, the placement stays untouched and the result is SW_SHOW.
int restore_window_placement(HWND window, const WindowPlacement& placement) {
  std::vector<MonitorArea> monitors = frame_monitors().monitors();
  // Puts the primary monitor first; the stable sort leaves the others in the order they were
  // enumerated.
  std::stable_sort(monitors.begin(), monitors.end(),
                   [](const MonitorArea& a, const MonitorArea& b) { return a.primary && !b.primary; });
  UINT dpi = GetDpiForWindow(window);
  int32_t caption = std::max(GetSystemMetricsForDpi(SM_CYCAPTION, dpi ? dpi : 96), 24);
  auto rect = restore_rect_on_monitors(placement, monitors, caption);
  if (!rect) return SW_SHOW;
  POINT offset = primary_offset();
  const bool visible = IsWindowVisible(window) != FALSE;
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  wp.flags = 0;
  wp.showCmd = placement.maximized && visible ? SW_SHOWMAXIMIZED : visible ? SW_SHOWNORMAL : SW_HIDE;
  // Edges were checked to fit 32 bits; the workspace shift saturates.
  auto shifted = [](int64_t v, int64_t by) {
    return static_cast<LONG>(std::clamp<int64_t>(v - by, INT32_MIN, INT32_MAX));
  };
  // WINDOWPLACEMENT holds workspace coordinates, so the offset is subtracted: with a 48 pixel
  // taskbar on top, screen y 100 is stored as 52. Right and bottom are summed in 64 bits so the
  // addition can't wrap before the clamp.
  wp.rcNormalPosition = RECT{shifted(rect->x, offset.x), shifted(rect->y, offset.y),
                             shifted(int64_t{rect->x} + rect->width, offset.x),
                             shifted(int64_t{rect->y} + rect->height, offset.y)};
  SetWindowPlacement(window, &wp);
  if (placement.maximized) return SW_SHOWMAXIMIZED;
  return visible ? SW_SHOWNORMAL : SW_SHOW;
}

// The reverse of the shift in restore_window_placement: workspace y 52 with an offset of 48 is
// saved as 100. The rectangle is the normal one even while the window is maximised or minimised,
// so its restored size survives.
std::optional<WindowPlacement> get_window_placement(HWND window) {
  WINDOWPLACEMENT wp{};
  wp.length = sizeof(wp);
  if (!GetWindowPlacement(window, &wp)) return std::nullopt;
  POINT offset = primary_offset();
  const RECT& r = wp.rcNormalPosition;
  WindowPlacement p;
  p.x = r.left + offset.x;
  p.y = r.top + offset.y;
  p.width = r.right - r.left;
  p.height = r.bottom - r.top;
  p.maximized = wp.showCmd == SW_SHOWMAXIMIZED || IsZoomed(window);
  return p;
}

std::optional<PlacedRect> window_rect(HWND window) {
  RECT r{};
  if (!GetWindowRect(window, &r)) return std::nullopt;
  return PlacedRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
}

// `rect` is both input and result, and stays as it was when no work area is found.
void fit_window_to_monitor(HWND window, RECT& rect) {
  auto area = frame_monitors().work_area_near_rect(rect);
  if (!area) return;
  ScreenRect frame{};
  RECT outer{}, visible{};
  // Measures the invisible border on each side: an outer left of 100 and a visible left of 107
  // give 7. If either query fails, the frame stays zero and the snap works with the outer edges.
  if (GetWindowRect(window, &outer) &&
      SUCCEEDED(frame_dwm().get(window, kDwmExtendedFrameBounds, &visible, sizeof(visible))))
    frame = {visible.left - outer.left, visible.top - outer.top, outer.right - visible.right,
             outer.bottom - visible.bottom};
  ScreenRect snapped = snap_rect_to_area(screen_rect(rect), *area, frame, GetDpiForWindow(window));
  rect = RECT{snapped.left, snapped.top, snapped.right, snapped.bottom};
}

void set_startup_window_rect(const RECT& rect) {
  std::lock_guard guard(startup_rect().lock);
  startup_rect().rect = rect;
}

std::optional<std::pair<float, float>> startup_hdr_parameters() {
  // The first call fixes the answer for the whole process, even when it is none; a startup
  // rectangle set later has no effect.
  static const std::optional<std::pair<float, float>> once = []() -> std::optional<std::pair<float, float>> {
    std::optional<RECT> rect;
    {
      // The rectangle is copied out so that the lock isn't held during HDR detection.
      std::lock_guard guard(startup_rect().lock);
      rect = startup_rect().rect;
    }
    if (!rect) return std::nullopt;
    HdrInfo info = detect_hdr(MonitorFromRect(&*rect, MONITOR_DEFAULTTONEAREST));
    if (!info.on) return std::nullopt;
    // Peak relative to scaled white, at least 1: a peak of 1000 with a white scale of 2.5 gives
    // 1000 / 200 = 5.
    double headroom = std::max(1.0, info.peak / (80.0 * info.white_scale));
    return std::pair{static_cast<float>(info.white_scale), static_cast<float>(headroom)};
  }();
  return once;
}

void bring_window_to_front(HWND window) {
  const bool minimised = IsIconic(window) != FALSE;
  // A minimised window can still be the foreground one, so it has to go on to the restore.
  if (GetForegroundWindow() == window && !minimised) return;
  if (minimised) ShowWindow(window, SW_RESTORE);
  // The return value alone doesn't settle it; the foreground window is read back as well.
  if (SetForegroundWindow(window) && GetForegroundWindow() == window) return;
  HWND foreground = GetForegroundWindow();
  DWORD thread = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
  DWORD self = GetCurrentThreadId();
  if (thread == 0 || thread == self) return;
  // Windows limits which threads may take the foreground. Sharing input state with the foreground
  // window's thread gets round that for these two calls, and the threads are detached again only
  // if attaching worked.
  const bool attached = AttachThreadInput(self, thread, TRUE) != FALSE;
  BringWindowToTop(window);
  SetForegroundWindow(window);
  if (attached) AttachThreadInput(self, thread, FALSE);
}

void post_restore_to_front(HWND window) {
  post_deferred_task([window] {
    ShowWindow(window, SW_RESTORE);
    SetForegroundWindow(window);
  });
}

void set_window_title(HWND window, std::string_view title) {
  std::u16string text = utf8_to_utf16(title);
  SetWindowTextW(window, reinterpret_cast<const WCHAR*>(text.c_str()));
}

namespace {
// A failed query is passed on as none, leaving the fallback to wheel_notch_dip.
float wheel_setting(UINT action) {
  UINT value = 0;
  if (!SystemParametersInfoW(action, 0, &value, 0)) return wheel_notch_dip(std::nullopt);
  return wheel_notch_dip(value);
}
}  // namespace

float wheel_scroll_lines() { return wheel_setting(SPI_GETWHEELSCROLLLINES); }
float wheel_scroll_chars() { return wheel_setting(SPI_GETWHEELSCROLLCHARS); }

POINT lparam_screen_to_client(HWND window, LPARAM packed) {
  POINT p = packed_point(packed);
  ScreenToClient(window, &p);
  return p;
}

// Pixels divided by the scale: 300 at a scale of 1.5 gives 200.
std::pair<float, float> cursor_client_position(HWND window, float ui_scale) {
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  return {static_cast<float>(p.x) / ui_scale, static_cast<float>(p.y) / ui_scale};
}

namespace {

// The parent of a Windows path, by its last separator; none at a root.
std::optional<std::string_view> parent_of(std::string_view path) {
  // "C:\a\b.txt" gives "C:\a". A path ending in a separator gives none, and so does one whose only
  // separator comes first. The result is a view into `path`.
  size_t cut = path.find_last_of("\\/");
  if (cut == std::string_view::npos || cut + 1 == path.size()) return std::nullopt;
  std::string_view parent = path.substr(0, cut);
  if (parent.empty()) return std::nullopt;
  return parent;
}

// Splits at either slash and drops empty parts, so "C:\a" and "C:/a//" compare equal. The parts
// are views into `path`, which must outlive them.
std::vector<std::string_view> components(std::string_view path) {
  std::vector<std::string_view> out;
  for (size_t pos = 0; pos <= path.size();) {
    size_t next = path.find_first_of("\\/", pos);
    if (next == std::string_view::npos) next = path.size();
    if (next > pos) out.push_back(path.substr(pos, next - pos));
    pos = next + 1;
  }
  return out;
}

PIDLIST_ABSOLUTE id_list(std::string_view path) {
  std::u16string wide = utf8_to_utf16(path);
  return ILCreateFromPathW(reinterpret_cast<const WCHAR*>(wide.c_str()));
}

}  // namespace

// The first path decides the folder. Paths with another parent, or for which no ID list can be
// made, are skipped without failing the call.
bool reveal_in_explorer(std::span<const std::string> paths) {
  if (paths.empty()) return false;
  auto folder = parent_of(paths.front());
  if (!folder) return false;
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  PIDLIST_ABSOLUTE folder_list = id_list(*folder);
  if (!folder_list) return false;
  const auto folder_parts = components(*folder);
  std::vector<PIDLIST_ABSOLUTE> items;
  for (const std::string& path : paths) {
    auto parent = parent_of(path);
    // Parts are compared exactly, so a difference in letter case counts as another folder.
    if (!parent || components(*parent) != folder_parts) continue;
    if (PIDLIST_ABSOLUTE item = id_list(path)) items.push_back(item);
  }
  // Borrows the pointers; `items` keeps the lists to free after the shell call.
  std::vector<PCUITEMID_CHILD> children(items.begin(), items.end());
  HRESULT hr = SHOpenFolderAndSelectItems(folder_list, static_cast<UINT>(children.size()), children.data(), 0);
  for (PIDLIST_ABSOLUTE item : items) ILFree(item);
  ILFree(folder_list);
  return SUCCEEDED(hr);
}

// 1 is Korean, 0 follows the user's Windows display language, and other values mean not Korean.
// Also switches the UI language for the process, despite being const.
bool SystemPreferences::resolve_language(uint8_t choice) const {
  const bool korean = choice == 1 || (choice == 0 && is_korean_language_id(GetUserDefaultUILanguage()));
  set_ui_language(korean ? 1 : 2);
  return korean;
}

// True means light: 0 is dark, 1 is light, and other values ask Windows for its app theme. A
// missing or unreadable registry value counts as dark.
bool SystemPreferences::resolve_theme(uint8_t choice) const {
  if (choice == 0) return false;
  if (choice == 1) return true;
  DWORD value = 0, size = sizeof(value);
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value != 0;
}

// Reads the system's own theme value, which Windows keeps apart from the one for apps; unreadable
// counts as dark.
bool SystemPreferences::system_uses_light_theme() const {
  DWORD value = 0, size = sizeof(value);
  LSTATUS status = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"SystemUsesLightTheme", RRF_RT_REG_DWORD, nullptr, &value, &size);
  return status == ERROR_SUCCESS && value != 0;
}

// Only row 51 can become unavailable, and only while the border colour is noted as refused.
bool SystemPreferences::is_setting_available(uint8_t row) const { return !(row == 51 && border_color_refused); }

void note_border_color_refused(bool refused) { border_color_refused = refused; }

}  // namespace velk::kit
