// Window-management services on host windows: DWM attributes, monitors and
// placement, the foreground, titles, wheel settings, pointer conversions and
// File Explorer. DWM and the monitor set are reached through two seams, so
// tests can stand in for what the system lacks or cannot vary. UI thread.
#pragma once

#include <windows.h>

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "kit/win/logic/placement.h"

namespace velk::kit {

// DwmSetWindowAttribute and DwmGetWindowAttribute.
class DwmAttributes {
 public:
  virtual ~DwmAttributes() = default;
  virtual HRESULT set(HWND window, DWORD attribute, const void* value, DWORD size) = 0;
  virtual HRESULT get(HWND window, DWORD attribute, void* value, DWORD size) = 0;
};

// The display monitors: the set, and the nearest one's work area.
class MonitorList {
 public:
  virtual ~MonitorList() = default;
  // Every monitor that answers, in enumeration order.
  virtual std::vector<MonitorArea> monitors() = 0;
  virtual std::optional<ScreenRect> work_area_near_point(POINT point) = 0;
  virtual std::optional<ScreenRect> work_area_near_rect(const RECT& rect) = 0;
  virtual std::optional<ScreenRect> work_area_near_window(HWND window) = 0;
  // The primary monitor's work area less its monitor rectangle's origin.
  virtual std::optional<POINT> primary_work_offset() = 0;
};

// The system's own; the process keeps them.
DwmAttributes& system_dwm_attributes();
MonitorList& system_monitor_list();

// The seams the calls below use, and a replacement for tests (null restores
// the system's). UI thread.
struct FrameSeams {
  DwmAttributes* dwm = nullptr;
  MonitorList* monitors = nullptr;
};
void set_frame_seams(FrameSeams seams);
DwmAttributes& frame_dwm();
MonitorList& frame_monitors();

// DWM attributes; errors are dropped.
void set_window_dark_mode(HWND window, bool dark);
void set_window_corners(HWND window, uint32_t preference);
// Adds the window to the dimmed set (or takes it out), recolours a
// captioned window's title bar for the theme and invalidates it; nothing
// when the set does not change.
void set_window_dimmed_frame(HWND window, bool dimmed, bool light_theme);

// Monitors and placement.
PlacedRect clamp_rect_to_monitor(HWND window, int32_t width, int32_t height);
std::optional<ScreenRect> work_area_at_point(int32_t x, int32_t y);
// The show command for the caller's ShowWindow.
int restore_window_placement(HWND window, const WindowPlacement& placement);
std::optional<WindowPlacement> get_window_placement(HWND window);
std::optional<PlacedRect> window_rect(HWND window);
// Snaps a proposed rectangle (WM_MOVING's) to the nearest work area's edges.
void fit_window_to_monitor(HWND window, RECT& rect);

// The start-up monitor's HDR output: (SDR white scale, headroom), computed
// once per process from the rectangle the program stored.
void set_startup_window_rect(const RECT& rect);
std::optional<std::pair<float, float>> startup_hdr_parameters();

// Windows.
void bring_window_to_front(HWND window);
void post_restore_to_front(HWND window);
void set_window_title(HWND window, std::string_view title);

// Input conversions.
float wheel_scroll_lines();
float wheel_scroll_chars();
POINT lparam_screen_to_client(HWND window, LPARAM packed);
std::pair<float, float> cursor_client_position(HWND window, float ui_scale);

// Asks File Explorer to show the paths (UTF-8 Windows paths) selected in
// their folder; paths outside the first one's folder are skipped.
bool reveal_in_explorer(std::span<const std::string> paths);

// What the settings window asks the program about its environment.
class SystemPreferences {
 public:
  // 0 follows the system, 1 Korean, else English; true for Korean.
  bool resolve_language(uint8_t choice) const;
  // 0 dark, 1 light, else the system's; true for light.
  bool resolve_theme(uint8_t choice) const;
  // The system's own theme (the taskbar's): true for light.
  bool system_uses_light_theme() const;
  bool is_setting_available(uint8_t row) const;
};
// The program records whether the system refused a border colour.
void note_border_color_refused(bool refused);

}  // namespace velk::kit
