#include "app/win/palette_window_win.h"

#include <dwmapi.h>

#include <utility>

#include "kit/ui/theme.h"
#include "kit/win/ui_window_palette.h"
#include "kit/win/window_host.h"

namespace velk::app {

bool post_window_params(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  return PostMessageW(reinterpret_cast<HWND>(window), message, WPARAM(wparam), LPARAM(lparam)) != FALSE;
}

bool open_viewer_palette_window(HWND owner, PaletteWindowRequest request, std::unique_ptr<kit::PaletteProvider> provider,
                                std::shared_ptr<kit::DrawCache> cache) {
  if (!cache) return false;
  kit::WindowSpec spec;
  spec.parent = owner;
  spec.class_name = L"VelkView.Palette";
  spec.x = request.x;
  spec.y = request.y;
  spec.width = request.width;
  spec.height = 100;
  spec.class_style = CS_DROPSHADOW | CS_DBLCLKS;
  spec.style = WS_POPUP;
  spec.ex_style = WS_EX_TOOLWINDOW;
  spec.title = request.title;
  const kit::CreatedWindow created = kit::register_window_class(spec);
  if (!created.window) return false;
  const HWND hwnd = created.window;
  const DWORD round = 2;  // DWMWCP_ROUND
  (void)DwmSetWindowAttribute(hwnd, 33 /* DWMWA_WINDOW_CORNER_PREFERENCE */, &round, sizeof(round));
  const BOOL dark = kit::light_theme() ? FALSE : TRUE;
  (void)DwmSetWindowAttribute(hwnd, 20 /* DWMWA_USE_IMMERSIVE_DARK_MODE */, &dark, sizeof(dark));
  auto handler = kit::build_ui_window(request.spec, std::move(provider), float(request.dpi) / 96.0f, hwnd,
                                      std::move(cache));
  kit::attach_window_handler(hwnd, std::move(handler));
  ShowWindow(hwnd, SW_SHOW);
  SetForegroundWindow(hwnd);
  SetFocus(hwnd);
  return true;
}

}  // namespace velk::app
