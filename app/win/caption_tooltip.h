// The one tooltip of the viewer's caption buttons: "Full screen" over the
// full-screen button (hit code 18), a common-controls tooltip owned by the
// viewer window, made on the first hover.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

namespace velk::app {

struct CaptionTooltip {
  HWND window = nullptr;
  std::u16string text;
  RECT tool{};  // client pixels
};

// The full-screen button's tool rectangle: (right - 4b, 0, right - 3b,
// band), b one button's width.
RECT fullscreen_button_rect(int32_t client_right, uint32_t dpi);

// WM_NCMOUSEMOVE: the tool set up over the full-screen button, and the
// pointer relayed to the tooltip whenever it exists.
void show_viewer_tooltip(CaptionTooltip& tooltip, HWND viewer, WPARAM hit, POINT screen_point);
// Hides the tooltip when it exists.
void pop_viewer_tooltip(const CaptionTooltip& tooltip);

}  // namespace velk::app
