/*
 * Gives the shortcuts page first claim on the settings window's key and mouse messages while it
 * waits for a key. A captured key down is answered with 0, and the character message after it is
 * dropped if swallow_next_char is set.
 */
#include "app/win/settings_capture_win.h"

#include <imm.h>
#include <windowsx.h>

#include "kit/win/ui_window_step.h"

namespace velk::app {

std::optional<LRESULT> route_key_capture(SettingsWindow& w, HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: {
      // A character belongs to the key down before it: a key that made none
      // leaves nothing to drop.
      w.swallow_next_char = false;
      if (!shortcuts_capturing(w)) return std::nullopt;
      UINT key = static_cast<UINT>(wparam);
      // An input method reports VK_PROCESSKEY in place of the key; this gets the real one back.
      if (key == VK_PROCESSKEY) key = ImmGetVirtualKey(hwnd);
      const kit::Modifiers held = kit::modifier_key_state();
      shortcuts_capture_key(w, KeyPress{static_cast<uint16_t>(key), held.ctrl, held.shift, held.alt});
      w.host->invalidate();
      return 0;
    }
    case WM_CHAR:
    case WM_SYSCHAR:
      if (!w.swallow_next_char) return std::nullopt;
      w.swallow_next_char = false;
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK: {
      if (!shortcuts_capturing(w)) return std::nullopt;
      // Turns pixels into the page's unscaled units: at scale 1.5, x 300 becomes 200. A scale of
      // zero or less counts as 1.
      const float scale = w.ui.ui_scale > 0 ? w.ui.ui_scale : 1;
      shortcuts_pointer_pressed(w, static_cast<float>(GET_X_LPARAM(lparam)) / scale,
                                static_cast<float>(GET_Y_LPARAM(lparam)) / scale);
      w.host->invalidate();
      return std::nullopt;  // then handled as usual
    }
    default: return std::nullopt;
  }
}

}  // namespace velk::app
