// Popups: small owned top-most windows that never activate. A popup replays one layer of its owner's tree and sends the pointer input it gets
// back to the owner, in the owner's DIP. A thread mouse hook closes the
// popups after a press anywhere else in the thread's windows. UI thread
// only; every list and cache here is per thread.
#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

#include "kit/core/ui_input.h"
#include "kit/core/ui_types.h"
#include "kit/ui/display_list.h"
#include "kit/win/logic/popup_rules.h"
#include "kit/win/window_host.h"

namespace velk::kit {

// The DWM corner preference (2 round, 3 small round) of the thread's menu,
// tooltip and popup windows. Wine keeps no corners, so tests replace it to
// see what was asked.
using WindowCornerSetter = void (*)(HWND window, uint32_t preference);
void set_window_corner_setter(WindowCornerSetter setter);  // null: the frame's set_window_corners
void set_popup_corners(HWND window, uint32_t preference);

// An owned, never-activated top-most window at a screen rectangle, as
// menus, tooltips and popups make them.
WindowSpec owned_popup_spec(HWND parent, const WCHAR* class_name, POINT at, int32_t width, int32_t height,
                            DWORD ex_style);
// round(scale x 96), limited to the u32 range (0 for a negative or NaN scale).
uint32_t dpi_for_scale(float scale);

bool open_popup(HWND host, uint32_t popup_id, Rect rect, float scale);
void show_popup(HWND host, uint32_t popup_id, DisplayList&& commands);
void close_popup(HWND host, uint32_t popup_id);
bool popup_mouse_hook_installed();
LRESULT CALLBACK popup_mouse_hook(int code, WPARAM wparam, LPARAM lparam);
// Tells every owner to close all its popups (a deferred task).
void dismiss_all_popups();
// Closes the thread's popups without news, unhooks and releases the popups'
// drawing resources.
void release_popup_thread();

// The routing class of a message, the registered news messages included.
PopupMessageKind popup_message_kind(UINT message, LPARAM lparam);

// Re-delivers a press to the window of this thread under a screen point:
// in its client coordinates over the client area, else as the matching
// non-client press.
void repost_press_under_point(POINT screen, UINT message, WPARAM wparam);

// The input event behind a popup-news lParam, copied: a pointer event from
// a popup (FromPopup) or the popups that closed (PopupsClosed). None unless
// this thread is delivering that very record (any process can send or post
// the message with any lParam).
std::optional<InputEvent> popup_news_input(LPARAM lparam);

}  // namespace velk::kit
