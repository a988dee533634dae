/*
 * Creates and feeds the tooltip of the full-screen caption button. The first hover over the button
 * makes the window and adds its tool; later hovers send only a changed text or rectangle.
 * CaptionTooltip remembers what the tooltip was last told, which is what those comparisons rely
 * on.
 */
#include "app/win/caption_tooltip.h"

#include <commctrl.h>

#include <cmath>

#include "app/core/base/app_messages.h"
#include "kit/core/utf.h"
#include "kit/win/window_host.h"

namespace velk::app {

namespace {

constexpr WPARAM kFullscreenHit = 18;
constexpr UINT_PTR kToolId = 1;

// The window and id together identify the tool, so the add and update messages must all use this
// same pair. The text pointer refers to t.text and holds only until that string changes.
TTTOOLINFOW tool_info(const CaptionTooltip& t, HWND viewer) {
  TTTOOLINFOW info{};
  info.cbSize = sizeof info;
  info.hwnd = viewer;
  info.uId = kToolId;
  info.rect = t.tool;
  info.lpszText = const_cast<WCHAR*>(reinterpret_cast<const WCHAR*>(t.text.c_str()));
  return info;
}

}  // namespace

// With right = 1000 at 96 dpi, b is 46 and the rectangle runs from 816 to 862, 40 high; at 144 dpi
// b is 69 and the height 60.
RECT fullscreen_button_rect(int32_t right, uint32_t dpi) {
  const LONG b = LONG(std::lround(double(dpi) * 46 / 96));
  return RECT{right - 4 * b, 0, right - 3 * b, LONG(std::lround(double(dpi) * 40 / 96))};
}

void show_viewer_tooltip(CaptionTooltip& t, HWND viewer, WPARAM hit, POINT point) {
  // The tool rectangle and the relayed message both use client pixels.
  ScreenToClient(viewer, &point);
  if (hit == kFullscreenHit) {
    RECT client{};
    GetClientRect(viewer, &client);
    const std::u16string text = utf8_to_utf16(app_msg_text(AppMsg::CommandFullscreen));
    const RECT rect = fullscreen_button_rect(client.right, GetDpiForWindow(viewer));
    if (!t.window) {
      static const bool classes = [] {
        INITCOMMONCONTROLSEX init{sizeof(INITCOMMONCONTROLSEX), ICC_WIN95_CLASSES};
        return InitCommonControlsEx(&init) != FALSE;
      }();
      (void)classes;
      kit::WindowSpec spec;
      spec.parent = viewer;
      spec.class_name = TOOLTIPS_CLASSW;
      spec.style = WS_POPUP | TTS_ALWAYSTIP | TTS_NOPREFIX;
      spec.ex_style = WS_EX_TOPMOST;
      t.window = kit::create_system_class_window(spec);
      if (t.window) {
        // Stored first, because tool_info reads both fields.
        t.text = text;
        t.tool = rect;
        TTTOOLINFOW info = tool_info(t, viewer);
        SendMessageW(t.window, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&info));
      }
    } else {
      if (text != t.text) {
        t.text = text;
        TTTOOLINFOW info = tool_info(t, viewer);
        SendMessageW(t.window, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&info));
      }
      if (!EqualRect(&rect, &t.tool)) {
        t.tool = rect;
        TTTOOLINFOW info = tool_info(t, viewer);
        SendMessageW(t.window, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&info));
      }
    }
  }
  // Other hits are relayed as well, so the tooltip learns that the pointer has left its tool.
  if (!t.window) return;
  MSG relay{};
  relay.hwnd = viewer;
  // The tooltip control tracks client mouse messages, so the non-client move is presented as
  // WM_MOUSEMOVE.
  relay.message = WM_MOUSEMOVE;
  relay.lParam = MAKELPARAM(point.x, point.y);
  relay.pt = point;
  SendMessageW(t.window, TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(&relay));
}

void pop_viewer_tooltip(const CaptionTooltip& t) {
  if (t.window) SendMessageW(t.window, TTM_POP, 0, 0);
}

}  // namespace velk::app
