/*
 * Opens the command palette as a popup owned by the viewer. The order matters: the handler is
 * built for an existing window, and it is attached before the window is shown painted.
 */
#include "app/win/palette_window_win.h"

#include <utility>

#include "app/win/dialog_window_win.h"
#include "kit/win/ui_window_palette.h"
#include "kit/win/window_host.h"

namespace velk::app {

// Only queues the message and returns without waiting; false means it could not be queued, for
// example because the window is gone.
bool post_window_params(uintptr_t window, uint32_t message, uint64_t wparam, int64_t lparam) {
  return PostMessageW(reinterpret_cast<HWND>(window), message, WPARAM(wparam), LPARAM(lparam)) != FALSE;
}

bool open_viewer_palette_window(HWND owner, PaletteWindowRequest request, std::unique_ptr<kit::PaletteProvider> provider,
                                std::shared_ptr<kit::DrawCache> cache) {
  if (!cache) return false;
  const HWND hwnd = make_popup_window(owner, L"VelkView.Palette", request.title,
                                      PromptRect{request.x, request.y, request.width, 100}, WS_EX_TOOLWINDOW);
  if (!hwnd) return false;
  // The scale is relative to 96 dpi, so 144 gives 1.5.
  auto handler = kit::build_ui_window(request.spec, std::move(provider), float(request.dpi) / 96.0f, hwnd,
                                      std::move(cache));
  kit::attach_window_handler(hwnd, std::move(handler));
  kit::show_window_painted(hwnd, SW_SHOW, true);
  return true;
}

}  // namespace velk::app
